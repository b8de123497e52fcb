#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace nimbar {

// Whole-file read; none when the file is missing or unreadable.
std::optional<std::string> readFile(const std::filesystem::path& path);

// A file the program keeps or edits for the user (its defaults, its
// sessions, an agent's settings, the cat's wardrobe) read back through the
// regular-file reader: a FIFO cannot block the read, a device or a link to
// one is refused, and a file above `limit` bytes is not read. `unreadable`
// means something is there that cannot be read (no permission, not a
// regular file, too large, an I/O error): it must be set aside, never
// replaced unseen. `transient` means the file could not be opened for a
// passing reason (the process is out of descriptors or memory, the open was
// interrupted, another program holds a lease on it): it is neither set
// aside nor written over, and is read again later.
inline constexpr std::uint64_t nimbarStoredFileLimit = 64ull << 20;
struct StoredFile {
  enum class State { missing, unreadable, read, transient };
  State state = State::missing;
  std::string text;
};
StoredFile readStoredFile(const std::filesystem::path& path,
                          std::uint64_t limit = nimbarStoredFileLimit);

// Whether something is at a path, told without throwing: `unknown` when the
// question cannot be answered (EACCES below a folder that cannot be
// searched), which is neither present nor missing.
enum class PathPresence { missing, present, unknown };
PathPresence pathPresence(const std::filesystem::path& path);

// Fault injection for tests (chmod restricts nobody when the tests run as
// root): while set, `folder` and every path below it behave as if they
// could not be read, for readFile and pathPresence. An empty path ends it.
void setUnreadableForTesting(const std::filesystem::path& folder);
// Likewise for writing: while set, writeFileAtomically into `folder` or
// below fails with EACCES, as in a read-only folder. An empty path ends it.
void setUnwritableForTesting(const std::filesystem::path& folder);

// Whose file a write replaces: the program's own stored file, or another
// program's (an agent's settings, a plug-in or manifest in another tool's
// folder, the user's .gitignore, an entry in the desktop's folders).
enum class FileOwner { application, otherProgram };

// Writes through a temporary file beside the target and renames it into
// place. A symbolic link to a regular file is written through to that file
// (followed over at most 40 links, as the kernel does). For the program's
// own file, a link to anything else (a device, a FIFO, a folder, nothing
// at all), or such a thing at the path, is replaced by the file, and what
// it named is left alone. Another program's file is left to its owner
// then: nothing is written, and errno is ENOENT for a link to nothing,
// EINVAL for anything else that is no regular file. A link that loops, or
// a chain of more than 40, fails with ELOOP and nothing is written. An
// existing file keeps its mode; a new file gets `newMode`. False on any
// failure, and then the old file is untouched and errno tells why.
[[nodiscard]] bool writeFileAtomically(const std::filesystem::path& path, std::string_view data,
                                       mode_t newMode = 0644);
[[nodiscard]] bool writeFileAtomically(const std::filesystem::path& path, std::string_view data, FileOwner owner,
                                       mode_t newMode = 0644);

// Writes all of `data` to `fd`, retrying short and interrupted writes;
// false on an error or a write of nothing. A closed pipe or socket is an
// error (SIGPIPE must be ignored, or use send with MSG_NOSIGNAL).
[[nodiscard]] bool writeAll(int fd, std::string_view data);

// Moves a file that must not be overwritten out of the way: renamed to
// "<file><suffix>", or "<file><suffix>.2", ".3", ... when that is taken (an
// earlier one is never replaced). The new path, or none when it could not
// be moved.
[[nodiscard]] std::optional<std::filesystem::path> setFileAside(const std::filesystem::path& file,
                                                                std::string_view suffix);

// Creates a folder (and its parents) and sets its mode.
[[nodiscard]] bool ensurePrivateFolder(const std::filesystem::path& path, mode_t mode = 0700);

// Creates every missing folder of `folder` with mode 0700; folders that
// already exist keep their mode. True when `folder` is a folder afterwards.
[[nodiscard]] bool createPrivateFolders(const std::filesystem::path& folder);

// The user's home folder: $HOME, else the passwd entry.
std::filesystem::path userHome();

}  // namespace nimbar
