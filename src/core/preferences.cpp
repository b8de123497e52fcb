/*
 * Turns the preference table into a list of field descriptors and runs encoding, strict decoding,
 * validation and repair as loops over it. Each descriptor joins a JSON name, a member pointer and
 * a rule, so one generic lambda serves all the fields of a kind. Decoding checks presence and type
 * but not the rules: a decoded record still has to go through nimbarPreferencesValid, which
 * reports a breach, or nimbarPreferencesWithinRules, which puts defaults back.
 */
#include "core/preferences.h"

#include "core/hotkey.h"
#include "core/json/json_read.h"
#include "core/preferences_storage.h"
#include "core/text_count.h"

#include <algorithm>
#include <functional>
#include <regex>
#include <vector>

namespace nimbar {

namespace {

// The rules a validated edit applies to one field.
namespace rules {

auto any() {
  return [](const auto&) { return true; };
}

// The fold tests the value against each argument with ==, so oneOf(5, 15, 25, 45) accepts 25 and
// refuses 20; text fields compare by content.
auto oneOf(auto... allowed) {
  return [=](const auto& value) { return ((value == allowed) || ...); };
}

// Both ends included.
auto range(double low, double high) {
  // NaN fails both comparisons and is therefore refused.
  return [=](const auto& value) { return value >= low && value <= high; };
}

auto maxChars(qsizetype limit) {
  return [=](const std::string& text) { return graphemeCount(text) <= limit; };
}

// HH:mm on a 24-hour clock, ASCII digits, nothing before or after.
auto clockTime() {
  return [](const std::string& text) {
    // Hours need two digits: "09:30" and "23:59" match, "9:30" and "24:00" do not.
    static const std::regex pattern("([01][0-9]|2[0-3]):[0-5][0-9]");
    return std::regex_match(text, pattern);
  };
}

auto codexHistoryHome() {
  return [](const std::string& text) { return agentValidCodexHistoryHome(text); };
}

auto barkAddress() {
  return [](const std::string& text) {
    if (graphemeCount(text) > 300) return false;
    // The empty default has to pass, or repair would put back a value that validation refuses.
    return text.empty() || text.starts_with("https://") || text.starts_with("http://");
  };
}

// The list is later handed to ssh one entry at a time, so no entry may look
// like an option or carry white space or control characters. Entries are
// separated by commas; blanks around an entry are allowed.
bool sshHostEntryAllowed(const QString& entry) {
  if (entry.startsWith('-')) return false;
  return std::none_of(entry.begin(), entry.end(),
                      [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; });
}

auto sshHosts() {
  return [](const std::string& text) {
    if (graphemeCount(text) > 500) return false;
    // "a,,b" yields two entries, and a list without entries passes because all_of holds for an
    // empty range.
    const auto entries = QString::fromStdString(text).split(',', Qt::SkipEmptyParts);
    return std::all_of(entries.begin(), entries.end(), [](const QString& entry) {
      QString trimmed = entry;
      while (!trimmed.isEmpty() && (trimmed.front() == ' ' || trimmed.front() == '\t'))
        trimmed.remove(0, 1);
      while (!trimmed.isEmpty() && (trimmed.back() == ' ' || trimmed.back() == '\t'))
        trimmed.chop(1);
      // The ends are trimmed by now, so a dash behind leading blanks is still caught, and a blank
      // left inside is refused: "a, b" passes as two entries, "a b" fails.
      return sshHostEntryAllowed(trimmed);
    });
  };
}

}  // namespace rules

template <class T>
struct Field {
  const char* name;
  // Points at a member of the type, not of one record, so the shared table works on whichever
  // record is passed in.
  T NimbarPreferences::*member;
  std::function<bool(const T&)> allowed;
};

using AnyField = std::variant<Field<bool>, Field<int64_t>, Field<double>, Field<std::string>>;

const std::vector<AnyField>& fields() {
  using namespace rules;
  static const std::vector<AnyField> table{
#define NIMBAR_PREFERENCE_ROW(type, name, value, ...) \
  Field<NimbarPreferences::type>{#name, &NimbarPreferences::name, __VA_ARGS__},
      NIMBAR_PREFERENCE_FIELDS(NIMBAR_PREFERENCE_ROW)
#undef NIMBAR_PREFERENCE_ROW
  };
  return table;
}

// Rules that span several fields.
bool recordRulesHold(const NimbarPreferences& p) {
  if (!p.showAgents && !p.showCoffee && !p.showGit) return false;
  return nimbarHotKeyValid(p.globalKeyCode, p.globalKeyModifiers);
}

// The unnamed pointer is never read; its type picks the overload, so an int64_t field goes to
// jsonInteger and a double field to jsonNumber.
std::optional<bool> readField(const nlohmann::json& v, bool*) { return jsonFlag(v); }
std::optional<int64_t> readField(const nlohmann::json& v, int64_t*) { return jsonInteger(v); }
std::optional<double> readField(const nlohmann::json& v, double*) { return jsonNumber(v); }
std::optional<std::string> readField(const nlohmann::json& v, std::string*) { return jsonText(v); }

}  // namespace

nlohmann::json encodeNimbarPreferences(const NimbarPreferences& prefs) {
  auto out = nlohmann::json::object();
  for (const auto& field : fields())
    std::visit([&](const auto& f) { out[f.name] = prefs.*f.member; }, field);
  return out;
}

std::variant<NimbarPreferences, NimbarPreferenceDecodingError> decodeNimbarPreferencesStrict(
    const nlohmann::json& object) {
  if (!object.is_object()) return NimbarPreferenceDecodingError{""};
  NimbarPreferences prefs;
  for (const auto& field : fields()) {
    bool ok = std::visit(
        [&](const auto& f) {
          auto it = object.find(f.name);
          // A missing key fails the decoding instead of leaving the default in place.
          if (it == object.end()) return false;
          auto value = readField(*it, &(prefs.*f.member));
          if (!value) return false;
          prefs.*f.member = std::move(*value);
          return true;
        },
        field);
    // The first failing field in table order is the one named, and the partly filled record is
    // dropped.
    if (!ok) return NimbarPreferenceDecodingError{std::visit([](const auto& f) { return std::string(f.name); }, field)};
  }
  return prefs;
}

bool nimbarPreferencesValid(const NimbarPreferences& prefs) {
  for (const auto& field : fields()) {
    bool ok = std::visit([&](const auto& f) { return f.allowed(prefs.*f.member); }, field);
    if (!ok) return false;
  }
  // Comes after the single fields, since these rules judge combinations of values that may each be
  // allowed alone.
  return recordRulesHold(prefs);
}

NimbarPreferences nimbarPreferencesWithinRules(NimbarPreferences prefs) {
  const NimbarPreferences defaults;
  for (const auto& field : fields())
    std::visit(
        [&](const auto& f) {
          // A delay of 3 breaks range(0.05, 1) and goes back to 0.15, while a valid width beside
          // it is kept.
          if (!f.allowed(prefs.*f.member)) prefs.*f.member = defaults.*f.member;
        },
        field);
  // This and the next check mirror recordRulesHold; a rule added there needs its own repair here,
  // or the result could still fail validation.
  if (!prefs.showAgents && !prefs.showCoffee && !prefs.showGit) {
    prefs.showAgents = defaults.showAgents;
    prefs.showCoffee = defaults.showCoffee;
    prefs.showGit = defaults.showGit;
  }
  // Code and modifiers are judged as a pair, so both go back together; replacing one could leave a
  // combination nobody chose.
  if (!nimbarHotKeyValid(prefs.globalKeyCode, prefs.globalKeyModifiers)) {
    prefs.globalKeyCode = defaults.globalKeyCode;
    prefs.globalKeyModifiers = defaults.globalKeyModifiers;
  }
  return prefs;
}

bool agentValidCodexHistoryHome(const std::string& value) {
  if (value.empty()) return true;
  // A std::string can hold a zero byte, at which a C file call would end the path early.
  if (graphemeCount(value) > 4096 || value.find('\0') != std::string::npos) return false;
  // Relative paths and the "~name" form are refused; "~/x" and "/x" pass.
  return value == "~" || value.starts_with("/") || value.starts_with("~/");
}

}  // namespace nimbar
