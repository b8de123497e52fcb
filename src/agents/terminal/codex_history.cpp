/*
 * Locates the Codex history folder and looks up a thread's name in the session index. The folder
 * is worked out from text alone, without asking whether it exists; the index is read whole on each
 * call and scanned from its last line, so a later entry overrides an earlier one.
 */
#include "agents/terminal/codex_history.h"

#include "core/defaults_store.h"
#include "core/files.h"
#include "core/json/json_read.h"
#include "core/preferences.h"
#include "core/preferences_storage.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace nimbar {

namespace fs = std::filesystem;

namespace {

// Without "." and ".." parts, and without a trailing separator.
fs::path standardised(const fs::path& path) {
  // Purely lexical, so symbolic links are not resolved: "/a/b/../c/" becomes "/a/c/" and then
  // "/a/c", while "/" stays.
  auto normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
    normal = normal.parent_path();
  return normal;
}

}  // namespace

fs::path agentCodexHistoryRoot(const fs::path& home, const std::optional<std::string>& configured) {
  // A given value, even an empty one, keeps the stored preference from being read.
  const std::string value =
      configured ? *configured
                 : storedNimbarPreferenceText(DefaultsStore::shared(), "agentCodexHistoryHome").value_or("");
  if (value.empty() || !agentValidCodexHistoryHome(value)) return home / ".codex";
  if (value == "~") return home;
  // Both characters are cut: with its slash left on, the rest would be an absolute path, and
  // joining it would discard the home folder.
  if (value.starts_with("~/")) return standardised(home / value.substr(2));
  return standardised(value);
}

std::optional<std::string> codexThreadName(const std::string& id, const fs::path& index) {
  if (id.empty()) return std::nullopt;
  const auto text = readStoredFile(index);
  if (text.state != StoredFile::State::read) return std::nullopt;
  std::string_view rest(text.text);
  // From the last line to the first.
  while (!rest.empty()) {
    // For "a\nb\n" the lines come out as "", "b" and "a"; the empty one after the final line break
    // is skipped.
    const auto start = rest.find_last_of('\n', rest.size() - 1);
    const std::string_view line = start == std::string_view::npos ? rest : rest.substr(start + 1);
    rest = start == std::string_view::npos ? std::string_view() : rest.substr(0, start);
    // A cheap test that spares parsing lines of other threads. The id may also occur in another
    // field, so the parsed "id" decides.
    if (line.empty() || line.find(id) == std::string_view::npos) continue;
    const auto entry = parseJson(line).value_or(nlohmann::json());
    if (!entry.is_object() || entry.value("id", nlohmann::json()) != id) continue;
    const auto& name = entry.value("thread_name", nlohmann::json());
    if (name.is_string() && !name.get_ref<const std::string&>().empty()) return name.get<std::string>();
  }
  return std::nullopt;
}

}  // namespace nimbar
