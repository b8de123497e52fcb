/*
 * Keeps the unsent composer content of each session in one process-wide map, where a missing entry
 * and an empty draft read the same.
 */
#include "agents/session/session_drafts.h"

namespace nimbar {

std::map<std::string, AgentDraft>& agentDrafts() {
  static std::map<std::string, AgentDraft> drafts;
  return drafts;
}

void agentSaveDraft(const std::string& session, const AgentDraft& draft) {
  if (draft.text.empty() && draft.images.empty())
    agentDrafts().erase(session);
  else
    agentDrafts()[session] = draft;
}

AgentDraft agentSavedDraft(const std::string& session) {
  // Uses find, since operator[] would add an entry on every read.
  const auto it = agentDrafts().find(session);
  return it == agentDrafts().end() ? AgentDraft{} : it->second;
}

void agentForgetDraft(const std::string& session) { agentDrafts().erase(session); }

}  // namespace nimbar
