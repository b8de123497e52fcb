#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// The companion application's desktop id (a build setting). Its development
// build registers the same id followed by ".dev".
const std::string& fenwaBundle();

// An identifier may name a desktop entry: not empty, only letters, digits,
// ".", "-" and "_".
bool fenwaIdentifierValid(const std::string& identifier);

// The folders that hold desktop entries, in the order the XDG rules search
// them: $XDG_DATA_HOME (else ~/.local/share), then each of $XDG_DATA_DIRS
// (else /usr/local/share and /usr/share), each joined with "applications".
std::vector<std::filesystem::path> desktopEntryFolders(const std::filesystem::path& home);

// The executable the desktop entry `<id>.desktop` starts: the first word of
// its Exec key, an absolute path. Each folder holding the entry is tried in
// order; entries whose executable is a carried installer copy or lies in a
// Trash, or does not exist, are passed over, and so are entries that are no
// regular file of at most 1 MiB. None when no entry qualifies.
std::optional<std::filesystem::path> desktopEntryExecutable(const std::string& id,
                                                            const std::filesystem::path& home);

// The Icon key of that same entry (a theme name or an absolute file), or
// none.
std::optional<std::string> desktopEntryIcon(const std::string& id, const std::filesystem::path& home);

// A path inside a carried installer copy or a Trash folder never counts as
// an installation.
bool companionPathCounts(const std::filesystem::path& path);

// The outcome of checking the process at the other end of a socket.
struct FenwaPeerVerdict {
  bool trusted = false;
  std::string reason;   // why it was refused (empty when trusted)
  pid_t pid = 0;
  uid_t uid = 0;
  std::string program;  // the peer's executable as /proc shows it
};

// Checks process `pid` of user `uid` against `identifier`: trusted only when
// the uid is this process's, and /proc/<pid>/exe is the very file (device
// and inode) that the desktop entry `<identifier>.desktop` starts, or, for
// the companion's own identifier, the development build's entry
// (`<identifier>.dev.desktop`). A deleted or replaced executable, an
// unreadable /proc entry, an invalid identifier and any peer while no such
// entry exists are refused.
FenwaPeerVerdict fenwaCheckPeer(pid_t pid, uid_t uid, const std::string& identifier,
                                const std::filesystem::path& home);

// The same check for a process id alone (its uid read from /proc), under the
// user's home folder.
bool zarnVerifyPeer(pid_t pid, const std::string& identifier);

// Reads the peer credentials of a connected Unix socket; none on failure.
std::optional<std::pair<pid_t, uid_t>> socketPeer(int fd);

// Whether the folder `copy` is an intact signed copy: its file MANIFEST
// lists "<sha256>  <relative path>" for every regular file in the folder
// except MANIFEST and MANIFEST.sig (nothing missing, nothing extra, every
// digest right), and MANIFEST.sig holds the base64 Ed25519 signature of
// MANIFEST by `publicKey` (raw 32 bytes). `publicKey` empty: the build's key.
// Every file is read through the regular-file reader (MANIFEST at most
// 16 MiB, MANIFEST.sig at most 4 KiB, the others up to their size at open):
// a FIFO, a device or a link in the copy makes it no signed copy.
bool signedCopy(const std::filesystem::path& copy, const std::string& publicKey = {});

// The build's key for carried copies (raw 32 bytes; empty when the build
// names none, and then no copy is ever signed).
std::string fenwaPublicKey();

}  // namespace nimbar
