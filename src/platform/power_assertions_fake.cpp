/*
 * Logs take and release calls as text and keeps granted holds in a map until they are released. A
 * take is answered at once or parked for answerAll(); both ways end in answer(), which looks up
 * the grant at that moment.
 */
#include "platform/power_assertions_fake.h"

namespace nimbar {

const char* FakePowerAssertions::name(Hold hold) {
  switch (hold) {
    case Hold::System: return "system";
    case Hold::Display: return "display";
    case Hold::Lid: return "lid";
  }
  return "?";
}

uint32_t FakePowerAssertions::take(Hold hold, std::function<void(bool)> answered) {
  calls.push_back(std::string("take ") + name(hold));
  const uint32_t handle = next_++;
  if (answerLater) waiting_[handle] = {hold, std::move(answered)};
  else answer(handle, hold, std::move(answered));
  return handle;
}

void FakePowerAssertions::answer(uint32_t handle, Hold hold, std::function<void(bool)> answered) {
  const bool granted = grants[hold];
  if (granted) holds_[handle] = hold;
  if (answered) answered(granted);
}

void FakePowerAssertions::answerAll() {
  // Moved out first, so a callback that calls take() adds to the member map and not to the one
  // being walked.
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& [handle, w] : waiting) answer(handle, w.first, std::move(w.second));
}

void FakePowerAssertions::release(uint32_t handle) {
  // A hold still waiting is dropped without a "release" entry in calls.
  waiting_.erase(handle);
  auto it = holds_.find(handle);
  if (it == holds_.end()) return;
  calls.push_back(std::string("release ") + name(it->second));
  holds_.erase(it);
}

void FakePowerAssertions::watchChanges(std::function<void()> changed) { changed_ = std::move(changed); }

int FakePowerAssertions::held(Hold hold) const {
  int n = 0;
  for (const auto& [handle, h] : holds_) n += h == hold;
  return n;
}

void FakePowerAssertions::fireChange() {
  if (changed_) changed_();
}

}  // namespace nimbar
