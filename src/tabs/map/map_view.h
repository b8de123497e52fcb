#pragma once

#include "map/world_layout.h"
#include "tabs/map/camera_driver.h"

#include <QLabel>
#include <QSizeF>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

namespace nimbar {

class NimbarModel;
class NimbarMapScene;
class NimbarMapReticleView;
class NimbarMapControls;

// The map of the map tab: lays the snapshot's tasks out, works out where
// the camera should look (the selection, its zone, the user's zoom and
// pan, the step chooser) and hands that target to its camera driver, which
// glides or jumps; the scene draws through the driver's camera. A drag of
// 4 points or more pans without limit. The clock caption and the zoom
// controls stand in the top corners while the step chooser is closed.
class NimbarMap : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarMap(NimbarModel& model, QWidget* parent = nullptr);

  NimbarMapScene* scene() const { return scene_; }
  NimbarMapControls* controls() const { return controls_; }
  QLabel* caption() const { return caption_; }
  const NimbarMapCameraDriver& driver() const { return driver_; }
  // The camera the map wants to show now.
  NimbarMapCamera target() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void relayout();
  void aim(bool direct);
  void cameraMoved();
  void refreshCaption();

  NimbarModel& model_;
  NimbarMapCameraDriver driver_;
  std::shared_ptr<const NimbarWorldLayout> layout_;
  NimbarMapScene* scene_;
  NimbarMapReticleView* reticle_;
  QLabel* caption_;
  NimbarMapControls* controls_;
  QTimer minute_;
  std::optional<QSizeF> dragStart_;
  bool dragging_ = false;
};

// "14:05 · 3 places" / "14:05 · 3 个地点".
QString nimbarMapCaption(double nowMs, int places);

}  // namespace nimbar
