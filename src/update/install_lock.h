#pragma once

#include "core/fd/unique_fd.h"
#include "update/release_settings.h"

#include <filesystem>
#include <string>

namespace nimbar {

// An exclusive, never-waiting lock between installers: <folder>/install.lock
// (0600, in a folder made 0700 when missing) under flock. Throws the file
// error when the folder cannot be made, busy when the file cannot be opened
// or another open holds it.
class NimbarInstallLock {
 public:
  explicit NimbarInstallLock(const std::filesystem::path& directory);
  ~NimbarInstallLock();
  NimbarInstallLock(const NimbarInstallLock&) = delete;
  NimbarInstallLock& operator=(const NimbarInstallLock&) = delete;

  // Lets the lock go; calling it again does nothing.
  void release();
  bool held() const { return descriptor_.valid(); }

 private:
  UniqueFd descriptor_;
};

// The default lock folder: <home>/.zarn-nimbar.
std::filesystem::path nimbarInstallLockFolder(const std::filesystem::path& home);

// Puts the staged tree in the installed tree's place. Throws signature when
// the staged tree is not a genuine release of `version`, nothing when it is
// not newer than the installed one (when that one's version can be read),
// and the file error when the swap fails; the installed path then keeps
// the old tree. The two trees are exchanged in one step and the old one is
// removed; where the file system cannot exchange, the old tree is renamed
// aside first, leaving a short moment with nothing at the installed path.
void nimbarReplace(const std::filesystem::path& staged, const std::filesystem::path& installed,
                   const std::string& version, const NimbarReleaseSettings& settings);

// Test hook: called at each step boundary of nimbarReplace with the step's
// name ("exchanged", "removed").
using NimbarReplaceStep = void (*)(const char* step);
void setNimbarReplaceStep(NimbarReplaceStep hook);

}  // namespace nimbar
