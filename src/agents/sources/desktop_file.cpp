/*
 * Looks up an application's desktop file and turns its Exec line into an argument vector that
 * opens an address. The lookup feeds the parser: the line is first split into words and field
 * codes are expanded afterwards, word by word, so an address with spaces or quotes stays a single
 * argument.
 */
#include "agents/sources/desktop_file.h"

#include "core/files.h"
#include "core/xdg.h"

#include <cstdlib>

namespace nimbar {

namespace {

// The user's own folder comes first, so an entry there hides one of the same name in the system
// folders.
std::vector<std::filesystem::path> dataFolders() {
  std::vector<std::filesystem::path> folders{xdgDataHome(userHome())};
  for (auto& folder : xdgDataDirs()) folders.push_back(std::move(folder));
  return folders;
}

// Splits an Exec value into words: double quotes group, a backslash inside
// them escapes the next character.
std::vector<std::string> execWords(const std::string& exec) {
  std::vector<std::string> words;
  std::string word;
  // `any` records that the word had quotes, so that "" still yields an empty argument instead of
  // vanishing.
  bool quoted = false, any = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted && c == '\\' && i + 1 < exec.size()) {
      word += exec[++i];
    } else if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (any || !word.empty()) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
    }
  }
  if (any || !word.empty()) words.push_back(word);
  return words;
}

// One word with its field codes expanded; `used` is set when the address went in.
std::optional<std::string> expand(const std::string& word, const std::string& url, bool& used) {
  // Only a word that is nothing but the code takes the address.
  if (word == "%u" || word == "%U" || word == "%f" || word == "%F") {
    used = true;
    return url;
  }
  if (word == "%i" || word == "%c" || word == "%k") return std::nullopt;
  std::string out;
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%' || i + 1 == word.size()) {
      out += word[i];
    } else if (word[++i] == '%') {
      // A code within a longer word is dropped together with its letter, while "%%" gives one
      // percent sign: "a%%b%c" becomes "a%b". A lone "%" at the end is kept.
      out += '%';
    }
  }
  return out;
}

}  // namespace

std::optional<std::filesystem::path> desktopFileFor(const std::string& bundle) {
  // A '/' would let the name point outside the "applications" folder.
  if (bundle.empty() || bundle.find('/') != std::string::npos) return std::nullopt;
  const std::string name = bundle.ends_with(".desktop") ? bundle : bundle + ".desktop";
  for (const auto& folder : dataFolders()) {
    const auto path = folder / "applications" / name;
    if (pathPresence(path) == PathPresence::present) return path;
  }
  return std::nullopt;
}

std::vector<std::string> desktopFileCommand(const std::string& bundle, const std::string& url) {
  const auto file = desktopFileFor(bundle);
  const auto stored = file ? readStoredFile(*file, kDesktopEntryLimit) : StoredFile{};
  if (stored.state != StoredFile::State::read) return {};
  const auto entry = desktopEntryGroup(stored.text);
  const auto exec = entry.find("Exec");
  if (exec == entry.end()) return {};
  std::vector<std::string> argv;
  bool used = false;
  for (const auto& word : execWords(exec->second))
    if (auto expanded = expand(word, url, used)) argv.push_back(std::move(*expanded));
  if (argv.empty()) return {};
  if (!used) argv.push_back(url);
  return argv;
}

}  // namespace nimbar
