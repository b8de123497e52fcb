#include "core/defaults_files.h"

#include "core/defaults_store.h"
#include "core/files.h"

namespace nimbar {

std::filesystem::path defaultsFileOf(const std::string& id) {
  return DefaultsStore::defaultPath().parent_path().parent_path() / id / "defaults.json";
}

std::optional<nlohmann::json> readDefaultsFile(const std::filesystem::path& file) {
  auto text = readFile(file);
  if (!text) return std::nullopt;
  auto parsed = nlohmann::json::parse(*text, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  return parsed;
}

}  // namespace nimbar
