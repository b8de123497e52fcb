/*
 * Decides whether an unpacked tree or a downloaded archive is the release it claims to be.
 * nimbarSignedRelease checks the fields of the bundle file first and then hands over to
 * nimbarManifestMatches, which verifies the signature, parses the manifest and compares it with
 * the tree in both directions. The parsers and matchers report a bad value as an empty result or
 * false, while verifyNimbarArchive works on its own and throws.
 */
#include "update/bundle.h"

#include "core/json/json_read.h"
#include "platform/crypto/crypto.h"
#include "update/release_error.h"
#include "update/tree_files.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <system_error>
#include <vector>

namespace nimbar {

namespace fs = std::filesystem;

namespace {

// Mode, size and sha256 are filled for files and target for links. A folder carries just its kind,
// so its mode is not compared.
struct ManifestEntry {
  char kind = 0;  // 'f' file, 'd' folder, 'l' link
  unsigned mode = 0;
  int64_t size = 0;
  std::string sha256;
  std::string target;
};

// Empty fields are kept, so n tabs give n + 1 fields and parseManifest can tell the line forms
// apart by exact count.
std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  fields.push_back(line.substr(start));
  return fields;
}

std::optional<unsigned> parseOctal(const std::string& text) {
  // Four digits reach at most 07777, the same range fileMatches takes from st_mode. "0755" gives
  // 493.
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return std::nullopt;
    value = value * 8 + unsigned(c - '0');
  }
  return value;
}

std::optional<int64_t> parseSize(const std::string& text) {
  // Eighteen digits stay below INT64_MAX, so the loop needs no overflow check.
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// MANIFEST lines: "f\tMODE\tSIZE\tSHA256\tPATH", "d\tPATH", "l\tTARGET\tPATH".
std::optional<std::map<std::string, ManifestEntry>> parseManifest(const std::string& text) {
  std::map<std::string, ManifestEntry> entries;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto f = splitTabs(line);
    ManifestEntry entry;
    std::string path;
    if (f.size() == 5 && f[0] == "f") {
      const auto mode = parseOctal(f[1]);
      const auto size = parseSize(f[2]);
      // Only the digest's length is checked here; wrong characters in it show up later as a
      // mismatch in fileMatches.
      if (!mode || !size || f[3].size() != 64) return std::nullopt;
      entry = {'f', *mode, *size, f[3], {}};
      path = f[4];
    } else if (f.size() == 2 && f[0] == "d") {
      entry.kind = 'd';
      path = f[1];
    } else if (f.size() == 3 && f[0] == "l") {
      entry.kind = 'l';
      entry.target = f[1];
      path = f[2];
    } else {
      return std::nullopt;
    }
    // A path listed twice makes the whole manifest invalid, since two entries could disagree about
    // it.
    if (!nimbarSafeRelativePath(path) || !entries.emplace(path, entry).second) return std::nullopt;
  }
  return entries;
}

bool fileMatches(const fs::path& file, const ManifestEntry& entry, const struct stat& st) {
  // The cheap comparisons come first, so a file of the wrong mode or size is not hashed.
  // Set-user-id, set-group-id and sticky count as part of the mode.
  if ((st.st_mode & 07777) != entry.mode || st.st_size != entry.size) return false;
  try {
    return nimbarFileSha256(file) == entry.sha256;
  } catch (const std::exception&) {
    return false;
  }
}

bool entryMatches(const fs::path& root, const std::string& rel, const ManifestEntry& entry) {
  const fs::path full = root / rel;
  struct stat st {};
  // lstat looks at the link itself; following it would let a link pass as the file or folder it
  // points to.
  if (lstat(full.c_str(), &st) != 0) return false;
  switch (entry.kind) {
    case 'f':
      return S_ISREG(st.st_mode) && fileMatches(full, entry, st);
    case 'd':
      return S_ISDIR(st.st_mode);
    case 'l': {
      if (!S_ISLNK(st.st_mode)) return false;
      std::error_code ec;
      const fs::path target = fs::read_symlink(full, ec);
      return !ec && target.string() == entry.target && nimbarLinkStaysInside(rel, entry.target);
    }
  }
  return false;
}

}  // namespace

std::optional<nlohmann::json> nimbarBundleInfo(const fs::path& tree) {
  const auto text = nimbarReadSmallFile(tree / kNimbarBundleFile, 65536);
  if (!text) return std::nullopt;
  auto value = parseJson(*text);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

bool nimbarManifestMatches(const fs::path& tree, const std::string& publicKey) {
  const auto manifest = nimbarReadSmallFile(tree / kNimbarManifestFile, 16 << 20);
  const auto signature = nimbarReadSmallFile(tree / kNimbarManifestSignatureFile, 1024);
  if (!manifest || !signature || publicKey.empty()) return false;
  // The signature covers the manifest's raw bytes, and the same string is parsed below, so nothing
  // unsigned reaches parseManifest.
  if (!ed25519Verify(publicKey, *manifest, *signature)) return false;
  const auto entries = parseManifest(*manifest);
  if (!entries) return false;
  const auto present = nimbarListTree(tree);
  if (!present) return false;
  std::size_t listed = 0;
  for (const std::string& rel : *present) {
    // A manifest cannot hold its own digest, so these two files are left out of the count. Listing
    // them in the manifest would make the final count differ and fail.
    if (rel == kNimbarManifestFile || rel == kNimbarManifestSignatureFile) continue;
    const auto found = entries->find(rel);
    if (found == entries->end() || !entryMatches(tree, rel, found->second)) return false;
    ++listed;
  }
  // The loop finds paths that are extra or changed; the count finds missing ones. With three
  // entries and two of them present, the loop passes but 2 != 3 gives false.
  return listed == entries->size();
}

bool nimbarSignedRelease(const fs::path& tree, const std::string& version,
                         const NimbarReleaseSettings& settings) {
  const auto info = nimbarBundleInfo(tree);
  if (!info) return false;
  // A missing or non-string value gives an empty optional, which is unequal to the expected
  // strings below.
  auto text = [&](const char* key) -> std::optional<std::string> {
    const auto found = info->find(key);
    if (found == info->end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  if (text("identifier") != std::optional<std::string>(kNimbarBundleIdentifier)) return false;
  if (text("version") != std::optional<std::string>(version)) return false;
  const auto bridge = info->find("bridgeProtocol");
  if (bridge == info->end() || !bridge->is_number_integer() || bridge->get<int64_t>() != 1)
    return false;
  const auto minimum = text("minimumSystemVersion");
  if (!minimum || nimbarCompareVersions(nimbarSystemVersion(), *minimum) < 0) return false;
  // Left for last because it reads and hashes the whole tree.
  return nimbarManifestMatches(tree, settings.publicKey);
}

void verifyNimbarArchive(const fs::path& file, const NimbarRelease::Asset& asset) {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) throw std::system_error(errno, std::generic_category());
  if (st.st_size != asset.size) throwRelease(NimbarReleaseError::checksum);
  if (nimbarFileSha256(file) != asset.sha256) throwRelease(NimbarReleaseError::checksum);
}

}  // namespace nimbar
