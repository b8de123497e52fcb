#include "app/instance_lock.h"

#include "core/paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace nimbar {

namespace {

// Creates every missing folder of `folder` with mode 0700; folders that exist
// keep their mode.
bool createFolders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  for (auto p = folder; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (::chmod(it->c_str(), 0700) != 0) return false;
  }
  return std::filesystem::is_directory(folder, ec);
}

}  // namespace

std::filesystem::path nimbarAppLockPath(const std::filesystem::path& home) {
  return hooksHome(home) / "app.lock";
}

NimbarInstanceLock::~NimbarInstanceLock() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool NimbarInstanceLock::acquire(const std::filesystem::path& file) {
  if (descriptor_ >= 0) return true;
  if (!createFolders(file.parent_path())) return false;
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  descriptor_ = fd;
  return true;
}

}  // namespace nimbar
