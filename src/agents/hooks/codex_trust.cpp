/*
 * Judges from text on disk whether the trust Codex gave our hooks still holds. markCodexTrusted
 * saves the hashes it is given beside a signature of our hook entries; codexTrustPending later
 * rebuilds that signature from the hooks file and, if it still matches, looks up our hooks'
 * present keys in config.toml and compares the hashes found there with the saved ones. The parsers
 * keep no state, and the AgentHooks methods read the files anew on each call, so an answer holds
 * for the moment of the call.
 */
#include "agents/hooks/codex_trust.h"

#include "agents/hooks/agent_hooks.h"
#include "agents/hooks/config_file.h"
#include "core/files.h"
#include "core/log.h"

#include <cctype>

namespace nimbar {

using Json = nlohmann::json;

namespace {

// The first "..." of the text: what lies between its first two quotes.
std::optional<std::string> firstQuoted(std::string_view text) {
  const auto open = text.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  const auto close = text.find('"', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(open + 1, close - open - 1));
}

// Works on a plain line and on an inline table alike. The search for quotes starts at the equals
// sign, so in "k" = { trusted_hash = "h" } the result is h and not the quoted key before it.
std::optional<std::string> trustedHashOf(std::string_view line) {
  auto at = line.find("trusted_hash");
  if (at == std::string_view::npos) return std::nullopt;
  at += std::string_view("trusted_hash").size();
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (at >= line.size() || line[at] != '=') return std::nullopt;
  return firstQuoted(line.substr(at));
}

std::string_view trimLeading(std::string_view line) {
  const auto first = line.find_first_not_of(" \t");
  return first == std::string_view::npos ? std::string_view{} : line.substr(first);
}

// A missing or malformed hooks file reads as an empty object, so callers see no hooks rather than
// an error.
Json codexHooksObject(const AgentHookFile& file) {
  const Json root = agentParseJson(agentReadTextOrEmpty(file.url));
  return root.is_object() ? agentDictionary(root, file.container) : Json::object();
}

}  // namespace

std::string codexHookEventKey(std::string_view event) {
  std::string key;
  for (char c : event) {
    // The key.empty() test keeps a leading capital from producing a leading underscore. The casts
    // matter because isupper and tolower are undefined for negative char values.
    if (std::isupper(static_cast<unsigned char>(c)) && !key.empty()) key += '_';
    key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return key;
}

// Counts from the end because the path in front may itself hold colons: "/a:b/hooks.json:stop:0:1"
// splits into five parts, and the part at index 5 - 3 = 2 is "stop".
std::string codexHookKeyEvent(std::string_view key) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t at = key.find(':'); at != std::string_view::npos; at = key.find(':', start)) {
    parts.push_back(key.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(key.substr(start));
  return parts.size() < 4 ? std::string() : std::string(parts[parts.size() - 3]);
}

std::string agentRealPath(const std::filesystem::path& path) {
  std::error_code ec;
  auto real = std::filesystem::canonical(path, ec);
  return ec ? path.string() : real.string();
}

CodexHashes codexTrustedHashes(std::string_view text) {
  CodexHashes hashes;
  std::optional<std::string> current;
  bool inState = false;
  size_t start = 0;
  // On the last line end is text.size(), so start becomes size + 1 and the loop stops. A last line
  // without a newline is therefore still read.
  while (start <= text.size()) {
    const auto end = std::min(text.find('\n', start), text.size());
    const auto line = trimLeading(text.substr(start, end - start));
    start = end + 1;
    // Any line opening with a bracket ends the section before it. A per-hook table sets current
    // and clears inState; an unrelated table clears both, so its lines add nothing.
    if (line.starts_with("[")) {
      inState = line.starts_with("[hooks.state]");
      current = line.starts_with("[hooks.state.\"") ? firstQuoted(line) : std::nullopt;
      continue;
    }
    if (current)
      if (auto hash = trustedHashOf(line)) {
        hashes[*current] = *hash;
        continue;
      }
    // The inline form: inside [hooks.state], the line "k" = { trusted_hash = "h" } stores h under
    // k.
    if (inState && line.starts_with("\""))
      if (auto key = firstQuoted(line))
        if (auto hash = trustedHashOf(line)) hashes[*key] = *hash;
  }
  return hashes;
}

CodexHashes codexTrustedHookHashes(const std::vector<Json>& hooks) {
  CodexHashes hashes;
  for (const auto& hook : hooks) {
    // The object test must come first, since value() throws on other JSON types. A hook without a
    // trustStatus compares as null and is skipped.
    if (!hook.is_object() || hook.value("trustStatus", Json()) != "trusted") continue;
    auto key = hook.find("key");
    auto hash = hook.find("currentHash");
    if (key != hook.end() && key->is_string() && hash != hook.end() && hash->is_string())
      hashes[key->get<std::string>()] = hash->get<std::string>();
  }
  return hashes;
}

std::optional<CodexTrustRecord> codexParseTrustRecord(std::string_view text) {
  const Json root = agentParseJson(text);
  if (!root.is_object()) return std::nullopt;
  auto signature = root.find("signature");
  auto hashes = root.find("hashes");
  if (signature == root.end() || !signature->is_string() || hashes == root.end() || !hashes->is_object())
    return std::nullopt;
  CodexTrustRecord record{signature->get<std::string>(), {}};
  for (const auto& [key, value] : hashes->items()) {
    // One hash that is not a string rejects the whole record, which codexTrustPending then treats
    // like having no record.
    if (!value.is_string()) return std::nullopt;
    record.hashes[key] = value.get<std::string>();
  }
  return record;
}

// Goes by the order of codexHookEvents, not that of the file, and gives an event the file lacks
// its own place too. Signatures are compared as text, so a change to this layout makes existing
// records mismatch and trust pending again.
std::string AgentHooks::codexSignature() const {
  const auto file = codex();
  const Json hooks = codexHooksObject(file);
  Json signature = Json::array();
  for (const auto& event : codexHookEvents()) {
    auto it = hooks.find(event.name);
    Json entries = Json::array();
    for (auto& entry : agentHookEntries(it != hooks.end() ? &*it : nullptr)) entries.push_back(std::move(entry));
    signature.push_back({{event.name, std::move(entries)}});
  }
  return signature.dump();
}

// The indexes i and j count all groups and hooks in the file, other people's included, because a
// key names a position. Our hook at place 0 of the second PreToolUse group ends in
// ":pre_tool_use:1:0"; skipped elements must therefore still advance the counters.
std::vector<CodexHookKey> AgentHooks::codexHookKeys() const {
  const auto file = codex();
  const std::string real = agentRealPath(file.url);
  const Json hooks = codexHooksObject(file);
  std::vector<CodexHookKey> keys;
  for (const auto& event : codexHookEvents()) {
    const std::string eventKey = codexHookEventKey(event.name);
    auto groups = hooks.find(event.name);
    if (groups == hooks.end() || !groups->is_array()) continue;
    for (size_t i = 0; i < groups->size(); ++i) {
      const Json& group = (*groups)[i];
      if (!group.is_object() || !group.contains("hooks") || !group["hooks"].is_array()) continue;
      const Json& list = group["hooks"];
      for (size_t j = 0; j < list.size(); ++j) {
        if (!list[j].is_object()) continue;
        const Json command = list[j].value("command", Json());
        if (command.is_string() && command.get<std::string>().find(agentHookMarker) != std::string::npos)
          keys.push_back({real + ":" + eventKey + ":" + std::to_string(i) + ":" + std::to_string(j), eventKey});
      }
    }
  }
  return keys;
}

std::optional<CodexTrustRecord> AgentHooks::codexTrustRecord() const {
  return codexParseTrustRecord(agentReadTextOrEmpty(codexTrustedURL()));
}

// Tests just that a record exists, whatever it holds; a path whose presence cannot be determined
// counts as no record.
bool AgentHooks::codexTrustLapsed() const { return pathPresence(codexTrustedURL()) == PathPresence::present; }

bool AgentHooks::codexTrustPending() const {
  if (!codexInstalled() || !codex().connected()) return false;
  const auto record = codexTrustRecord();
  // Without a record, or with changed entries, the answer is settled before config.toml is read.
  if (!record || record->signature != codexSignature()) return true;
  std::map<std::string, std::set<std::string>> byEvent;
  // Hashes are grouped by event and not by full key, so a hook that moved from ":stop:0:0" to
  // ":stop:1:0" is looked up under its new key but may match any hash recorded for stop.
  for (const auto& [key, hash] : record->hashes) byEvent[codexHookKeyEvent(key)].insert(hash);
  const auto trusted = codexTrustedHashes(agentReadTextOrEmpty(codexHome() / "config.toml"));
  for (const auto& [key, event] : codexHookKeys()) {
    auto group = byEvent.find(event);
    // An event the record has no hashes for is not checked; a record with no hashes at all rests
    // on the signature alone.
    if (byEvent.empty() || group == byEvent.end()) continue;
    auto hash = trusted.find(key);
    if (hash == trusted.end() || !group->second.count(hash->second)) return true;
  }
  return false;
}

// The signature is taken from the hooks file as it is now, so call this while the file still holds
// the entries the hashes belong to. A failed write is logged and the caller is not told.
void AgentHooks::markCodexTrusted(const CodexHashes& hashes) const {
  Json record = {{"hashes", hashes}, {"signature", codexSignature()}};
  if (!writeFileAtomically(codexTrustedURL(), record.dump(), 0600))
    logLine(logHooks(), "cannot write " + codexTrustedURL().string());
}

// Accepts both shapes of an entry: a command directly on it, and commands nested in its "hooks"
// array. The set merges a command shared by several events.
std::set<std::string> AgentHooks::codexCommands() const {
  std::set<std::string> commands;
  const auto file = codex();
  for (const auto& event : codexHookEvents()) {
    const Json entry = file.entry(event.name);
    for (const Json* hook : {&entry}) {
      if (hook->contains("command") && (*hook)["command"].is_string()) commands.insert((*hook)["command"]);
      if (hook->contains("hooks") && (*hook)["hooks"].is_array())
        for (const auto& inner : (*hook)["hooks"])
          if (inner.contains("command") && inner["command"].is_string()) commands.insert(inner["command"]);
    }
  }
  return commands;
}

}  // namespace nimbar
