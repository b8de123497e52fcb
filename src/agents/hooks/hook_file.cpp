/*
 * Merges the application's hook entries into a tool's JSON settings, checks them and takes them
 * out again. The free functions work on JSON values alone and know our entries by the marker in
 * their command; the methods add the file around them. Install and uninstall read the whole
 * document, edit a copy of the hooks object at the container path, put it back and write the file.
 * A failed read ends either one before anything is written. No document is kept between calls, so
 * each check or edit reads the file anew.
 */
#include "agents/hooks/hook_file.h"

#include "agents/hooks/config_file.h"
#include "core/json/json_read.h"
#include "core/files.h"

#include <algorithm>

namespace nimbar {

using Json = nlohmann::json;

namespace {

// The command text of an object: its `command` member when it has one, else
// its `bash` member.
const Json* commandText(const Json& item) {
  if (!item.is_object()) return nullptr;
  // `command` wins even when it is not a string: `bash` is then not looked at, and
  // hasStringCommand() says no.
  if (auto it = item.find("command"); it != item.end()) return &*it;
  if (auto it = item.find("bash"); it != item.end()) return &*it;
  return nullptr;
}

bool containsMarker(const Json* text) {
  return text && text->is_string() &&
         text->get_ref<const std::string&>().find(agentHookMarker) != std::string::npos;
}

bool hasStringCommand(const Json& item) {
  const Json* text = commandText(item);
  return text && text->is_string();
}

// A member of a group's `hooks` list that is ours: only `command` counts there.
bool markedInGroup(const Json& inner) {
  if (!inner.is_object()) return false;
  auto it = inner.find("command");
  return it != inner.end() && containsMarker(&*it);
}

const Json* groupHooks(const Json& item) {
  auto it = item.find("hooks");
  return it != item.end() && it->is_array() ? &*it : nullptr;
}

}  // namespace

// An object with a string command is judged as a flat entry, and a `hooks` list beside it is not
// searched. From groups it returns the inner commands without their group, so complete() can
// compare them with entry() directly.
std::vector<Json> agentHookEntries(const Json* value) {
  std::vector<Json> entries;
  if (!value || !value->is_array()) return entries;
  for (const Json& item : *value) {
    if (!item.is_object()) continue;
    if (hasStringCommand(item)) {
      if (containsMarker(commandText(item))) entries.push_back(item);
    } else if (const Json* inner = groupHooks(item)) {
      for (const Json& hook : *inner)
        if (markedInGroup(hook)) entries.push_back(hook);
    }
  }
  return entries;
}

bool agentHooksContainMarker(const Json* value) { return !agentHookEntries(value).empty(); }

Json agentHooksRemovingMarker(const Json* value) {
  Json kept = Json::array();
  if (!value || !value->is_array()) return kept;
  for (const Json& item : *value) {
    if (!item.is_object()) {
      kept.push_back(item);
    } else if (hasStringCommand(item)) {
      if (!containsMarker(commandText(item))) kept.push_back(item);
    } else if (const Json* inner = groupHooks(item)) {
      Json remaining = Json::array();
      for (const Json& hook : *inner)
        if (!markedInGroup(hook)) remaining.push_back(hook);
      // Equal sizes also cover a group whose list was empty to begin with: it stays, while one
      // emptied by the removal goes. For example, [ours, other] becomes [other], but [ours] drops
      // the whole group.
      if (remaining.size() == inner->size()) {
        kept.push_back(item);  // nothing of ours inside: untouched
      } else if (!remaining.empty()) {
        Json group = item;
        group["hooks"] = std::move(remaining);
        kept.push_back(std::move(group));
      }
    } else {
      kept.push_back(item);
    }
  }
  return kept;
}

Json agentDictionary(const Json& root, const std::vector<std::string>& path) {
  const Json* current = &root;
  // Static, so the pointer stays valid after the loop. Once a step is missing, later keys are
  // looked up in this empty object and the result is {}.
  static const Json emptyObject = Json::object();
  for (const auto& key : path) {
    if (current->is_object()) {
      auto it = current->find(key);
      current = it != current->end() ? &*it : &emptyObject;
    } else {
      current = &emptyObject;
    }
  }
  return current->is_object() ? *current : Json::object();
}

// Rebuilds one level per call and hands the rest of the path to itself. With path a, b and no
// value, {"a":{"b":1},"c":2} first loses b, then a because nothing is left in it, and gives
// {"c":2}. A step that is not an object is replaced by one.
Json agentSetting(const Json& root, const std::vector<std::string>& path,
                  const std::optional<Json>& value) {
  if (path.empty()) return value.value_or(Json::object());
  Json result = root.is_object() ? root : Json::object();
  const auto& key = path.front();
  if (path.size() == 1) {
    if (value) result[key] = *value;
    else result.erase(key);
    return result;
  }
  Json child = result.contains(key) && result[key].is_object() ? result[key] : Json::object();
  Json updated = agentSetting(child, {path.begin() + 1, path.end()}, value);
  if (updated.empty()) result.erase(key);
  else result[key] = std::move(updated);
  return result;
}

std::string agentJsonText(const Json& value) { return dumpStoredJson(value) + "\n"; }

AgentHookResult AgentHookFile::read(Json& root) const {
  // Cleared first, so a caller that goes on after a failure holds {} and not old content.
  root = Json::object();
  std::string text;
  if (auto failure = agentReadConfig(url, text)) return failure;
  if (text.empty()) return std::nullopt;
  Json parsed = agentParseJson(text);
  if (parsed.is_discarded() || !parsed.is_object())
    return agentUnreadable(url, "not a JSON object");
  root = std::move(parsed);
  return std::nullopt;
}

Json AgentHookFile::hooks() const {
  Json root;
  if (read(root)) return Json::object();
  return agentDictionary(root, container);
}

AgentHookResult AgentHookFile::unreadable() const {
  Json root;
  return read(root);
}

bool AgentHookFile::connected() const {
  const Json all = hooks();
  return std::any_of(all.begin(), all.end(),
                     [](const Json& list) { return agentHooksContainMarker(&list); });
}

// An event passes when it has at least one marked entry and none that differs, so a stale
// duplicate beside a current entry gives false. The group's matcher is not compared.
bool AgentHookFile::complete() const {
  const Json all = hooks();
  for (const auto& event : events) {
    auto it = all.find(event.name);
    const auto entries = agentHookEntries(it != all.end() ? &*it : nullptr);
    if (entries.empty()) return false;
    const Json expected = entry(event.name);
    for (const auto& found : entries)
      if (found != expected) return false;
  }
  return true;
}

// Install writes this object and complete() compares with it, so changing a member here makes
// complete() false for files written earlier, until install runs again.
Json AgentHookFile::entry(const std::string& event) const {
  const int seconds = agentHookTimeout(source, event);
  const std::string command = agentHookCommand(source);
  switch (format) {
    case Format::groups:
      return {{"type", "command"}, {"command", command}, {"timeout", seconds}};
    case Format::groupsMilliseconds:
      return {{"type", "command"}, {"command", command}, {"timeout", seconds * 1000}};
    case Format::cursor:
      // Wrapped like every other entry, so a missing script never fails
      // Cursor's hooks.
      return {{"command", command}};
    case Format::zcode:
      return {{"type", "command"}, {"command", command}, {"timeoutMs", seconds * 1000}};
    case Format::copilot:
      return {{"type", "command"}, {"bash", command}, {"timeoutSec", seconds}};
    case Format::antigravity:
      return {{"type", "command"},
              {"command", agentHookCommand(source, event)},
              {"timeout", seconds}};
  }
  return Json::object();
}

bool AgentHookFile::grouped(const std::string& event) const {
  switch (format) {
    case Format::cursor:
    case Format::copilot:
      return false;
    case Format::antigravity:
      return event == "PreToolUse" || event == "PostToolUse";
    default:
      return true;
  }
}

Json AgentHookFile::item(const AgentHookEvent& event) const {
  if (!grouped(event.name)) return entry(event.name);
  Json group = {{"hooks", Json::array({entry(event.name)})}};
  if (event.matcher) group["matcher"] = *event.matcher;
  return group;
}

AgentHookResult AgentHookFile::install() const {
  Json root;
  if (auto failure = read(root)) return failure;
  Json all = agentDictionary(root, container);
  for (const auto& event : events) {
    Json existing = Json::array();
    if (auto it = all.find(event.name); it != all.end() && it->is_array()) existing = *it;
    // Drops all earlier copies of ours, so running install again still leaves one entry per event.
    Json kept = agentHooksRemovingMarker(&existing);
    // The new item takes the place of the first item that held ours.
    size_t position = kept.size();
    // With [A, ours, B], kept is [A, B] and the first holder is at 1. One item before it survives,
    // so the new item goes in at 1: [A, new, B]. If no item held ours, it goes at the end.
    for (size_t i = 0; i < existing.size(); ++i) {
      const Json one = Json::array({existing[i]});
      if (agentHooksContainMarker(&one)) {
        const Json before(existing.begin(), existing.begin() + static_cast<std::ptrdiff_t>(i));
        position = agentHooksRemovingMarker(&before).size();
        break;
      }
    }
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(position), item(event));
    all[event.name] = std::move(kept);
  }
  root = agentSetting(root, container, all);
  // A member the user already has keeps its value, whatever the default says.
  for (const auto& [key, value] : defaults.items())
    if (!root.contains(key)) root[key] = value;
  return write(root);
}

