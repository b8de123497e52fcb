/*
 * Moves the map's camera towards a target, at once or by a chain of scheduled ticks. Each step
 * computes the camera from the time elapsed, so late ticks don't lengthen the glide.
 */
#include "tabs/map/camera_driver.h"

#include <QPointer>

namespace nimbar {

NimbarMapCameraDriver::NimbarMapCameraDriver(NimbarScheduler& scheduler, QObject* parent)
    : QObject(parent), scheduler_(scheduler) {}

NimbarMapCameraDriver::~NimbarMapCameraDriver() { stop(); }

void NimbarMapCameraDriver::move(const NimbarMapCamera& target, QSizeF pan, const std::optional<std::string>& selected,
                                 bool direct, bool reducedMotion, int revision) {
  // A changed pan counts as the user's only while the selection stays the same; one that comes
  // with a new selection may glide.
  const bool userPanned = pan != lastPan_ && selected == lastSelected_;
  lastPan_ = pan;
  lastSelected_ = selected;
  const bool revisionChanged = revision != lastDirectRevision_;
  lastDirectRevision_ = revision;
  const bool jump = direct || reducedMotion || userPanned || revisionChanged || !target_;
  // Repeating the current target leaves a running glide alone instead of restarting its clock.
  if (target_ && *target_ == target && !jump) return;
  if (tick_) tick_->cancel();
  tick_.reset();
  target_ = target;
  if (jump) {
    publish(target);
    return;
  }
  // Starting from the camera last published lets a new target take over mid-glide without a
  // visible leap.
  start_ = camera_;
  startTime_ = scheduler_.uptime();
  planTick();
}

void NimbarMapCameraDriver::stop() {
  if (tick_) tick_->cancel();
  tick_.reset();
  target_.reset();
}

void NimbarMapCameraDriver::planTick() {
  QPointer<NimbarMapCameraDriver> self(this);
  tick_ = scheduler_.after(1.0 / 60, [self] {
    if (self) self->step();
  });
}

void NimbarMapCameraDriver::step() {
  if (!target_) return;
  const double elapsed = scheduler_.uptime() - startTime_;
  const double p = nimbarMapCameraProgress(elapsed / nimbarMapGlideSeconds);
  const double q = nimbarMapCameraProgress(elapsed / nimbarMapPopSeconds, 0.3, 1.5, 0.5, 1.0);
  const bool done = elapsed / nimbarMapGlideSeconds >= 1;
  // Settled before publishing: on the last frame listeners already see gliding() as false, and on
  // others they can cancel the next tick.
  tick_.reset();
  if (!done) planTick();
  publish(start_.interpolated(*target_, p, q));
}

void NimbarMapCameraDriver::publish(const NimbarMapCamera& camera) {
  camera_ = camera;
  emit cameraChanged();
}

}  // namespace nimbar
