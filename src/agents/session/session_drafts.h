#pragma once

#include <map>
#include <string>
#include <vector>

namespace nimbar {

// What the composer of a session holds while its view is closed.
struct AgentDraft {
  std::string text;                 // untrimmed
  std::vector<std::string> images;  // picture file paths, in the order attached
  bool operator==(const AgentDraft&) const = default;
};

// The drafts of all sessions by session id, in memory only (they are gone
// when the application quits). Main thread only.
std::map<std::string, AgentDraft>& agentDrafts();

// Stores the session's draft, or removes its entry when the text is empty
// (not trimmed: a draft of one space stays) and no picture is attached.
void agentSaveDraft(const std::string& session, const AgentDraft& draft);

// The saved draft, empty when there is none.
AgentDraft agentSavedDraft(const std::string& session);

// Drops the draft of a session that is forgotten.
void agentForgetDraft(const std::string& session);

}  // namespace nimbar
