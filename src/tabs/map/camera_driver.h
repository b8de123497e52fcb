#pragma once

#include "map/map_camera.h"
#include "model/scheduler.h"

#include <QObject>
#include <QSizeF>

#include <optional>
#include <string>

namespace nimbar {

// Turns successive camera targets into the camera the map draws: a jump,
// or a glide of 0.65 s (the reticle's size on its own 0.45 s pop) ticking
// 60 times a second through the scheduler. Input the user drives directly
// (a drag, a wheel or pinch since the last move, a pan of the user's own)
// and reduced motion jump.
class NimbarMapCameraDriver : public QObject {
  Q_OBJECT
 public:
  explicit NimbarMapCameraDriver(NimbarScheduler& scheduler, QObject* parent = nullptr);
  ~NimbarMapCameraDriver() override;

  const NimbarMapCamera& camera() const { return camera_; }
  bool gliding() const { return tick_ != nullptr; }

  void move(const NimbarMapCamera& target, QSizeF pan, const std::optional<std::string>& selected, bool direct,
            bool reducedMotion, int revision);
  // Ends a glide and forgets the target: the next move jumps.
  void stop();

 signals:
  void cameraChanged();

 private:
  void planTick();
  void step();
  void publish(const NimbarMapCamera& camera);

  NimbarScheduler& scheduler_;
  NimbarMapCamera camera_;
  std::optional<NimbarMapCamera> target_;
  QSizeF lastPan_{0, 0};
  std::optional<std::string> lastSelected_;
  int lastDirectRevision_ = 0;
  NimbarMapCamera start_;
  double startTime_ = 0;
  NimbarWork tick_;
};

}  // namespace nimbar
