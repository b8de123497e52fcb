#pragma once

#include "map/map_camera.h"
#include "map/world_layout.h"

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace nimbar {

class NimbarModel;

// The map's drawing surface: paints the scene through the camera it is
// given (redrawn every 0.15 s while shown, every 60 s under reduced
// motion), hit-tests the nodes (later nodes on top) for clicks, double
// clicks and the hover tip, pans on a drag of 4 points or more, and takes
// every wheel event (so the panel never scrolls under the map). Screen
// readers see one button per node, named by its task's title, with the
// actions "Press" (click) and "DoubleClick".
class NimbarMapScene : public QWidget {
  Q_OBJECT
 public:
  NimbarMapScene(NimbarModel& model, QWidget* parent = nullptr);

  NimbarModel& model() const { return model_; }
  void setFrame(std::shared_ptr<const NimbarWorldLayout> layout, const NimbarMapCamera& camera);
  const NimbarWorldLayout& layout() const { return *layout_; }
  const NimbarMapCamera& camera() const { return camera_; }

  // A node's click target in the view: a square of
  // max(zoom * max(3.1 r, 40) + 12, 28) around its centre.
  QRectF nodeTarget(const WorldNode& node) const;
  // The node on top at a point of the view, or -1.
  int nodeAt(QPointF point) const;
  // A node's click and double click, as the user makes them.
  void tapNode(int index);
  void doubleTapNode(int index);

  // The drag's start and each move (the translation from the press).
  std::function<void()> dragStarted;
  std::function<void(QPointF translation)> dragMoved;
  std::function<void()> dragEnded;

  // Repaints the scene (its picture is kept between repaints).
  void redraw();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void planRedraw();
  void hover(int index);

  NimbarModel& model_;
  std::shared_ptr<const NimbarWorldLayout> layout_;
  NimbarMapCamera camera_;
  QPixmap picture_;
  bool dirty_ = true;
  QTimer redraw_;
  std::optional<QPointF> press_;
  bool dragging_ = false;
  int hovered_ = -1;
  QWidget* tipAnchor_ = nullptr;
};

// The reticle over the map: four corner brackets breathing 30 times a
// second while a selected node shows and motion is not reduced; still
// (and not ticking) otherwise. Takes no clicks.
class NimbarMapReticleView : public QWidget {
  Q_OBJECT
 public:
  NimbarMapReticleView(NimbarModel& model, QWidget* parent = nullptr);
  void setReticle(std::optional<NimbarMapReticle> reticle, bool breathing);
  bool breathing() const { return tick_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void plan();
  QRect breathingArea() const;
  NimbarModel& model_;
  std::optional<NimbarMapReticle> reticle_;
  bool breathing_ = false;
  QTimer tick_;
};

void nimbarUseMapAccessible();

}  // namespace nimbar
