#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace nimbar {

// A schematic application window: three window lights, an optional tab
// strip (the selected chip filled with `accent`), two placeholder lines;
// outlined in `accent` while a tab position is selected.
void paintOnboardingMiniWindow(QPainter& p, const QRectF& frame, const std::vector<std::string>& tabs,
                               std::optional<int> selected, const QColor& accent);

// The access card's drawing of a jump: precise, one window with its middle
// tab selected and the pointer on it; plain, three loose windows and a
// question mark. Static; hidden from accessibility.
class NimbarOnboardingJumpSketch : public QWidget {
  Q_OBJECT
 public:
  static QColor blue() { return QColor::fromRgbF(0.23, 0.51, 0.96); }
  explicit NimbarOnboardingJumpSketch(bool precise, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {236, 76}; }

  // Where the parts go in a sketch of `size`: the windows' frames, and the
  // pointer's (precise) or the question mark's (plain) top-left corner.
  static std::vector<QRectF> windowFrames(bool precise, QSizeF size);
  static QPointF symbolPlace(bool precise, QSizeF size);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool precise_;
};

// One of the two compare cards: a title, the sketch and a detail text.
class NimbarOnboardingCompareCard : public QWidget {
  Q_OBJECT
 public:
  NimbarOnboardingCompareCard(const std::string& title, const std::string& detail, bool highlighted,
                              QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool highlighted_;
};

// The small indeterminate progress wheel. It turns at 60 fps only while it
// is visible, and stands still when the desktop asks for reduced motion.
class NimbarOnboardingSpinner : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarOnboardingSpinner(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {16, 16}; }
  bool animating() const { return timer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer timer_;
  double turn_ = 0;
};

// A filled circle with a tick in `colour` (a connected or chosen state),
// or, not `filled`, an empty ring.
void paintOnboardingTick(QPainter& p, const QRectF& box, const QColor& colour, bool filled);
// A filled warning triangle with its exclamation mark.
void paintOnboardingWarning(QPainter& p, const QRectF& box, const QColor& colour);

// The stale box's orange warning triangle.
class NimbarOnboardingWarningIcon : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarOnboardingWarningIcon(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(15, 15); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Whether the desktop asks for reduced motion (read once).
bool nimbarOnboardingReducesMotion();

// A rounded box in the row fill holding a status row (the access card's
// waiting and stale boxes).
class NimbarOnboardingBox : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarOnboardingBox(QWidget* parent = nullptr) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace nimbar
