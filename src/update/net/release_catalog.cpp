#include "update/net/release_catalog.h"

#include "core/background.h"
#include "update/net/release_client.h"

namespace nimbar {

NimbarReleaseCatalog::NimbarReleaseCatalog(Fetch fetch, std::function<Clock::time_point()> now)
    : fetch_(std::move(fetch)), now_(std::move(now)) {}

NimbarReleaseCatalog& NimbarReleaseCatalog::shared() {
  static auto* catalog = new NimbarReleaseCatalog([] { return NimbarReleaseClient().latest(); });
  return *catalog;  // lives until the process ends
}

std::optional<NimbarRelease> NimbarReleaseCatalog::release() const {
  std::lock_guard guard(lock_);
  return current_;
}

void NimbarReleaseCatalog::store(const NimbarRelease& release) {
  std::lock_guard guard(lock_);
  current_ = release;
  checkedAt_ = now_();
}

bool NimbarReleaseCatalog::checking() const {
  std::lock_guard guard(lock_);
  return checking_;
}

void NimbarReleaseCatalog::refresh() {
  {
    std::lock_guard guard(lock_);
    if (checking_) return;
    const auto due = current_ ? kDueWith : kDueWithout;
    if (checkedAt_ && now_() - *checkedAt_ <= due) return;
    checking_ = true;
  }
  background::enqueue("zarn.nimbar.release-catalog", [this] {
    std::optional<NimbarRelease> found;
    try {
      found = fetch_();
    } catch (...) {
      // A failed check is silent: what was known stays.
    }
    std::lock_guard guard(lock_);
    // A release stored while this check ran (the updater's own check) may
    // be newer than what this one found: it stays.
    const bool newerKnown = found && current_ && companionVersionNewer(current_->version, found->version);
    if (found && !newerKnown) current_ = std::move(found);
    checkedAt_ = now_();
    checking_ = false;
  });
}

}  // namespace nimbar