AgentHookResult AgentHookFile::uninstall() const {
  Json root;
  if (auto failure = read(root)) return failure;
  Json all = agentDictionary(root, container);
  const bool ours = std::any_of(all.begin(), all.end(),
                                [](const Json& list) { return agentHooksContainMarker(&list); });
  if (!ours) return std::nullopt;
  Json remaining = Json::object();
  // Goes through every event in the file, not just those in `events`, so entries under an event
  // that is no longer listed go too.
  for (const auto& [event, list] : all.items()) {
    if (!list.is_array()) {
      remaining[event] = list;  // not a hook list: not ours to judge
      continue;
    }
    Json kept = agentHooksRemovingMarker(&list);
    if (!kept.empty()) remaining[event] = std::move(kept);
  }
  // With no events left, the hooks object itself goes, together with any parents this empties.
  root = agentSetting(root, container,
                      remaining.empty() ? std::nullopt : std::optional<Json>(remaining));
  return writeRestoringBackup(root);
}

AgentHookResult AgentHookFile::write(const Json& root) const {
  return agentWriteConfig(url, agentJsonText(root), true);
}

// When removing our entries gives back exactly the document the backup
// holds, the backup's own bytes are written, so the user's formatting and key
// order come back too.
AgentHookResult AgentHookFile::writeRestoringBackup(const Json& root) const {
  const auto stored = readStoredFile(agentBackupPath(url));
  if (const auto* backup = stored.state == StoredFile::State::read ? &stored.text : nullptr) {
    const Json original = backup->empty() ? Json::object() : agentParseJson(*backup);
    // Compares parsed values, so spacing and key order make no difference. A setting changed since
    // the backup makes the two differ, and the current document is written instead.
    if (!original.is_discarded() && original == root) return agentWriteConfig(url, *backup, true);
  }
  return write(root);
}

}  // namespace nimbar
