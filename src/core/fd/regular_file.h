#pragma once

#include "core/fd/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace nimbar {

// A file that outside input names (a hook payload's transcript, a picture a
// transcript links to), opened only when it is a regular file. The open
// does not block (a FIFO cannot hold the caller), the type is checked on
// the opened descriptor (a path swapped after a check is no way around
// it), and `size` is the size at open: the readers below stop there, so
// neither a device (/dev/zero) nor a file that grows while it is read can
// make a reader read without end.
struct RegularFile {
  UniqueFd fd;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Whether a symbolic link at the path itself is followed or refused
// (ELOOP), for a tree whose links are checked on their own.
enum class RegularFileLinks { follow, refuse };

// None when it cannot be opened or is no regular file; errno tells why
// (EINVAL for something that is no regular file).
std::optional<RegularFile> openRegularFile(const std::filesystem::path& path,
                                           RegularFileLinks links = RegularFileLinks::follow);

// Up to `length` bytes from `offset`, never past the size at open; less
// when the file shrank or a read failed.
std::string readRegularSpan(const RegularFile& file, std::uint64_t offset, std::size_t length);

// The newest `length` bytes (all of a smaller file).
std::string readRegularTail(const RegularFile& file, std::size_t length);

// The whole file when it is a regular file of at most `limit` bytes; none
// when it is not, or when a read fails before its end.
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::uint64_t limit,
                                           RegularFileLinks links = RegularFileLinks::follow);

}  // namespace nimbar
