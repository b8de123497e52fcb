#include "core/xdg.h"

#include "core/fd/regular_file.h"
#include "core/text.h"

#include <cstdlib>
#include <sstream>
#include <string_view>

namespace nimbar {

namespace {

std::optional<std::filesystem::path> absoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

std::filesystem::path xdgConfigHome(const std::filesystem::path& home) {
  return absoluteVariable("XDG_CONFIG_HOME").value_or(home / ".config");
}

std::filesystem::path xdgDataHome(const std::filesystem::path& home) {
  return absoluteVariable("XDG_DATA_HOME").value_or(home / ".local" / "share");
}

std::vector<std::filesystem::path> xdgDataDirs() {
  std::vector<std::filesystem::path> folders;
  const char* value = std::getenv("XDG_DATA_DIRS");
  std::string_view list = value ? value : "";
  while (!list.empty()) {
    const auto colon = list.find(':');
    const auto entry = list.substr(0, colon);
    if (entry.starts_with('/')) folders.emplace_back(entry);
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  if (folders.empty()) folders = {"/usr/local/share", "/usr/share"};
  return folders;
}

std::optional<std::filesystem::path> xdgRuntimeDir() { return absoluteVariable("XDG_RUNTIME_DIR"); }

std::optional<std::map<std::string, std::string>> desktopEntryValues(const std::filesystem::path& file,
                                                                     const std::vector<std::string>& keys) {
  auto text = readRegularFile(file, kDesktopEntryLimit);
  if (!text) return std::nullopt;
  std::map<std::string, std::string> values;
  std::istringstream lines(*text);
  std::string line;
  bool inEntry = false;
  while (std::getline(lines, line)) {
    const auto trimmed = trimmedView(line);
    if (trimmed.starts_with('[')) {
      inEntry = trimmed == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    for (const auto& key : keys)
      if (trimmed.starts_with(key + "=") && !values.contains(key))
        values[key] = std::string(trimmedView(trimmed.substr(key.size() + 1)));
  }
  return values;
}

std::optional<std::string> desktopEntryValue(const std::filesystem::path& file, const std::string& key) {
  auto values = desktopEntryValues(file, {key});
  if (!values || !values->contains(key)) return std::nullopt;
  return (*values)[key];
}

}  // namespace nimbar
