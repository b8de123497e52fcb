#pragma once

#include "agents/record/agent_session.h"

#include <optional>
#include <string>
#include <vector>

namespace nimbar {

class NimbarModel;

// One closed working span for the usage book.
struct AgentBookSpan {
  std::string session;
  double seconds = 0;  // new seconds to add (already clamped at 0)
  std::string title;   // agentRowTitle of the session
  AgentDate started = 0;
  std::optional<std::string> lastMessage;
  std::optional<std::string> taskId;
};

// One entry of a day of the usage book, as the daily summary reads it.
struct AgentBookEntry {
  std::string session;
  std::string title;
  double seconds = 0;
  AgentDate started = 0;
  std::optional<std::string> lastMessage;
  std::optional<std::string> taskId;
};

struct AgentBookDay {
  double seconds = 0;
  double cost = 0;
  bool summarized = false;
  std::vector<AgentBookEntry> entries;
};

// The usage book the model keeps (usage-days.json): working time by day and
// session, the daily summary's source. Loaded when the agent services start
// and saved only by a model that has an agent home (see NimbarModel's
// startAgentUsage and flushAgentBook).

// Adds a closed span's new seconds to the day of `now`.
void agentBookSpan(NimbarModel& model, AgentDate now, const AgentBookSpan& span);
// The day of `now` (none: no day).
std::optional<AgentBookDay> agentBookDay(const NimbarModel& model, AgentDate now);
// Marks the day of `now` summarized (creating it).
void markAgentDaySummarized(NimbarModel& model, AgentDate now);
// Seconds booked for a task over all days.
double agentBookTaskSeconds(const NimbarModel& model, const std::string& taskId);

}  // namespace nimbar
