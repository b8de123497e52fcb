#pragma once

#include "update/release.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace nimbar {

// The last release found, shared by the whole process and safe from any
// thread: one lock guards the release, the time of the last check and
// whether a check runs. A check is due more than 60 s after the last one
// ended while no release is known, more than 3,600 s while one is; at most
// one runs at a time, on its own serial queue.
class NimbarReleaseCatalog {
 public:
  using Fetch = std::function<NimbarRelease()>;
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::seconds kDueWithout{60};
  static constexpr std::chrono::seconds kDueWith{3600};

  // `fetch` is the catalog check (NimbarReleaseClient::latest in the
  // program; it throws on failure); `now` gives the time (tests move it).
  explicit NimbarReleaseCatalog(Fetch fetch, std::function<Clock::time_point()> now = Clock::now);

  static NimbarReleaseCatalog& shared();

  std::optional<NimbarRelease> release() const;
  // Keeps `release` as found now: the next check is due from now.
  void store(const NimbarRelease& release);
  // Starts a background check when one is due; returns at once. A failed
  // check keeps what was known and only moves the time of the last check;
  // so does one that finds an older release than the one known by then.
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
