#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nimbar {

// A point in time: seconds since 1970-01-01 UTC, with fraction (the same
// alias the hub's session records use).
using AgentDate = double;

// Short texts for token counts, durations, ages, reset times, money and day
// keys. Differences of dates count whole seconds truncated toward zero.
// Texts with words come in the interface language (L). Safe on any thread.

// 999 -> "999", 1000 -> "1.0k", 1000000 -> "1.0M".
std::string agentTokenText(int64_t tokens);
// "0 s", "59 s", "1 min", "1 h", "1 h 1 min" (no day unit).
std::string agentDurationText(double seconds);
// "just now", "5m ago", "2h ago", "3d ago".
std::string agentAgoText(AgentDate date, AgentDate now);
// "resets in 5m", "resets in 1h 0m", "resets in 2d"; empty without a date.
std::string agentResetText(std::optional<AgentDate> date, AgentDate now);
// "1m", "1h1m", "2d3h"; `coarse` drops the second unit. Never below 1m.
std::string agentResetShort(AgentDate date, AgentDate now, bool coarse);
// "%04d-%02d-%02d" of the date in the current local time zone (read anew
// on every call, so a change of zone shows in the next key).
std::string nimbarDateKey(AgentDate date);
// The money text of a cost in US dollars: "<$0.01" below one cent (also
// for 0 and negative values), else "$%.2f".
std::string agentCostText(double usd);

}  // namespace nimbar
