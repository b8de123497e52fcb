#pragma once

#include "agents/usage/quota.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// One session's line in a day.
struct AgentDayEntry {
  std::string title;
  double seconds = 0;
  AgentDate started = 0;
  std::optional<std::string> lastMessage;
  std::optional<std::string> taskId;

  bool operator==(const AgentDayEntry&) const = default;
};

// One calendar day of the book.
struct AgentDayStats {
  double cost = 0;     // US dollars
  double seconds = 0;  // agent working seconds
  std::vector<std::string> sessions;  // in order of first booking, each once
  bool summarized = false;
  std::optional<std::map<std::string, AgentDayEntry>> entries;

  bool operator==(const AgentDayStats&) const = default;
};

// The ledger of agent usage by day (main thread only).
struct AgentUsageBook {
  std::map<std::string, AgentDayStats> days;
  std::map<std::string, double> lastCost;  // last cumulative cost per session
  std::optional<AgentQuota> claude;        // the newest Claude quota

  // The day key of a moment (nimbarDateKey).
  static std::string key(AgentDate date);

  // Books the growth of a session's cumulative cost on `day`. The first
  // total seen and a total that went down book nothing (they become the
  // baseline).
  void addCost(const std::string& session, double total, const std::string& day);
  void addCost(const std::string& session, double total);  // today
  // Keeps today and the 34 days before it; more than 400 last costs shrink
  // to 200.
  void trim(AgentDate now);

  bool operator==(const AgentUsageBook&) const = default;
};

// ~/.zarn-nimbar/usage-days.json
std::filesystem::path agentUsageBookURL(const std::filesystem::path& home);

// The book's file form (compact JSON, dates as seconds since 2001).
std::string agentUsageBookJson(const AgentUsageBook& book);

// What a read of the book gave: the good part, and whether anything was
// dropped (an unreadable day, last cost or quota, or text that is not JSON).
struct AgentUsageBookRead {
  AgentUsageBook book;
  bool damaged = false;
};
AgentUsageBookRead agentDecodeUsageBook(std::string_view text);

// The book in `file`, read through the bounded regular-file reader: a
// missing file is an empty book. A damaged file keeps its good days and one
// that cannot be read (no permission, not a regular file, too large) none;
// either is set aside as "<file>.bad[.N]" with one log line, so the next
// save starts a new file beside it. None when such a file cannot be set
// aside, or when the file cannot be opened for now (out of descriptors or
// memory; it is kept as it is): then nothing may be saved over it, and it
// is loaded again later.
std::optional<AgentUsageBook> loadAgentUsageBook(const std::filesystem::path& file);
// Writes atomically with mode 0600, creating the folder (0700). Silent on
// failure.
void saveAgentUsageBook(const AgentUsageBook& book, const std::filesystem::path& file);

}  // namespace nimbar
