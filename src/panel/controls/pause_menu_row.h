#pragma once

#include <QWidget>
#include <QWidgetAction>

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace nimbar {

// The context-menu row that pauses the automatic agent pop-ups for a while
// with one click: the title "Pause auto pop-ups" on the left, four duration
// pills right-aligned. Each menu the action is added to gets its own
// NimbarPauseRowView.
class NimbarPauseMenuRow : public QWidgetAction {
  Q_OBJECT
 public:
  using Pick = std::function<void(int minutes)>;

  // The minutes offered, in the order of the pills.
  static constexpr std::array<int, 4> durations{5, 10, 30, 60};

  explicit NimbarPauseMenuRow(Pick pick, QObject* parent = nullptr);

  // The row's title, "Pause auto pop-ups"; also the action's text.
  static QString title();
  // The text of a pill: whole hours from 60 minutes on ("1 hr"), else minutes.
  static QString label(int minutes);

 protected:
  QWidget* createWidget(QWidget* parent) override;

 private:
  Pick pick_;
};

// The row's view. It draws the title and tracks the pointer; each pill is
// its own button child (accessible name: its label) that draws itself. The
// view takes every press and release in it, so a click on the title or a
// gap leaves the menu open; a release over a pill (or pressing a pill's
// button) closes every menu that encloses the row, then picks.
class NimbarPauseRowView : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarPauseRowView(NimbarPauseMenuRow::Pick pick, QWidget* parent = nullptr);

  static constexpr double inset = 16;
  static constexpr double gap = 4;
  static constexpr double pillHeight = 22;
  static constexpr double pillPad = 8;
  static constexpr int rowHeight = 30;

  // The pills' minutes and rectangles in view coordinates, ascending:
  // right-aligned `inset` from the right edge, laid out from the largest
  // leftwards, `gap` apart, vertically centred.
  std::vector<std::pair<int, QRectF>> pillRects() const;
  // The minutes of the pill at `at` (view coordinates); none off the pills.
  std::optional<int> minutes(const QPointF& at) const;

  // The pill under the pointer.
  std::optional<int> hovered() const { return hovered_; }
  // How many times a change of the hovered pill asked for a redraw.
  int hoverRedraws() const { return hoverRedraws_; }

  // Closes the enclosing menus, innermost first, then calls pick.
  void choose(int minutes);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void setHovered(std::optional<int> minutes);
  double pillWidth(int minutes) const;

  NimbarPauseMenuRow::Pick pick_;
  QString title_;
  std::optional<int> hovered_;
  int hoverRedraws_ = 0;
};

}  // namespace nimbar
