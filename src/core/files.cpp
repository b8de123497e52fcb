#include "core/files.h"

#include "core/fd/unique_fd.h"
#include "core/fd/regular_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace nimbar {

namespace {

std::mutex& faultLock() {
  static std::mutex lock;
  return lock;
}

std::filesystem::path& unreadableFolder() {
  static std::filesystem::path folder;
  return folder;
}

std::filesystem::path& unwritableFolder() {
  static std::filesystem::path folder;
  return folder;
}

std::atomic<bool> faultSet{false};

bool isBelow(const std::filesystem::path& folder, const std::filesystem::path& path) {
  if (folder.empty()) return false;
  auto [end, ignored] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

// True when a test made `path` (or a folder above it) unreadable.
bool injectedUnreadable(const std::filesystem::path& path) {
  if (!faultSet.load(std::memory_order_relaxed)) return false;
  std::lock_guard guard(faultLock());
  return isBelow(unreadableFolder(), path.lexically_normal());
}

// True when a test made writing at `path` (or below a folder above it) fail.
bool injectedUnwritable(const std::filesystem::path& path) {
  if (!faultSet.load(std::memory_order_relaxed)) return false;
  std::lock_guard guard(faultLock());
  return isBelow(unwritableFolder(), path.lexically_normal());
}

void setFault(std::filesystem::path& slot, const std::filesystem::path& folder) {
  std::lock_guard guard(faultLock());
  slot = folder.lexically_normal();
  faultSet = !unreadableFolder().empty() || !unwritableFolder().empty();
}

}  // namespace

void setUnreadableForTesting(const std::filesystem::path& folder) { setFault(unreadableFolder(), folder); }

void setUnwritableForTesting(const std::filesystem::path& folder) { setFault(unwritableFolder(), folder); }

PathPresence pathPresence(const std::filesystem::path& path) {
  if (injectedUnreadable(path)) return PathPresence::unknown;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return PathPresence::missing;
  if (ec) return PathPresence::unknown;
  return PathPresence::present;
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
  if (injectedUnreadable(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return out.str();
}

namespace {

// A failure that says nothing about the file: the process is out of
// descriptors or memory, the open was interrupted, or another program holds
// a lease on the file (the open without blocking fails with EWOULDBLOCK
// until the lease is broken). The same open may succeed a moment later.
bool passingFailure(int error) {
#if EWOULDBLOCK != EAGAIN
  if (error == EWOULDBLOCK) return true;
#endif
  return error == EMFILE || error == ENFILE || error == ENOMEM || error == EINTR || error == EAGAIN;
}

}  // namespace

StoredFile readStoredFile(const std::filesystem::path& path, std::uint64_t limit) {
  if (injectedUnreadable(path)) return {StoredFile::State::unreadable, {}};
  auto file = openRegularFile(path);
  if (!file) {
    if (passingFailure(errno)) return {StoredFile::State::transient, {}};
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return {StoredFile::State::unreadable, {}};
    if (errno == ENOENT || errno == ENOTDIR) return {StoredFile::State::missing, {}};
    return {passingFailure(errno) ? StoredFile::State::transient : StoredFile::State::unreadable, {}};
  }
  if (file->size > limit) return {StoredFile::State::unreadable, {}};
  auto text = readRegularSpan(*file, 0, static_cast<std::size_t>(file->size));
  if (text.size() != file->size) return {StoredFile::State::unreadable, {}};
  return {StoredFile::State::read, std::move(text)};
}

namespace {

// As many links as the kernel follows in one path.
constexpr int kLinkLimit = 40;

// Where the chain of symbolic links at `path` ends; none, with errno ELOOP,
// when it loops or holds more than kLinkLimit links.
std::optional<std::filesystem::path> resolveLinks(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int hops = 0; hops <= kLinkLimit; ++hops) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, ec))) return current;
    auto target = std::filesystem::read_symlink(current, ec);
    if (ec) return current;
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  errno = ELOOP;
  return std::nullopt;
}

}  // namespace

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool writeFileAtomically(const std::filesystem::path& path, std::string_view data, mode_t newMode) {
  return writeFileAtomically(path, data, FileOwner::application, newMode);
}

bool writeFileAtomically(const std::filesystem::path& path, std::string_view data, FileOwner owner,
                         mode_t newMode) {
  const auto resolved = resolveLinks(path);
  if (!resolved) return false;
  auto target = *resolved;
  if (injectedUnwritable(target)) {
    errno = EACCES;
    return false;
  }
  mode_t mode = newMode;
  struct stat st {};
  // Only a regular file is written through a link: renaming onto a device,
  // a FIFO or a folder that a link names would take that thing's place (as
  // root, /dev/zero itself), and a link to nothing would make the file
  // wherever it points (or fail each time when that folder is gone). Such
  // a link, or such a thing at the path, is replaced by the program's own
  // file; what it named is left alone. Another program's is its owner's
  // (a dotfiles link whose target is not there yet stays a link).
  const bool linked = target != path;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) {
      mode = st.st_mode & 07777;
    } else if (owner == FileOwner::otherProgram) {
      errno = EINVAL;
      return false;
    } else {
      target = path;
    }
  } else if (errno == ENOENT || errno == ENOTDIR) {
    if (linked && owner == FileOwner::otherProgram) {
      errno = ENOENT;
      return false;
    }
    target = path;
  }

  std::string tmpl = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  UniqueFd fd(::mkstemp(tmpl.data()));
  if (!fd) return false;
  bool ok = writeAll(fd.get(), data) && ::fchmod(fd.get(), mode) == 0 && ::fsync(fd.get()) == 0;
  ok = fd.close() == 0 && ok;  // a failed close is a failed write
  if (ok) ok = ::rename(tmpl.c_str(), target.c_str()) == 0;
  if (!ok) {
    const int failure = errno;  // the caller may tell the user why
    ::unlink(tmpl.c_str());
    errno = failure;
  }
  return ok;
}

std::optional<std::filesystem::path> setFileAside(const std::filesystem::path& file, std::string_view suffix) {
  const std::string base = file.string() + std::string(suffix);
  for (int n = 1; n < 1000; ++n) {
    const std::string aside = n == 1 ? base : base + "." + std::to_string(n);
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno == EEXIST) continue;
    // A file system without the no-replace flag: look before moving.
    if (errno != EINVAL) return std::nullopt;
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(aside, ec))) continue;
    if (::rename(file.c_str(), aside.c_str()) == 0) return aside;
    return std::nullopt;
  }
  return std::nullopt;
}

bool ensurePrivateFolder(const std::filesystem::path& path, mode_t mode) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (!std::filesystem::is_directory(path, ec)) return false;
  return ::chmod(path.c_str(), mode) == 0;
}

bool createPrivateFolders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  for (auto at = folder; !at.empty() && !std::filesystem::exists(at, ec); at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) == 0) {
      if (::chmod(it->c_str(), 0700) != 0) return false;
    } else if (errno != EEXIST) {
      return false;
    }
  }
  return std::filesystem::is_directory(folder, ec);
}

std::filesystem::path userHome() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

}  // namespace nimbar
