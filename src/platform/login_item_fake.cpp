/*
 * Plays a login item from memory, holding one mutex through each method so that one thread can
 * script it while another calls it.
 */
#include "platform/login_item_fake.h"

namespace nimbar {

bool FakeLoginItem::enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

std::optional<std::string> FakeLoginItem::enable(const std::filesystem::path& program) {
  std::lock_guard lock(mutex_);
  calls_.push_back("enable " + program.string());
  // Reading the failure also clears it, so it hits one call only. That call is recorded all the
  // same.
  if (auto error = std::exchange(failure_, std::nullopt)) return error;
  enabled_ = afterEnable_;
  return std::nullopt;
}

std::optional<std::string> FakeLoginItem::disable() {
  std::lock_guard lock(mutex_);
  calls_.push_back("disable");
  if (auto error = std::exchange(failure_, std::nullopt)) return error;
  enabled_ = false;
  return std::nullopt;
}

std::vector<std::string> FakeLoginItem::calls() const {
  std::lock_guard lock(mutex_);
  // The copy is made under the lock, so the caller can read it freely.
  return calls_;
}

void FakeLoginItem::setEnabled(bool on) {
  std::lock_guard lock(mutex_);
  enabled_ = on;
}

void FakeLoginItem::failNext(std::string error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

void FakeLoginItem::reportAfterEnable(bool on) {
  std::lock_guard lock(mutex_);
  afterEnable_ = on;
}

}  // namespace nimbar
