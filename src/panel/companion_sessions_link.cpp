/*
 * Connects the companion's session requests to the terminal and transcript functions by storing
 * lambdas in one shared table of callbacks. The request side has its own route, enum and record
 * types, so each lambda that meets one converts it on the way in or out, and the others pass their
 * arguments straight through. Two helpers fill the table, one for terminal access and one for the
 * sources.
 */
#include "panel/companion_sessions_link.h"

#include "agents/sources/session/thinking_line.h"
#include "agents/sources/transcript_files.h"
#include "agents/sources/transcript_read.h"
#include "agents/terminal/agent_input.h"
#include "agents/terminal/claude_desktop_files.h"
#include "agents/terminal/codex_history.h"
#include "agents/terminal/desktop_send.h"
#include "companion/sessions/session_seams.h"

namespace nimbar {

namespace {

namespace seam = bridgeseam;

// The request API's enums list the same cases in the same order as their
// owners'.
static_assert(int(seam::AgentDesktopSend::stillArchived) == int(AgentDesktopSend::stillArchived));
// The conversions below cast between the enums by number. A case inserted ahead of the checked one
// on one side only would shift its value and stop the build here.
static_assert(int(seam::AgentDesktopApp::codex) == int(AgentDesktopApp::codex));
static_assert(int(seam::AgentInputRoute::Kind::unavailable) == int(AgentInputRoute::Kind::unavailable));

// The request API's route carries what the route needs to be rebuilt: the
// tmux pane with its tty, the desktop session, the tty or Ghostty's folder.
seam::AgentInputRoute toSeam(const AgentInputRoute& route) {
  seam::AgentInputRoute out;
  out.kind = static_cast<seam::AgentInputRoute::Kind>(route.kind);
  out.app = static_cast<seam::AgentDesktopApp>(route.app);
  // One string serves three fields, and the kind tells which. A Ghostty route with cwd "/work/a"
  // travels as target "/work/a"; its own session and target are dropped.
  out.target = route.kind == AgentInputRoute::Kind::desktop   ? route.session
               : route.kind == AgentInputRoute::Kind::ghostty ? route.cwd
                                                              : route.target;
  out.tty = route.tty;
  out.reason = route.reason;
  return out;
}

// Reverses toSeam by putting target back into the field the kind selects. The two branches must
// stay in step, or a send would get a route with its destination in the wrong field.
AgentInputRoute fromSeam(const seam::AgentInputRoute& route) {
  AgentInputRoute out;
  out.kind = static_cast<AgentInputRoute::Kind>(route.kind);
  out.app = static_cast<AgentDesktopApp>(route.app);
  if (out.kind == AgentInputRoute::Kind::desktop) out.session = route.target;
  else if (out.kind == AgentInputRoute::Kind::ghostty) out.cwd = route.target;
  else out.target = route.target;
  out.tty = route.tty;
  out.reason = route.reason;
  return out;
}

void linkTerminal(AgentSessionSeams& seams, const std::filesystem::path& home) {
  seams.agentInputRoute = [](const AgentSession& session) { return toSeam(agentInputRoute(session)); };
  seams.agentSendText = [](const std::string& text, const seam::AgentInputRoute& route) {
    return agentSendText(text, fromSeam(route));
  };
  seams.agentSendFailureText = [](const seam::AgentInputRoute& route) {
    return agentSendFailureText(fromSeam(route));
  };
  seams.agentSendInterrupt = [](const seam::AgentInputRoute& route) { return agentSendInterrupt(fromSeam(route)); };
  seams.agentSendToDesktop = [](seam::AgentDesktopApp app, const std::string& text, const std::string& session,
                                bool unarchive) {
    // The outcome is cast back as well, so the caller can hand it to agentDesktopSendNote
    // unchanged in meaning.
    return static_cast<seam::AgentDesktopSend>(
        agentSendToDesktop(static_cast<AgentDesktopApp>(app), text, session, unarchive));
  };
  seams.agentDesktopSendNote = [](seam::AgentDesktopSend outcome, seam::AgentDesktopApp app) {
    return agentDesktopSendNote(static_cast<AgentDesktopSend>(outcome), static_cast<AgentDesktopApp>(app));
  };
  seams.claudeDesktopRecord = [](const std::string& cli,
                                 const std::filesystem::path& root) -> std::optional<seam::ClaudeDesktopRecord> {
    const auto record = claudeDesktopRecord(cli, root);
    // No record stays an empty optional, distinct from a record whose archived flag is false.
    if (!record) return std::nullopt;
    return seam::ClaudeDesktopRecord{record->local, record->archived};
  };
  // home is captured by value because the lambda stays in the table after this call, when the
  // caller's path may be gone.
  seams.agentUnarchiveClaudeSession = [home](const std::string& id) { return agentUnarchiveClaudeSession(id, home); };
  seams.agentCodexHistoryRoot = [](const std::filesystem::path& folder) { return agentCodexHistoryRoot(folder); };
  seams.codexThreadName = [](const std::string& id, const std::filesystem::path& index) {
    return codexThreadName(id, index);
  };
}

void linkSources(AgentSessionSeams& seams, const std::filesystem::path& home) {
  seams.agentTranscriptItems = [](const std::string& path, int limit, bool desktopThinking) {
    return agentTranscriptItems(path, limit, desktopThinking);
  };
  seams.agentTranscriptStamp = [](const std::optional<std::string>& path) { return agentTranscriptStamp(path); };
  seams.agentThinkingLine = [](const AgentSession& session, bool pending) -> std::optional<seam::AgentThinkingLine> {
    const auto line = agentThinkingLine(session, pending);
    // Having no thinking line is a normal result and is passed on as empty, before line is
    // dereferenced.
    if (!line) return std::nullopt;
    return seam::AgentThinkingLine{line->text, line->detail, line->since};
  };
  seams.codexRolloutFile = [](const std::string& id, const std::filesystem::path& root) {
    return codexRolloutFile(id, root);
  };
  // The request supplies just the id; the folder is worked out on each call as "sessions" under
  // the history root for the captured home.
  seams.codexDesktopThread = [home](const std::string& id) {
    return codexDesktopThread(id, agentCodexHistoryRoot(home) / "sessions");
  };
}

}  // namespace

void linkCompanionSessions(const std::filesystem::path& home) {
  // Bound by reference so the shared table itself is filled. Linking again replaces these
  // callbacks, which is how another home would take effect.
  auto& seams = agentSessionSeams();
  linkTerminal(seams, home);
  linkSources(seams, home);
}

}  // namespace nimbar
