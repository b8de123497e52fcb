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

uint32_t FakePowerAssertions::take(Hold hold) {
  calls.push_back(std::string("take ") + name(hold));
  if (!grants[hold]) return 0;
  holds_[next_] = hold;
  return next_++;
}

void FakePowerAssertions::release(uint32_t handle) {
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
