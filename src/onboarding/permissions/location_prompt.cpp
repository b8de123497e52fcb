/*
 * Runs one location request against a time-out and makes sure the main reply is given once. The
 * prompt must be owned by a shared_ptr before start(), since both callbacks hold only a weak
 * reference to it.
 */
#include "onboarding/permissions/location_prompt.h"

#include "model/scheduler.h"
#include "onboarding/permissions/permission_kind.h"

#include <utility>

namespace nimbar {

int LinuxLocationLayer::status() { return permissionUnknown; }

void LinuxLocationLayer::request(std::function<void(int)> answered) { answered(permissionUnknown); }

LocationPrompt::LocationPrompt(LocationLayer& layer, Reply reply, Reply late)
    : layer_(layer), reply_(std::move(reply)), late_(std::move(late)) {}

LocationPrompt::~LocationPrompt() {
  if (timeout_) timeout_->cancel();
}

void LocationPrompt::start(NimbarScheduler& clock, double timeout) {
  std::weak_ptr<LocationPrompt> weak = weak_from_this();
  // Planned before the request, because a layer may answer inside request(), as the Linux one
  // does.
  timeout_ = clock.after(timeout, [weak] {
    if (auto self = weak.lock()) self->replyOnce(self->layer_.status());
  });
  layer_.request([weak](int status) {
    if (auto self = weak.lock()) self->answered(status);
  });
}

void LocationPrompt::replyOnce(int status) {
  // Emptied before the call, so a reply that leads back here cannot run twice.
  if (Reply reply = std::exchange(reply_, nullptr)) reply(status);
}

void LocationPrompt::answered(int status) {
  // onDone may drop the owner's last reference; this one keeps the prompt alive until the method
  // returns.
  auto keep = shared_from_this();
  if (reply_) replyOnce(status);
  else if (late_) late_(status);
  if (onDone) onDone(this);
}

}  // namespace nimbar
