#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbar {

// A relative path of plain components: not empty, not absolute, no "." or
// ".." component, no empty component, no tab or line break.
bool nimbarSafeRelativePath(std::string_view path);
// True when a link at relative path `link` pointing at `target` resolves
// (lexically) to a place inside the tree.
bool nimbarLinkStaysInside(const std::string& link, const std::string& target);

// The file's SHA-256 in 1 MiB reads; throws std::system_error when it
// cannot be opened or read.
std::string nimbarFileSha256(const std::filesystem::path& file);
// A regular file's whole text when it is at most `limit` bytes; none else
// (a link, a FIFO, a device, a larger file). Never blocks on a FIFO.
std::optional<std::string> nimbarReadSmallFile(const std::filesystem::path& file,
                                               std::size_t limit);
// Every path below `root`, relative to it, without following links; none
// when a folder cannot be read.
std::optional<std::vector<std::string>> nimbarListTree(const std::filesystem::path& root);

// Writes all bytes to the descriptor; false with errno set on failure.
// Every write of the release module goes through it.
bool nimbarWriteAll(int fd, const void* data, std::size_t size);
// Test hook: called before each write with the bytes about to be written;
// a non-zero result is taken as that errno and the write fails.
using NimbarWriteFault = int (*)(std::size_t bytes);
void setNimbarWriteFault(NimbarWriteFault fault);

// Removes a folder and everything in it, only when the folder itself is not
// a link, belongs to this user and its name begins with `prefix`. Links
// inside are removed, never followed. True when it is gone afterwards.
bool nimbarRemoveOwnedFolder(const std::filesystem::path& folder, std::string_view prefix);

// A new private folder (0700) named `prefix` and a random suffix, made
// exclusively under $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp. Throws
// std::system_error.
std::filesystem::path nimbarPrivateTempFolder(const std::string& prefix);
// A new random UUID in upper-case standard form.
std::string nimbarNewUuid();

// Copies a tree (files with their modes, folders, links as links) to a
// destination that must not exist, writing through nimbarWriteAll. Throws
// std::system_error.
void nimbarCopyTree(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace nimbar
