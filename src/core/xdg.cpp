/*
 * Resolves the XDG base folders from the environment and reads values out of desktop entry files.
 * For a file, desktopEntryValue asks desktopEntryValues, which reads the bounded text, has
 * desktopEntryGroup parse the whole group and then picks the wanted keys. Nothing is cached: each
 * call reads the environment or the file again.
 */
#include "core/xdg.h"

#include "core/fd/regular_file.h"
#include "core/text.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

namespace nimbar {

namespace {

std::optional<std::filesystem::path> absoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  // An empty value has NUL as its first character, so this one test refuses it along with relative
  // paths.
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

// "/a::rel:/b" gives /a and /b: the empty and the relative entry are dropped. An unset variable
// counts as an empty list and ends in the defaults.
std::vector<std::filesystem::path> xdgDataDirs() {
  std::vector<std::filesystem::path> folders;
  const char* value = std::getenv("XDG_DATA_DIRS");
  std::string_view list = value ? value : "";
  while (!list.empty()) {
    const auto colon = list.find(':');
    // Without a colon the count is npos, which takes the whole rest as the last entry.
    const auto entry = list.substr(0, colon);
    if (entry.starts_with('/')) folders.emplace_back(entry);
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  if (folders.empty()) folders = {"/usr/local/share", "/usr/share"};
  return folders;
}

std::optional<std::filesystem::path> xdgRuntimeDir() { return absoluteVariable("XDG_RUNTIME_DIR"); }

namespace {

// '\r' is included so that lines ending in CRLF parse like the others; '\n' is not needed, as the
// text is split there.
constexpr std::string_view kBlanks = " \t\r";

// A key name: letters, digits and '-', with an optional locale in brackets.
bool desktopKeyValid(std::string_view key) {
  const auto open = key.find('[');
  const auto name = key.substr(0, open);
  if (name.empty()) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  if (open == std::string_view::npos) return true;
  const auto locale = key.substr(open + 1);
  // The closing bracket must be the only bracket and the last character, with something before it:
  // "Name[de]" passes, "Name[]" and "Name[de]x" do not.
  return locale.size() > 1 && locale.back() == ']' && locale.find_first_of("[]") == locale.size() - 1;
}

// One pass from left to right, so an escaped backslash followed by n gives a backslash and an n,
// not a line break. A lone backslash at the end is kept.
std::string unescapedDesktopValue(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (const char next = value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      // An unknown escape keeps both its characters, so whoever interprets the value further still
      // sees it.
      default: out += '\\', out += next;
    }
  }
  return out;
}

}  // namespace

std::map<std::string, std::string> desktopEntryGroup(std::string_view text) {
  std::map<std::string, std::string> values;
  bool inEntry = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = trimmedView(text.substr(0, end), kBlanks);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.starts_with('#')) continue;
    if (line.starts_with('[')) {
      // Any other header clears the flag, which ends the group. A repeated [Desktop Entry] header
      // sets it again, but can only add keys not yet seen.
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    // The first '=' splits the line: "Exec=env A=1 x" has the value "env A=1 x".
    const auto eq = line.find('=');
    if (!inEntry || eq == std::string_view::npos) continue;
    const auto key = trimmedView(line.substr(0, eq), kBlanks);
    if (!desktopKeyValid(key)) continue;
    // Trimming comes before unescaping, so a space written as \s at either end survives.
    // try_emplace keeps the first value of a repeated key.
    values.try_emplace(std::string(key), unescapedDesktopValue(trimmedView(line.substr(eq + 1), kBlanks)));
  }
  return values;
}

std::optional<std::map<std::string, std::string>> desktopEntryValues(const std::filesystem::path& file,
                                                                     const std::vector<std::string>& keys) {
  auto text = readRegularFile(file, kDesktopEntryLimit);
  if (!text) return std::nullopt;
  auto group = desktopEntryGroup(*text);
  std::map<std::string, std::string> values;
  // A key the group lacks is left out of the result, which may be empty; none is returned only
  // when the file could not be read.
  for (const auto& key : keys)
    if (auto it = group.find(key); it != group.end()) values.insert(*it);
  return values;
}

// An unreadable file and a missing key both give none; callers that must tell them apart need
// desktopEntryValues.
std::optional<std::string> desktopEntryValue(const std::filesystem::path& file, const std::string& key) {
  auto values = desktopEntryValues(file, {key});
  if (!values || !values->contains(key)) return std::nullopt;
  return (*values)[key];
}

}  // namespace nimbar
