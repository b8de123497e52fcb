/*
 * Decides which program and which files count as the companion. Desktop entries lead from an id to
 * an installed executable, and fenwaCheckPeer() compares that file with the one a process is
 * running, by device and inode. signedCopy() answers for a folder instead: an Ed25519 signature
 * covers the manifest, and the manifest's digests cover the files. Whatever cannot be read or
 * parsed along either path counts as a refusal.
 */
#include "companion/fenwa/fenwa_identity.h"

#include "core/files.h"
#include "core/fd/regular_file.h"
#include "core/xdg.h"
#include "platform/crypto/crypto.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

namespace nimbar {

namespace fs = std::filesystem;

const std::string& fenwaBundle() {
  static const std::string bundle = NIMBAR_FENWA_BUNDLE;
  return bundle;
}

// Decoded once. Text that is not base64 gives an empty key, which signedCopy() turns down for its
// length.
std::string fenwaPublicKey() {
  static const std::string key = base64Decode(NIMBAR_FENWA_PUBLIC_KEY).value_or(std::string());
  return key;
}

// The id becomes part of a file name, so a slash must not pass: "a/b" is refused and cannot lead
// out of the applications folder.
bool fenwaIdentifierValid(const std::string& identifier) {
  if (identifier.empty()) return false;
  return std::all_of(identifier.begin(), identifier.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '-' || c == '_';
  });
}

namespace {

// The first word of an Exec value; a double-quoted first word keeps its blanks.
std::string execProgram(const std::string& exec) {
  // The value "/opt/My App/run" %U, quoted as shown, gives /opt/My App/run. Without a closing
  // quote the result is empty, which qualifyingEntry() skips as not absolute.
  if (!exec.empty() && exec.front() == '"') {
    auto end = exec.find('"', 1);
    return end == std::string::npos ? std::string() : exec.substr(1, end - 1);
  }
  return exec.substr(0, exec.find_first_of(" \t"));
}

struct FileIdentity {
  dev_t dev;
  ino_t ino;
  bool operator==(const FileIdentity&) const = default;
};

// Follows links, so a link to a program has the identity of the program; folders and devices have
// none.
std::optional<FileIdentity> identityOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

std::string procExeText(pid_t pid) {
  std::error_code ec;
  auto target = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return ec ? std::string() : target.string();
}

// Takes the verdict by value, so the pid, uid and program already filled in stay available beside
// the reason.
FenwaPeerVerdict refuse(FenwaPeerVerdict verdict, std::string reason) {
  verdict.trusted = false;
  verdict.reason = std::move(reason);
  return verdict;
}

}  // namespace

// The order is the search order: an entry in the user's own folder is tried before those in the
// data directories.
std::vector<fs::path> desktopEntryFolders(const fs::path& home) {
  std::vector<fs::path> folders{xdgDataHome(home) / "applications"};
  for (const auto& dir : xdgDataDirs()) folders.push_back(dir / "applications");
  return folders;
}

// Works on the text of the path without touching the disk. "/.Trash" has no closing slash so that
// names with a suffix, such as "/.Trash-1000/", match too.
bool companionPathCounts(const fs::path& path) {
  const auto text = path.lexically_normal().string();
  return text.find("/share/zarn-nimbar/installers/") == std::string::npos &&
         text.find("/Trash/") == std::string::npos && text.find("/.Trash") == std::string::npos;
}

