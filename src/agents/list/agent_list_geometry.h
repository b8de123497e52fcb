#pragma once

#include "agents/record/agent_session.h"

#include <map>
#include <string>
#include <vector>

namespace nimbar {

struct AgentPendingRequest;

// Height estimates of the agents tab's pieces, from the sessions alone
// (before anything is laid out).

// The desktop-access notice under a row: the title line, the detail line
// when there is one, the parameter block when there are parameters, and 8
// under it (26 for a bare notice; 120 with a detail and three parameters).
double agentDesktopAccessNoticeHeight(const AgentSession& session);
// Body + 26 for a bound step + the notice while the row can approve that request.
double agentRowHeight(const AgentSession& session);
// Sum of (row + 2); 0 for none.
double agentListHeight(const std::vector<AgentSession>& sessions);
double agentListViewportHeight(const std::vector<AgentSession>& sessions, double cap);
// max(512 - above, 110).
double agentListCap(double above);
// Lines of a draft (split at line feeds, at most 6) and the composer's height.
int agentComposerLines(const std::string& text);
double agentComposerHeight(const std::string& text);
// The composer's height for that many lines (1 to 6).
double agentComposerHeight(int lines);
// A Codex question card; `measured` is the card's own last measure.
double agentCodexQuestionCardHeight(const AgentCodexQuestion& question, std::optional<double> measured = std::nullopt);
// Question id -> the Codex question card's last measured height, written by
// the card, read by the estimate below. Main thread only.
std::map<std::string, double>& agentCodexQuestionHeights();
double agentRequestEstimatedHeight(const AgentPendingRequest& request, bool inlineCard);
// The opened session under its row: head, transcript, card or composer.
double agentSessionExpandedHeight(const AgentSession& session, double transcriptHeight, const std::string& draft);
// The done card: row + 28 + 15 per message line (at most 4 of 60 characters).
double agentDoneCardHeight(const AgentSession& session);

}  // namespace nimbar
