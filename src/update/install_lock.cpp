/*
 * Keeps installers apart with a flock on one file and puts a verified staged tree in place of the
 * installed one. nimbarReplace checks the signature and version before it touches either tree;
 * swapIn then trades them, so the old tree ends up at the staged path and is deleted from there.
 * nimbarReplace takes no lock itself.
 */
#include "update/install_lock.h"

#include "update/bundle.h"
#include "update/release_error.h"
#include "update/throw_errno.h"
#include "update/tree_files.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <system_error>

namespace nimbar {

namespace fs = std::filesystem;

namespace {

std::atomic<NimbarReplaceStep> replaceStep{nullptr};

void reachReplaceStep(const char* name) {
  if (const NimbarReplaceStep hook = replaceStep.load()) hook(name);
}

// Works like mkdir -p, with mode 0700 for the folders it makes. EEXIST is accepted even when a
// plain file has the name, so the stat at the end is what proves the result is a folder.
void makeFolders(const fs::path& folder) {
  fs::path built;
  for (const auto& part : folder) {
    built /= part;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::system_error(errno, std::generic_category());
  }
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw std::system_error(ENOTDIR, std::generic_category());
}

int exchange(const fs::path& a, const fs::path& b) {
  return static_cast<int>(
      ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE));
}


// Swaps the trees; afterwards `staged` holds the old tree.
void swapIn(const fs::path& staged, const fs::path& installed) {
  if (exchange(staged, installed) == 0) return;
  // EINVAL (the file system lacks the flag) and ENOSYS (the kernel lacks the call) lead on to the
  // two-step rename; other errors end here with both trees where they were.
  if (errno != EINVAL && errno != ENOSYS) throwErrno();
  const fs::path aside = staged.parent_path() / ".old";
  if (::rename(installed.c_str(), aside.c_str()) != 0) throwErrno();
  if (::rename(staged.c_str(), installed.c_str()) != 0) {
    // Saved first, because the rename that puts the old tree back may change errno.
    const int error = errno;
    ::rename(aside.c_str(), installed.c_str());
    throw std::system_error(error, std::generic_category());
  }
  ::rename(aside.c_str(), staged.c_str());
}

}  // namespace

NimbarInstallLock::NimbarInstallLock(const fs::path& directory) {
  makeFolders(directory);
  // A flock belongs to the open file, so close-on-exec keeps a program started meanwhile from
  // holding the lock on.
  descriptor_.reset(::open((directory / "install.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!descriptor_) throwRelease(NimbarReleaseError::busy);
  if (::flock(descriptor_.get(), LOCK_EX | LOCK_NB) != 0) {
    descriptor_.reset();
    throwRelease(NimbarReleaseError::busy);
  }
}

NimbarInstallLock::~NimbarInstallLock() { release(); }

void NimbarInstallLock::release() { descriptor_.reset(); }

fs::path nimbarInstallLockFolder(const fs::path& home) { return home / ".zarn-nimbar"; }

void setNimbarReplaceStep(NimbarReplaceStep hook) { replaceStep.store(hook); }

void nimbarReplace(const fs::path& staged, const fs::path& installed, const std::string& version,
                   const NimbarReleaseSettings& settings) {
  if (!nimbarSignedRelease(staged, version, settings)) throwRelease(NimbarReleaseError::signature);
  if (const auto info = nimbarBundleInfo(installed)) {
    const auto current = info->find("version");
    if (current != info->end() && current->is_string() &&
        !companionVersionNewer(version, current->get<std::string>()))
      throwRelease(NimbarReleaseError::nothing);
  }
  struct stat st {};
  if (lstat(installed.c_str(), &st) != 0) {
    // There is no old tree to keep here, so a plain rename completes the install.
    if (::rename(staged.c_str(), installed.c_str()) != 0) throwErrno();
    return;
  }
  swapIn(staged, installed);
  reachReplaceStep("exchanged");
  nimbarRemoveOwnedFolder(staged, kNimbarProgramName);  // the old tree, now staged
  reachReplaceStep("removed");
}

}  // namespace nimbar
