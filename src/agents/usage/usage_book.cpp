/*
 * Books agent costs by calendar day and moves the ledger to and from its JSON file. Each session
 * reports a running total, so addCost keeps the last one in lastCost and adds only the difference
 * to a day; trim bounds both maps. Saving builds JSON from the entry up to the root. Loading goes
 * the other way through strict readers that return none for a malformed value, and
 * agentDecodeUsageBook drops that value and marks the result damaged. loadAgentUsageBook acts on
 * that mark, and when it returns none the caller must not save.
 */
#include "agents/usage/usage_book.h"

#include "core/files.h"
#include "core/json/json_read.h"
#include "core/log.h"
#include "core/paths.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <ctime>
#include <set>

#include <sys/stat.h>

namespace nimbar {

namespace {

using nlohmann::json;

constexpr size_t lastCostLimit = 400;
constexpr size_t lastCostKept = 200;
constexpr int keptDays = 35;

// `now` moved by `days` calendar days in the local zone.
AgentDate movedByDays(AgentDate now, int days) {
  // localtime_r need not reread the zone settings by itself, so tzset comes first to pick up a
  // changed zone.
  tzset();
  const auto t = static_cast<time_t>(std::floor(now));
  std::tm parts{};
  if (!localtime_r(&t, &parts)) return now;
  // mktime normalizes a day outside the month: 3 March moved by -5 gives day -2, which becomes 26
  // February in a common year.
  parts.tm_mday += days;
  // With -1, mktime works out daylight saving for the target date; keeping the flag of `now` could
  // shift the result by an hour, and near midnight into another day.
  parts.tm_isdst = -1;
  const time_t moved = mktime(&parts);
  if (moved == static_cast<time_t>(-1)) return now;
  return static_cast<double>(moved) + (now - std::floor(now));
}

json entryJson(const AgentDayEntry& entry) {
  // In memory dates count from 1970 and in the file from 2001, so `started` must pass through
  // agentJsonDate here and agentDateFromJson on reading.
  json out = {{"title", entry.title}, {"seconds", entry.seconds}, {"started", agentJsonDate(entry.started)}};
  if (entry.lastMessage) out["lastMessage"] = *entry.lastMessage;
  if (entry.taskId) out["taskId"] = *entry.taskId;
  return out;
}

json dayJson(const AgentDayStats& day) {
  json out = {{"cost", day.cost}, {"seconds", day.seconds}, {"sessions", day.sessions},
              {"summarized", day.summarized}};
  // No entries and an empty map stay distinct: the first writes no member, the second writes {},
  // and dayFromJson restores each as it was.
  if (day.entries) {
    json entries = json::object();
    for (const auto& [id, entry] : *day.entries) entries[id] = entryJson(entry);
    out["entries"] = std::move(entries);
  }
  return out;
}

std::optional<double> numberMember(const json& object, const char* key) {
  const json* value = jsonMember(object, key);
  return value ? jsonNumber(*value) : std::nullopt;
}

// An optional text member: absent or null is none; another type fails.
bool optionalText(const json& object, const char* key, std::optional<std::string>& out) {
  const json* value = jsonMember(object, key);
  if (!value || value->is_null()) return true;
  out = jsonText(*value);
  return out.has_value();
}

// Title, seconds and started are required; the two optional texts may be absent but not of a wrong
// type. Any breach rejects the entry, and with it the day that holds it.
std::optional<AgentDayEntry> entryFromJson(const json& value) {
  const auto title = jsonMemberText(value, "title");
  const auto seconds = numberMember(value, "seconds");
  const auto started = numberMember(value, "started");
  if (!title || !seconds || !started) return std::nullopt;
  AgentDayEntry entry{*title, *seconds, agentDateFromJson(*started), std::nullopt, std::nullopt};
  if (!optionalText(value, "lastMessage", entry.lastMessage) || !optionalText(value, "taskId", entry.taskId))
    return std::nullopt;
  return entry;
}

std::optional<std::vector<std::string>> textList(const json* value) {
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& item : *value) {
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::optional<AgentDayStats> dayFromJson(const json& value) {
  const auto cost = numberMember(value, "cost");
  const auto seconds = numberMember(value, "seconds");
  auto sessions = textList(jsonMember(value, "sessions"));
  const json* summarized = jsonMember(value, "summarized");
  const auto flag = summarized ? jsonFlag(*summarized) : std::nullopt;
  // A day is taken whole or not at all: one missing or mistyped member loses the day, so a partly
  // read day never enters the book.
  if (!cost || !seconds || !sessions || !flag) return std::nullopt;
  AgentDayStats day{*cost, *seconds, std::move(*sessions), *flag, std::nullopt};
  const json* entries = jsonMember(value, "entries");
  if (!entries || entries->is_null()) return day;
  if (!entries->is_object()) return std::nullopt;
  day.entries.emplace();
  for (const auto& [id, item] : entries->items()) {
    auto entry = entryFromJson(item);
    if (!entry) return std::nullopt;
    day.entries->emplace(id, std::move(*entry));
  }
  return day;
}

// Reads the members of one map of the book; a bad member is dropped.
template <typename Read>
bool readMembers(const json& root, const char* key, Read read) {
  const json* object = jsonMember(root, key);
  if (!object || !object->is_object()) return false;
  bool whole = true;
  // The read must stand left of &&. With the operands swapped, the first bad member would
  // short-circuit the rest, and good members after it would be lost.
  for (const auto& [name, value] : object->items()) whole = read(name, value) && whole;
  return whole;
}

}  // namespace

std::string AgentUsageBook::key(AgentDate date) { return nimbarDateKey(date); }

// Totals of 2.0, 5.0, 1.0 and 1.5 for one session book 0, 3.0, 0 and 0.5. The baseline is replaced
// before the increment is tested, so a lower total still takes effect for the next call.
void AgentUsageBook::addCost(const std::string& session, double total, const std::string& day) {
  const auto found = lastCost.find(session);
  const double previous = found != lastCost.end() ? found->second : total;
  lastCost[session] = total;
  const double increment = total - previous;
  // The negated test also stops a NaN, and returning here keeps days[day] from creating an empty
  // day.
  if (!(increment > 0)) return;
  days[day].cost += increment;
}

void AgentUsageBook::addCost(const std::string& session, double total) {
  addCost(session, total, key(static_cast<double>(std::time(nullptr))));
}

// Days are kept by matching key, not by age in seconds, so days of 23 or 25 hours are neither
// skipped nor counted twice, and a key later than today is removed as well.
void AgentUsageBook::trim(AgentDate now) {
  std::set<std::string> kept;
  for (int n = 0; n > -keptDays; --n) kept.insert(key(movedByDays(now, n)));
  std::erase_if(days, [&](const auto& item) { return !kept.contains(item.first); });
  if (lastCost.size() <= lastCostLimit) return;
  auto first = lastCost.begin();
  // The map is sorted by session id, so the 200 that stay are the last in id order: with 401
  // entries the first 201 go. A dropped session that reports again starts from a new baseline and
  // books nothing that time.
  std::advance(first, lastCost.size() - lastCostKept);
  lastCost = std::map<std::string, double>(first, lastCost.end());
}

std::filesystem::path agentUsageBookURL(const std::filesystem::path& home) {
  return hooksHome(home) / "usage-days.json";
}

std::string agentUsageBookJson(const AgentUsageBook& book) {
  json days = json::object();
  for (const auto& [key, day] : book.days) days[key] = dayJson(day);
  json lastCost = json::object();
  for (const auto& [id, cost] : book.lastCost) lastCost[id] = cost;
  json root = {{"days", std::move(days)}, {"lastCost", std::move(lastCost)}};
  if (book.claude) root["claude"] = agentQuotaJson(*book.claude);
  // The replace handler substitutes invalid UTF-8 in titles or messages; the default handler would
  // throw and the book would not be written.
  return root.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Both maps must be present as objects, so a bare {} counts as damaged, while an absent or null
// quota does not.
AgentUsageBookRead agentDecodeUsageBook(std::string_view text) {
  AgentUsageBookRead read;
  const auto root = parseJson(text);
  if (!root || !root->is_object()) {
    read.damaged = true;
    return read;
  }
  auto& book = read.book;
  const bool daysWhole = readMembers(*root, "days", [&](const std::string& key, const json& value) {
    auto day = dayFromJson(value);
    if (day) book.days.emplace(key, std::move(*day));
    return day.has_value();
  });
  const bool costsWhole = readMembers(*root, "lastCost", [&](const std::string& id, const json& value) {
    const auto cost = jsonNumber(value);
    if (cost) book.lastCost.emplace(id, *cost);
    return cost.has_value();
  });
  bool claudeWhole = true;
  if (const json* claude = jsonMember(*root, "claude"); claude && !claude->is_null()) {
    book.claude = agentQuotaFromJson(*claude);
    claudeWhole = book.claude.has_value();
  }
  read.damaged = !daysWhole || !costsWhole || !claudeWhole;
  return read;
}

std::optional<AgentUsageBook> loadAgentUsageBook(const std::filesystem::path& file) {
  constexpr std::uint64_t limit = 16ull << 20;
  const auto stored = readStoredFile(file, limit);
  if (stored.state == StoredFile::State::missing) return AgentUsageBook{};
  // The file itself may be intact, so it is neither moved nor replaced by an empty book.
  if (stored.state == StoredFile::State::transient) {
    logOnce(logGeneral(), "usage book later|" + file.string(),
            "usage book " + file.string() + " cannot be opened for now (out of descriptors or memory); read again later");
    return std::nullopt;
  }
  const bool readable = stored.state == StoredFile::State::read;
  // An unreadable file becomes an empty book already marked damaged, so it follows the same path
  // as a partly readable one.
  auto read = readable ? agentDecodeUsageBook(stored.text) : AgentUsageBookRead{{}, true};
  if (!read.damaged) return std::move(read.book);
  const std::string what = "usage book " + file.string() +
                           (readable ? " partly unreadable, kept the readable days"
                                     : " cannot be read (not a regular file, no permission or too large)");
  // The good days are handed out only once the old file has moved away; otherwise the next save
  // would overwrite the only copy of the dropped data.
  if (const auto aside = setFileAside(file, ".bad")) {
    logLine(what + "; the file was set aside as " + aside->string() + " and a new book started");
    return std::move(read.book);
  }
  logOnce(logGeneral(), "usage book stays|" + file.string(), what + "; it cannot be set aside, so usage is not saved over it");
  return std::nullopt;
}

void saveAgentUsageBook(const AgentUsageBook& book, const std::filesystem::path& file) {
  // The folder must exist before the write, and && skips the write if it cannot be made. Failure
  // of either is logged and not reported to the caller.
  if (createPrivateFolders(file.parent_path()) && writeFileAtomically(file, agentUsageBookJson(book), 0600))
    ::chmod(file.c_str(), 0600);
  else
    logLine("cannot save the usage book " + file.string());
}

}  // namespace nimbar
