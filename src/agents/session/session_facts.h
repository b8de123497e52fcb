#pragma once

#include "agents/usage/transcript_usage.h"

#include <optional>
#include <string>

namespace nimbar {

struct AgentSession;

// The agents tab's horizontal inset inside the expanded panel (the view
// layer checks it against the panel's own constant).
inline constexpr double agentSessionTabInset = 24;
// Trailing inset of the transcript column.
inline constexpr double agentTranscriptTrailingInset = 14;

// The header facts of an opened session joined by " · ": status, start
// time, context share, cost, tokens (without cache reads in the total),
// average turn. Status and start time are always there.
std::string agentDetailFacts(const AgentSession& session, const std::optional<AgentTokenUsage>& tokens);

// Width of cards placed directly in the opened session: the panel width
// less both tab insets and both row insets (68 in all).
double agentSessionContentWidth(double width);
// Width handed to every transcript row: the card width less the column's
// trailing inset and the scroll bar's `gutter`.
double agentTranscriptWidth(double width, double gutter);

}  // namespace nimbar
