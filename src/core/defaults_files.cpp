/*
 * Locates another program's defaults file and reads it into a JSON object. Anything that does not
 * end as an object yields no value.
 */
#include "core/defaults_files.h"

#include "core/defaults_store.h"
#include "core/files.h"
#include "core/json/json_read.h"
#include "core/log.h"

namespace nimbar {

std::filesystem::path defaultsFileOf(const std::string& id) {
  // Two steps up from ~/.config/zarn-nimbar/defaults.json lead to ~/.config, so the id "other"
  // gives ~/.config/other/defaults.json.
  return DefaultsStore::defaultPath().parent_path().parent_path() / id / "defaults.json";
}

// Another program's file, read and never changed: what cannot be taken is
// said once and left where it is.
std::optional<nlohmann::json> readDefaultsFile(const std::filesystem::path& file) {
  const auto stored = readStoredFile(file, DefaultsStore::kDefaultsFileLimit);
  // A missing file is an ordinary case and is not logged.
  if (stored.state == StoredFile::State::missing) return std::nullopt;
  auto parsed = stored.state == StoredFile::State::read ? parseJson(stored.text) : std::nullopt;
  if (parsed && parsed->is_object()) return parsed;
  // The last text covers a file that was read but failed to parse or held something other than an
  // object.
  const std::string why =
      stored.state == StoredFile::State::unreadable  ? "cannot be read (not a regular file, no permission or too large)"
      : stored.state == StoredFile::State::transient ? "cannot be opened for now (out of descriptors or memory)"
                                                     : "is not a JSON object nested at most " +
                                                           std::to_string(nimbarJsonMaxNesting) + " deep";
  // The path is part of the key, so each file gets its own message.
  logOnce(logCore(), "defaults file|" + file.string(), "defaults file " + file.string() + " " + why + "; not taken");
  return std::nullopt;
}

}  // namespace nimbar
