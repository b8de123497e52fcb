#pragma once

#include "agents/record/agent_session.h"
#include "agents/sources/transcript_item.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// What the request API needs of terminal access (input routes, sends, the
// Claude desktop app's records, the Codex history folder) and of the agent
// sources (transcript items, stamps, thinking lines, Codex rollouts). The
// subsystems that own this work fill these seams at start-up; an empty seam
// answers the neutral value named beside it. The types here are the
// request API's own view of theirs.
namespace bridgeseam {

enum class AgentDesktopApp { claude, codex };

// How text and keys reach a session.
struct AgentInputRoute {
  enum class Kind { tmux, desktop, iterm, terminal, ghostty, unavailable };
  Kind kind = Kind::unavailable;
  AgentDesktopApp app = AgentDesktopApp::claude;  // desktop
  std::string target;  // tmux pane, desktop session, iTerm2 session, tty, or Ghostty's cwd
  std::string tty;     // Ghostty
  std::string reason;  // unavailable
  bool operator==(const AgentInputRoute&) const = default;
};

enum class AgentDesktopSend { sent, notRunning, notListed, draft, failed, stillArchived };

struct ClaudeDesktopRecord {
  std::string local;
  bool archived = false;
  bool operator==(const ClaudeDesktopRecord&) const = default;
};

// A transcript's items are the agent sources' own.
using AgentPlanStep = ::nimbar::AgentPlanStep;
using AgentTranscriptItem = ::nimbar::AgentTranscriptItem;

struct AgentThinkingLine {
  std::string text;
  std::string detail;
  std::optional<AgentDate> since;
};

}  // namespace bridgeseam

struct AgentSessionSeams {
  using Route = bridgeseam::AgentInputRoute;
  // Terminal access. Empty: unavailable with no reason / false / failed / none.
  std::function<Route(const AgentSession&)> agentInputRoute;
  std::function<bool(const std::string& text, const Route&)> agentSendText;
  // After a failed send: what went wrong, for the user. Empty: a general
  // "couldn't reach the terminal".
  std::function<std::string(const Route&)> agentSendFailureText;
  std::function<bool(const Route&)> agentSendInterrupt;
  std::function<bridgeseam::AgentDesktopSend(bridgeseam::AgentDesktopApp, const std::string& text,
                                             const std::string& session, bool unarchive)>
      agentSendToDesktop;
  // The note of a desktop send that was not "sent" (naming the app).
  std::function<std::optional<std::string>(bridgeseam::AgentDesktopSend, bridgeseam::AgentDesktopApp)>
      agentDesktopSendNote;
  std::function<std::optional<bridgeseam::ClaudeDesktopRecord>(const std::string& cli,
                                                               const std::filesystem::path& root)>
      claudeDesktopRecord;
  // Empty: false. The request API drops this id's cached record and route
  // (agentBridgeForget) once it returned, whatever the outcome.
  std::function<bool(const std::string& id)> agentUnarchiveClaudeSession;
  // Empty: ".codex" in the home folder.
  std::function<std::filesystem::path(const std::filesystem::path& home)> agentCodexHistoryRoot;
  std::function<std::optional<std::string>(const std::string& id, const std::filesystem::path& index)> codexThreadName;
  // Agent sources. Empty: no items / "" / none / false.
  std::function<std::vector<bridgeseam::AgentTranscriptItem>(const std::string& path, int limit,
                                                             bool includeDesktopThinking)>
      agentTranscriptItems;
  std::function<std::string(const std::optional<std::string>& path)> agentTranscriptStamp;
  std::function<std::optional<bridgeseam::AgentThinkingLine>(const AgentSession&, bool pending)> agentThinkingLine;
  std::function<std::optional<std::filesystem::path>(const std::string& id, const std::filesystem::path& root)>
      codexRolloutFile;
  std::function<bool(const std::string& id)> codexDesktopThread;
};

// The process's seams (fill them before the first request).
AgentSessionSeams& agentSessionSeams();

}  // namespace nimbar
