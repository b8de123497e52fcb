#include "app/instance_lock.h"

#include "core/files.h"
#include "core/paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbar {

std::filesystem::path nimbarAppLockPath(const std::filesystem::path& home) {
  return hooksHome(home) / "app.lock";
}

NimbarInstanceLock::~NimbarInstanceLock() = default;

bool NimbarInstanceLock::acquire(const std::filesystem::path& file) {
  if (descriptor_) return true;
  if (!createPrivateFolders(file.parent_path())) return false;
  UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
  descriptor_ = std::move(fd);
  return true;
}

}  // namespace nimbar
