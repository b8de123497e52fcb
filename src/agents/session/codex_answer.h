#pragma once

#include "agents/requests/question_flow.h"
#include "agents/sources/codex_question.h"

#include <map>
#include <optional>
#include <string>

namespace nimbar {

// The rules of answering a Codex question from the panel: the reply text
// typed into the session, what a tap on an option does, and the count on
// the confirm button. Pure; main thread or any.

// A flow over the question's items in order (item i is question i).
AgentQuestionFlow agentCodexQuestionFlow(const AgentCodexQuestion& question);

// The reply for the flow's picks and other texts: per item its picked
// labels in option order, then its other text trimmed of white space and
// line breaks, joined by ", "; a one-item question gives that line alone,
// several items give "text\nline" blocks joined by an empty line. None when
// the question has no items, an item has nothing, a pick is not one of its
// item's option labels, or a single-select item holds two picks.
std::optional<std::string> agentCodexQuestionAnswer(const AgentCodexQuestion& question,
                                                    const AgentQuestionFlow& flow);
// The same for one chosen label per item index; indexes that are not
// items are ignored.
std::optional<std::string> agentCodexQuestionAnswer(const AgentCodexQuestion& question,
                                                    const std::map<int, std::string>& picks);

// Applies a tap on an option of the question on screen; true when the
// answer goes out at once: a single-select pick that settles the flow, or
// one on the last question once every question is answered. Multi-select
// picks only toggle.
bool agentCodexQuestionPick(const std::string& label, AgentQuestionFlow& flow);

// The picks of item `index` plus one for an other text that is not blank.
int agentCodexQuestionSelectionCount(const AgentQuestionFlow& flow, int index);

// Stores a card's measured height under its question id when it is
// positive and differs from the stored one by more than half a point; a
// store of more than 100 entries is emptied first. True when stored (the
// panel then measures itself again).
bool agentRememberCodexQuestionHeight(std::map<std::string, double>& store, const std::string& id, double height);

}  // namespace nimbar
