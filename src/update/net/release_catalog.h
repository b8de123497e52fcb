#pragma once

#include "update/release.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace nimbar {

// The last release found, shared by the whole process. A check is due 60 s
// after the last one when none is known, 3,600 s when one is; at most one
// runs at a time, in the background.
class NimbarReleaseCatalog {
 public:
  using Fetch = std::function<NimbarRelease()>;
  using Clock = std::chrono::steady_clock;

  // `fetch` is the catalog check (NimbarReleaseClient::latest in the
  // program); `now` gives the time (tests move it).
  explicit NimbarReleaseCatalog(Fetch fetch, std::function<Clock::time_point()> now = Clock::now);

  static NimbarReleaseCatalog& shared();

  std::optional<NimbarRelease> release() const;
  void store(const NimbarRelease& release);
  // Starts a background check when one is due; returns at once. A failed
  // check keeps what was known and only moves the time of the last check.
  void refresh();
  bool checking() const;

 private:
  mutable std::mutex lock_;
  Fetch fetch_;
  std::function<Clock::time_point()> now_;
  std::optional<NimbarRelease> current_;
  std::optional<Clock::time_point> checkedAt_;  // none: never checked
  bool checking_ = false;
};

}  // namespace nimbar
