#pragma once

#include "panel/view_slots.h"
#include "panel/views/panel_geometry.h"

#include <QPainterPath>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;

namespace nimbar {

class NimbarCompactContent;
class NimbarExpandedContent;
class NimbarModel;
class NimbarSharedCat;
class NimbarShellAnimator;
class NimbarShellState;

// The root of the panel's views: one body (black, white in the light
// appearance) that grows from the collapsed bar into the expanded panel,
// drawn from the shell's motion, with three layers inside its outline: the
// expanded content (only while the panel is open or closing), the collapsed
// bar, and the riding agents glyph. Reports the frames of tab icons and
// notch gaps to the model and its outline to the window, which takes clicks
// only inside it.
class NimbarView : public QWidget {
  Q_OBJECT
 public:
  // `clock` drives the motion (seconds of a monotonic clock; the process's
  // when empty).
  NimbarView(NimbarModel& model, NimbarShellState& shell, const NimbarViewSlots& viewSlots, QWidget* parent = nullptr,
             std::function<double()> clock = {});
  ~NimbarView() override;

  NimbarShellAnimator& animator() const { return *animator_; }
  NimbarExpandedContent* expandedContent() const { return expanded_; }
  NimbarSharedCat* sharedCat() const { return cat_; }
  const NimbarPanelGeometry& panelGeometry() const { return geometry_; }
  // The body and its outline as drawn now (this view's coordinates).
  QRectF bodyRect() const;
  QPainterPath outline() const;
  NimbarShellProgress progress() const;
  // Re-reads the model and lays everything out now.
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void scheduleRefresh();
  void mountExpanded();
  void relayout();
  void placeCat(const QRectF& body, const NimbarShellProgress& motion);
  void reportFrames();
  void reportShape();
  void paintShadow(QPainter& painter, const QPainterPath& outline);
  // The body's outline as painted, grown by the hover scale; kept while the
  // body, its opening and the scale stay the same.
  const QPainterPath& paintedShape(const QRectF& body, double expansion, double hover);

  NimbarModel& model_;
  NimbarShellState& shell_;
  const NimbarViewSlots slots_;  // its own copy: the caller's may be a temporary
  NimbarShellAnimator* animator_;
  NimbarExpandedContent* expanded_ = nullptr;
  QGraphicsOpacityEffect* expandedFade_ = nullptr;
  NimbarCompactContent* compact_;
  QGraphicsOpacityEffect* compactFade_;
  NimbarSharedCat* cat_;
  NimbarPanelGeometry geometry_;
  QSize maskedSize_;
  bool refreshPending_ = false;
  struct PaintedShape {
    QRectF body;
    double expansion = -1, hover = 0;
    QPainterPath path;
  } painted_;
};

// Fills the root view and the task finder, and installs the collapsed
// bar's measures taken from the real fonts and symbols.
void nimbarUsePanelViews(NimbarViewSlots& views);

}  // namespace nimbar
