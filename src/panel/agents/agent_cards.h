#pragma once

#include <QWidget>

namespace nimbar {

class NimbarModel;
struct AgentCleanupPrompt;
struct AgentSession;

// The clean-up question: how many sessions would go, Clean up / Cancel.
QWidget* makeAgentCleanupCard(NimbarModel& model, const AgentCleanupPrompt& prompt, QWidget* parent);
// The finished turn: the session's row, its last message, the key hints
// and the verdict.
QWidget* makeAgentDoneCard(NimbarModel& model, const AgentSession& session, QWidget* parent);

}  // namespace nimbar