namespace {

// The first entry `<id>.desktop` whose executable qualifies, and that
// executable.
std::optional<std::pair<fs::path, fs::path>> qualifyingEntry(const std::string& id, const fs::path& home) {
  if (!fenwaIdentifierValid(id)) return std::nullopt;
  // An entry that does not qualify is skipped, not final: a stale one in the user's folder does
  // not hide a working one further on.
  for (const auto& folder : desktopEntryFolders(home)) {
    const fs::path entry = folder / (id + ".desktop");
    auto exec = desktopEntryValue(entry, "Exec");
    if (!exec) continue;
    fs::path program = execProgram(*exec);
    if (!program.is_absolute() || !companionPathCounts(program)) continue;
    if (identityOf(program)) return std::pair(entry, program);
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> desktopEntryExecutable(const std::string& id, const fs::path& home) {
  auto found = qualifyingEntry(id, home);
  return found ? std::optional(found->second) : std::nullopt;
}

std::optional<std::string> desktopEntryIcon(const std::string& id, const fs::path& home) {
  auto found = qualifyingEntry(id, home);
  if (!found) return std::nullopt;
  // Read from the very entry that supplied the executable, so icon and program belong together.
  auto icon = desktopEntryValue(found->first, "Icon");
  if (!icon || icon->empty()) return std::nullopt;
  return icon;
}

FenwaPeerVerdict fenwaCheckPeer(pid_t pid, uid_t uid, const std::string& identifier, const fs::path& home) {
  FenwaPeerVerdict verdict;
  verdict.pid = pid;
  verdict.uid = uid;
  verdict.program = procExeText(pid);
  if (!fenwaIdentifierValid(identifier)) return refuse(verdict, "invalid identifier");
  if (uid != ::getuid()) return refuse(verdict, "another user");
  if (verdict.program.empty()) return refuse(verdict, "unreadable process entry");
  // The kernel marks an executable that was removed or replaced since the
  // process started; such a program is no longer the installed one.
  if (verdict.program.ends_with(" (deleted)")) return refuse(verdict, "deleted or replaced executable");
  // Stat through the /proc link reaches the file being executed, whatever path it was started by.
  auto running = identityOf("/proc/" + std::to_string(pid) + "/exe");
  if (!running) return refuse(verdict, "unreadable process entry");
  std::vector<std::string> ids{identifier};
  // Asking for the main id also accepts a program installed under the ".dev" id; the reverse does
  // not hold.
  if (identifier == fenwaBundle()) ids.push_back(identifier + ".dev");
  bool anyInstalled = false;
  for (const auto& id : ids) {
    auto program = desktopEntryExecutable(id, home);
    if (!program) continue;
    anyInstalled = true;
    // `running` holds a value here, so an entry whose file has vanished since the lookup compares
    // unequal.
    if (identityOf(*program) == running) {
      verdict.trusted = true;
      return verdict;
    }
  }
  return refuse(verdict, anyInstalled ? "another program" : "no companion installed");
}

// Takes the uid from the owner of the process's /proc folder, for callers that have a pid but no
// socket credentials.
bool zarnVerifyPeer(pid_t pid, const std::string& identifier) {
  struct stat st {};
  if (pid <= 0 || ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) return false;
  return fenwaCheckPeer(pid, st.st_uid, identifier, userHome()).trusted;
}

// The kernel supplies these credentials, not the peer's messages. A pid of 0 names no process that
// could be looked up, so it gives none.
std::optional<std::pair<pid_t, uid_t>> socketPeer(int fd) {
  ucred cred{};
  socklen_t size = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof(cred) || cred.pid <= 0)
    return std::nullopt;
  return std::make_pair(cred.pid, cred.uid);
}

namespace {

// "<sha256>  <relative path>" lines; none when a line is malformed or a
// path repeats or leaves the folder.
std::optional<std::map<std::string, std::string>> parseManifest(const std::string& text) {
  std::map<std::string, std::string> digests;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    // 64 digest characters, two blanks and at least one path character make 67.
    if (line.size() < 67 || line.compare(64, 2, "  ") != 0) return std::nullopt;
    std::string path = line.substr(66);
    fs::path rel(path);
    if (rel.is_absolute() || rel.lexically_normal().string().starts_with("..")) return std::nullopt;
    // Paths are compared in normal form: "a/./b" after "a/b" is a repeat and voids the manifest.
    if (!digests.emplace(rel.lexically_normal().string(), line.substr(0, 64)).second) return std::nullopt;
  }
  return digests;
}

// The manifest lists every file of the copy; its signature is one line.
constexpr std::uint64_t kManifestLimit = 16 << 20;
constexpr std::uint64_t kSignatureLimit = 4096;
constexpr std::size_t kDigestStep = 1 << 20;

// The digest of a regular file (a link at the path is refused), read in
// steps up to its size at open.
std::optional<std::string> fileDigest(const fs::path& path) {
  const auto file = openRegularFile(path, RegularFileLinks::refuse);
  if (!file) return std::nullopt;
  Sha256 digest;
  // Advances by what was really read, so a short step is continued from where it ended. An empty
  // file skips the loop and gets the digest of no data.
  for (std::uint64_t offset = 0; offset < file->size;) {
    const std::string step = readRegularSpan(*file, offset, kDigestStep);
    if (step.empty()) return std::nullopt;  // the file shrank, or a read failed
    digest.update(step.data(), step.size());
    offset += step.size();
  }
  return digest.hex();
}

}  // namespace

// The signature is checked over the manifest's raw bytes before they are parsed, and no file is
// hashed until both have passed.
bool signedCopy(const fs::path& copy, const std::string& publicKey) {
  const std::string key = publicKey.empty() ? fenwaPublicKey() : publicKey;
  auto manifest = readRegularFile(copy / "MANIFEST", kManifestLimit, RegularFileLinks::refuse);
  auto signatureText = readRegularFile(copy / "MANIFEST.sig", kSignatureLimit, RegularFileLinks::refuse);
  // An Ed25519 public key is 32 bytes long.
  if (key.size() != 32 || !manifest || !signatureText) return false;
  // Trailing white space, such as the final newline, is dropped before decoding.
  std::string sig = *signatureText;
  while (!sig.empty() && std::isspace(static_cast<unsigned char>(sig.back()))) sig.pop_back();
  auto signature = base64Decode(sig);
  if (!signature || !ed25519Verify(key, *manifest, *signature)) return false;
  auto digests = parseManifest(*manifest);
  if (!digests) return false;
  std::error_code ec;
  std::set<std::string> seen;
  for (fs::recursive_directory_iterator it(copy, ec), end; !ec && it != end; it.increment(ec)) {
    const auto rel = fs::relative(it->path(), copy, ec).lexically_normal().string();
    if (ec) return false;
    if (it->is_symlink()) return false;  // a link could point anywhere
    // Just the two files at the top are exempt, as they cannot list themselves; a "sub/MANIFEST"
    // needs its own line.
    if (!it->is_regular_file() || rel == "MANIFEST" || rel == "MANIFEST.sig") continue;
    auto listed = digests->find(rel);
    // Refuses a file the manifest does not list, one with another digest and one that cannot be
    // read, whose missing digest equals no text.
    if (listed == digests->end() || fileDigest(it->path()) != listed->second) return false;
    seen.insert(rel);
  }
  // The loop finds extra files, this count finds absent ones: three listed and two seen is a
  // refusal. A walk that broke off with an error is refused as well.
  return !ec && seen.size() == digests->size();
}

}  // namespace nimbar
