#pragma once

#include "core/fd/unique_fd.h"

#include <filesystem>

namespace nimbar {

// One ordinary instance per user: an exclusive, non-blocking flock on
// ~/.zarn-nimbar/app.lock, held until the process ends (the system drops it
// on exit, also after a crash). The file stays empty and is never deleted.
class NimbarInstanceLock {
 public:
  NimbarInstanceLock() = default;
  ~NimbarInstanceLock();
  NimbarInstanceLock(const NimbarInstanceLock&) = delete;
  NimbarInstanceLock& operator=(const NimbarInstanceLock&) = delete;

  // True when this object holds the lock afterwards. A missing folder is
  // created with mode 0700 (folders that exist keep theirs), the file with
  // mode 0600. A folder or file that cannot be made counts as a held lock.
  bool acquire(const std::filesystem::path& file);
  int descriptor() const { return descriptor_.get(); }

 private:
  UniqueFd descriptor_;
};

// ~/.zarn-nimbar/app.lock for a home folder.
std::filesystem::path nimbarAppLockPath(const std::filesystem::path& home);

}  // namespace nimbar
