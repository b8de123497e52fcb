/*
 * File-system helpers for checking, listing, hashing, copying and removing release trees. Listing,
 * copying and removal inspect entries with lstat, so links are handled as links. File copies go
 * through nimbarWriteAll, which carries a process-wide fault hook. Most failures are thrown from
 * errno, while the listing, writing and removal helpers report theirs in the result.
 */
#include "update/tree_files.h"

#include "core/fd/regular_file.h"
#include "core/fd/unique_fd.h"
#include "platform/crypto/crypto.h"
#include "update/throw_errno.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <system_error>

namespace nimbar {

namespace fs = std::filesystem;

namespace {

// Null means no fault. It is atomic because it may be set while another thread writes.
std::atomic<NimbarWriteFault> writeFault{nullptr};


// Lists a folder's own entries first, in readdir order, then what lies below its subfolders, so a
// folder comes before its contents. On false, `out` may hold part of the list.
bool listInto(const fs::path& root, const std::string& rel, std::vector<std::string>& out) {
  const fs::path folder = rel.empty() ? root : root / rel;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool good = true;
  std::vector<std::string> folders;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string child = rel.empty() ? name : rel + "/" + name;
    out.push_back(child);
    // lstat sees a link to a folder as a link, so it is listed but not entered, and a link cycle
    // cannot trap the walk.
    struct stat st {};
    if (lstat((root / child).c_str(), &st) != 0) {
      good = false;
      break;
    }
    if (S_ISDIR(st.st_mode)) folders.push_back(child);
  }
  // Closed before the recursion, so a deep tree does not hold one descriptor per level.
  closedir(dir);
  for (const auto& child : folders)
    if (good && !listInto(root, child, out)) good = false;
  return good;
}

// Hands each piece of what the descriptor reads, to its end, to `piece`;
// a read error throws.
template <class Piece>
void readPieces(int fd, Piece piece) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throwErrno();
    if (n == 0) return;
    piece(buffer.data(), std::size_t(n));
  }
}

void copyFile(const fs::path& from, const fs::path& to, mode_t mode) {
  const UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!in) throwErrno();
  // O_EXCL refuses an existing destination. The file stays 0600 while it is written; its final
  // mode comes afterwards through fchmod, which the umask does not alter.
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!out) throwErrno();
  readPieces(in.get(), [&](const char* data, std::size_t size) {
    if (!nimbarWriteAll(out.get(), data, size)) throwErrno();
  });
  // A failed close is a failed copy.
  if (::fchmod(out.get(), mode) != 0 || ::fsync(out.get()) != 0 || out.close() != 0) throwErrno();
}

}  // namespace

bool nimbarSafeRelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.find_first_of("\t\n\r") != std::string_view::npos) return false;
  std::size_t start = 0;
  // `<=` lets a trailing slash produce one last empty part: for "a/" the second round starts at 2,
  // the size, and is refused.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = slash + 1;
  }
  return true;
}

// Works on the text alone, without looking at the disk. From "lib/a", "../b" gives "b" and passes;
// "../../b" gives "../b" and fails. A link to the tree's root itself normalizes to "." and is
// refused too.
bool nimbarLinkStaysInside(const std::string& link, const std::string& target) {
  if (target.empty() || target.front() == '/') return false;
  const fs::path resolved = (fs::path(link).parent_path() / target).lexically_normal();
  const std::string text = resolved.string();
  return !text.empty() && text != ".." && !text.starts_with("../") && text != ".";
}

std::string nimbarFileSha256(const fs::path& file) {
  const UniqueFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) throwErrno();
  Sha256 sha;
  readPieces(in.get(), [&](const char* data, std::size_t size) { sha.update(data, size); });
  return sha.hex();
}

std::optional<std::string> nimbarReadSmallFile(const fs::path& file, std::size_t limit) {
  return readRegularFile(file, limit, RegularFileLinks::refuse);
}

std::optional<std::vector<std::string>> nimbarListTree(const fs::path& root) {
  std::vector<std::string> out;
  if (!listInto(root, "", out)) return std::nullopt;
  return out;
}

void setNimbarWriteFault(NimbarWriteFault fault) { writeFault.store(fault); }

bool nimbarWriteAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  // write may take fewer bytes than asked, so the loop goes on from where it stopped. The hook is
  // asked again each round with the bytes still left.
  while (size > 0) {
    if (const NimbarWriteFault fault = writeFault.load()) {
      if (const int error = fault(size)) {
        errno = error;
        return false;
      }
    }
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= std::size_t(n);
  }
  return true;
}

bool nimbarRemoveOwnedFolder(const fs::path& folder, std::string_view prefix) {
  struct stat st {};
  // A folder that is already absent counts as removed.
  if (lstat(folder.c_str(), &st) != 0) return errno == ENOENT;
  // Type, owner and name are all checked before anything is deleted.
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  if (!folder.filename().string().starts_with(prefix)) return false;
  std::error_code ec;
  fs::remove_all(folder, ec);  // never follows links inside
  return !ec;
}

fs::path nimbarPrivateTempFolder(const std::string& prefix) {
  fs::path base = "/tmp";
  // The first variable that names an absolute, existing, writable folder wins; otherwise /tmp
  // stays.
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(name);
    struct stat st {};
    if (value && *value == '/' && stat(value, &st) == 0 && S_ISDIR(st.st_mode) &&
        access(value, W_OK) == 0) {
      base = value;
      break;
    }
  }
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  // mkdtemp replaces the six X in place, so `pattern` then holds the real path.
  if (!mkdtemp(pattern.data())) throwErrno();
  return pattern;
}

std::string nimbarNewUuid() {
  unsigned char b[16];
  std::size_t got = 0;
  while (got < sizeof b) {
    const ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throwErrno();
    got += std::size_t(n);
  }
  // These bits mark a version 4 (random) UUID: 0xFF in byte 6 becomes 0x4F, and 0xFF in byte 8
  // becomes 0xBF.
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  // 32 digits, 4 dashes and the closing zero.
  char text[37];
  std::snprintf(text, sizeof text,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

void nimbarCopyTree(const fs::path& from, const fs::path& to) {
  struct stat st {};
  if (lstat(from.c_str(), &st) != 0) throwErrno();
  if (S_ISLNK(st.st_mode)) {
    // The link's text is copied unchanged, so a relative link points to the matching place in the
    // copy.
    const fs::path target = fs::read_symlink(from);
    if (::symlink(target.c_str(), to.c_str()) != 0) throwErrno();
  } else if (S_ISDIR(st.st_mode)) {
    // Owner-writable at first, so a source folder of mode 0555 can still be filled; its own mode
    // is set after the children are in place.
    if (::mkdir(to.c_str(), 0700) != 0) throwErrno();
    const auto children = nimbarListTree(from);
    if (!children) throwErrno();
    // The list covers the whole tree, but paths with a slash are skipped here because the
    // recursion reaches them through their folder.
    for (const auto& child : *children)
      if (child.find('/') == std::string::npos) nimbarCopyTree(from / child, to / child);
    if (::chmod(to.c_str(), st.st_mode & 07777) != 0) throwErrno();
  } else if (S_ISREG(st.st_mode)) {
    copyFile(from, to, st.st_mode & 07777);
  } else {
    // FIFOs, sockets and devices are refused.
    throw std::system_error(EINVAL, std::generic_category());
  }
}

}  // namespace nimbar
