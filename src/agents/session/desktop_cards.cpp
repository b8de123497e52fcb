/*
 * Supplies the texts of the two Claude desktop cards and tracks the press of a next-step action. A
 * caller runs begin, sends only if it returned true, and hands the outcome to finish, which makes
 * the note.
 */
#include "agents/session/desktop_cards.h"

#include "agents/requests/request_text.h"
#include "core/language.h"

namespace nimbar {

std::vector<std::pair<std::string, std::string>> agentDesktopAccessParameters(const AgentSession& session) {
  if (!session.waitParameters) return {};
  // The map already keeps its keys in byte order.
  return {session.waitParameters->begin(), session.waitParameters->end()};
}

std::string agentDesktopAccessTitle(const AgentSession& session) {
  return L("允许 ", "Allow ") + agentToolDisplayName(session.tool);
}

std::string agentNextStepTip(bool inClaudeDesktop, const std::optional<std::string>& appName) {
  if (inClaudeDesktop) return L("在 Claude 里选这一项", "Choose this in Claude");
  const std::string app = appName.value_or("Claude");
  return L("在 " + app + " 里回答", "Answer in " + app);
}

std::string agentNextStepNote(AgentDesktopSend outcome, const std::string& action) {
  // An outcome with its own note takes precedence; having none stands for success.
  if (auto note = agentDesktopSendNote(outcome, AgentDesktopApp::claude)) return *note;
  return L("已在 Claude 里选了「" + action + "」", "Chose \u201C" + action + "\u201D in Claude");
}

bool AgentNextStepPress::begin(const std::string& action) {
  // A refused press leaves the running action and its note untouched.
  if (pressing) return false;
  pressing = action;
  note.clear();
  return true;
}

void AgentNextStepPress::finish(AgentDesktopSend outcome, const std::string& action) {
  // Cleared whatever the outcome, so a failed press can be repeated.
  pressing.reset();
  note = agentNextStepNote(outcome, action);
}

}  // namespace nimbar
