/*
 * Opens a path once, checks the type on that descriptor and records the size that bounds later
 * reads. The tail and whole-file readers both go through readRegularSpan, whose pread calls leave
 * the descriptor's file position alone. A short result is its only sign of failure, which
 * readRegularFile turns into none.
 */
#include "core/fd/regular_file.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbar {

std::optional<RegularFile> openRegularFile(const std::filesystem::path& path, RegularFileLinks links) {
  const int noLinks = links == RegularFileLinks::refuse ? O_NOFOLLOW : 0;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noLinks));
  if (!fd) return std::nullopt;
  struct stat info {};
  const bool looked = ::fstat(fd.get(), &info) == 0;
  if (!looked || !S_ISREG(info.st_mode)) {
    const int failure = looked ? EINVAL : errno;
    // Closing may change errno, so the reason is saved first and put back for the caller.
    fd.reset();
    errno = failure;
    return std::nullopt;
  }
  RegularFile file;
  file.fd = std::move(fd);
  file.size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  file.device = static_cast<std::uint64_t>(info.st_dev);
  file.inode = static_cast<std::uint64_t>(info.st_ino);
  return file;
}

std::string readRegularSpan(const RegularFile& file, std::uint64_t offset, std::size_t length) {
  if (offset >= file.size) return {};
  const std::uint64_t room = file.size - offset;
  // With size 10, offset 8 and length 5, room is 2, so two bytes are requested.
  std::string out(static_cast<std::size_t>(std::min<std::uint64_t>(length, room)), '\0');
  std::size_t have = 0;
  while (have < out.size()) {
    const ssize_t got = ::pread(file.fd.get(), out.data() + have, out.size() - have, static_cast<off_t>(offset + have));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  out.resize(have);
  return out;
}

std::string readRegularTail(const RegularFile& file, std::size_t length) {
  // Comparing first keeps the unsigned subtraction from wrapping: for length 5, size 3 starts at 0
  // and size 10 at 5.
  const std::uint64_t start = file.size > length ? file.size - length : 0;
  return readRegularSpan(file, start, length);
}

std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::uint64_t limit,
                                           RegularFileLinks links) {
  auto file = openRegularFile(path, links);
  if (!file || file->size > limit) return std::nullopt;
  auto text = readRegularSpan(*file, 0, static_cast<std::size_t>(file->size));
  if (text.size() != file->size) return std::nullopt;
  return text;
}

}  // namespace nimbar
