#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QTimer;

namespace nimbar {

// A sand cell of the hourglass frame as (column, row), from the top left.
using NimbarSandCell = std::pair<int, int>;
using NimbarSandGroups = std::vector<std::vector<NimbarSandCell>>;

// The sand colour, sRGB #F2C14E.
QColor nimbarSandColor();
// The 7 cells of the top bulb in filling order, from just above the neck
// up; and of the bottom bulb, from the floor up to just under the neck.
const NimbarSandGroups& nimbarHourglassTop();
const NimbarSandGroups& nimbarHourglassBottom();

// The cells of the leading whole groups that together hold at most
// `count` cells; stops at the first group that would exceed it.
std::vector<NimbarSandCell> nimbarSandCells(const NimbarSandGroups& groups, int count);

// The rows to draw ("#" glass, "s" sand): the plain frame without a level;
// otherwise the top keeps k cells, k the group boundary (0, 1, 3, 4, 6, 7)
// nearest to the level (clamped to 0...1) times 7, the smaller on a tie,
// the bottom holds the other 7 - k, and with `stream` and k > 0 a grain
// of sand sits in the neck.
QStringList nimbarHourglassRows(std::optional<double> level, bool stream);

// Whether the neck shows its grain at a moment given in seconds since
// 1970: only with a level, steadily when not animated, else during the
// even half-seconds counted from 1 January 2001.
bool nimbarHourglassStream(std::optional<double> level, bool animated, double secondsSince1970);

// The pixel hourglass of a timer, 7 x 9 pixels of px points. While shown
// it looks every 0.5 s when animated with a level, else once a minute, and
// redraws only when the picture changed; hidden, its timer stops. Hidden from assistive technology.
class NimbarHourglass : public QWidget {
  Q_OBJECT

 public:
  // Seconds since 1970, read at each redraw; the system clock by default.
  using Clock = std::function<double()>;

  NimbarHourglass(QColor color, std::optional<double> level, double px, bool animated,
                  QWidget* parent = nullptr);

  void setColor(QColor color);
  void setLevel(std::optional<double> level);
  void setAnimated(bool animated);
  void setClock(Clock clock);

  QColor color() const { return color_; }
  std::optional<double> level() const { return level_; }
  bool animated() const { return animated_; }
  // The redraw timer, for inspection: whether it runs and its interval.
  bool ticking() const;
  int tickInterval() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void updateTimer();
  QStringList rowsNow() const;
  void tick();

  QColor color_;
  std::optional<double> level_;
  double px_;
  bool animated_;
  Clock clock_;
  QTimer* timer_;
  QStringList painted_;  // the rows last drawn
};

}  // namespace nimbar
