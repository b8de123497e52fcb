#pragma once

#include "agents/sources/codex_question.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbar {

// Permission modes a session only offers once it has been seen in them.
inline const std::vector<std::string> agentOptionalModes = {"bypassPermissions", "auto"};

// A point in time: seconds since 1970-01-01 UTC, with fraction.
using AgentDate = double;

// The current time as an AgentDate.
AgentDate agentNow();

enum class AgentStatus { ready, working, runningTool, waiting, question, compacting, failed, idle, ended };

// The case name ("runningTool", ...).
std::string_view agentStatusName(AgentStatus status);
// Exactly one of the nine case names (case-sensitive); none otherwise.
std::optional<AgentStatus> agentStatusFromName(std::string_view name);

// waiting and question: the session waits for the user.
bool agentNeedsYou(AgentStatus status);
// working, runningTool and compacting.
bool agentBusy(AgentStatus status);

// A sub-agent started by the session's agent; running while `ended` is absent.
struct AgentSubagent {
  std::string id;
  std::string type;
  AgentDate started = 0;
  std::optional<AgentDate> ended;
  std::string tool;
  std::string detail;
  std::string message;

  bool operator==(const AgentSubagent&) const = default;
};

// Where a session's notices come from.
struct AgentNoticeOrigin {
  std::optional<std::string> originator;
  std::optional<std::string> threadSource;
  std::optional<std::string> parent;
  std::optional<std::string> cwd;

  bool operator==(const AgentNoticeOrigin&) const = default;
};

// The terminal that runs a session, worked out from its terminal fields.
struct AgentTerminalTarget {
  enum class Kind { appleTerminal, iterm, ghostty };
  Kind kind = Kind::appleTerminal;
  std::string tty;
  std::string session;  // iterm only
  std::string cwd;      // ghostty only

  bool operator==(const AgentTerminalTarget&) const = default;
};

// Folder-name prefix of the companion app's own agent runs.
inline constexpr std::string_view agentInternalPrefix = "zarn-calendar-agent-";

// One session of one agent tool. Equality covers every field, so a change of
// any field (also only `updated`) counts as a change of the session table.
struct AgentSession {
  std::string id;
  std::string source;
  std::string cwd;
  AgentStatus status = AgentStatus::ready;
  std::string prompt;
  std::optional<std::string> firstPrompt;
  std::string tool;
  std::string detail;
  std::string terminal;
  std::string bundle;
  std::string tty;
  std::string itermSession;
  std::optional<std::string> focusURL;
  std::optional<std::vector<int32_t>> hostPids;
  std::optional<std::string> transcript;
  std::optional<std::string> title;
  std::optional<std::string> permissionMode;
  std::optional<std::vector<std::string>> cycleModes;
  AgentDate started = 0;
  AgentDate updated = 0;
  std::optional<AgentDate> active;
  std::optional<std::vector<AgentSubagent>> subagents;
  std::optional<std::string> taskId;
  std::optional<std::string> host;
  std::optional<AgentDate> turnStarted;
  std::optional<std::vector<double>> turnDurations;
  std::optional<std::string> danger;
  std::optional<AgentDate> screenControl;
  std::optional<std::map<std::string, std::string>> waitParameters;
  std::optional<std::string> lastMessage;
  std::optional<std::string> reply;
  std::optional<AgentCodexQuestion> codexQuestion;
  std::optional<double> costUSD;
  std::optional<double> contextPercent;
  std::optional<AgentDate> spanStart;
  std::optional<AgentDate> spanEnd;
  std::optional<std::string> spanBlock;
  std::optional<std::string> stepPrompt;
  std::optional<std::string> root;
  std::optional<bool> hidden;
  std::optional<std::string> model;
  std::optional<AgentNoticeOrigin> noticeOrigin;
  std::optional<std::string> fenwaRun;
  std::optional<std::string> site;
  std::optional<std::string> url;
  std::optional<int64_t> browserTabId;
  std::optional<int64_t> browserWindowId;
  std::optional<bool> browserTabFocused;
  std::optional<std::string> browserBridge;

  bool operator==(const AgentSession&) const = default;

  // Runs inside the companion app: its folder carries the internal prefix,
  // or the envelope named a companion run.
  bool inApp() const;

  // The name the panel groups and labels the session under.
  std::string project() const;

  // Applies `change` to the first sub-agent with this id; never creates one.
  void updateSubagent(const std::string& agentId, const std::function<void(AgentSubagent&)>& change);

  // Ends the running turn at `now`: records its length (last 8 kept), clears
  // the turn start and screen control, ends the running sub-agents.
  void endTurn(AgentDate now);

  // The sub-agents still running, in stored order.
  std::vector<AgentSubagent> runningSubagents() const;
};

// A new session with the given identity and every other field at its default.
AgentSession agentNewSession(std::string id, std::string source, std::string cwd, AgentStatus status,
                             AgentDate started, AgentDate updated);

// The last path component: trailing "/" ignored, "/" gives "/", "" gives "".
std::string agentFolder(const std::string& path);

// agentFolder, except that the folder "zarn-calendar" is shown as "Fenwa".
std::string agentProjectDisplayName(const std::string& path);

struct AgentEmbeddedApp {
  std::string name;
  std::string bundle;

  bool operator==(const AgentEmbeddedApp&) const = default;
};

// The desktop application that embeds the session (Open Design runtime
// folders), or none.
std::optional<AgentEmbeddedApp> agentEmbeddedApplication(const AgentSession& session);

// The display name of an agent source ("claude" -> "Claude Code", web chats by
// site); an unknown source is shown as itself.
std::string agentSourceName(const std::string& source);

// When the session last did something: `active`, else `updated`.
AgentDate agentLastActive(const AgentSession& session);

// The text without Codex citation blocks.
std::string agentStripCitations(const std::string& text);

// Remote-control tool calls that drive the user's screen.
bool agentScreenControlTool(const std::string& tool);
// Tool calls that give screen control back.
bool agentScreenReleaseTool(const std::string& tool);
// Controlling the screen: a screen tool less than 180 s ago while working.
bool agentControllingScreen(const AgentSession& session, AgentDate now);

}  // namespace nimbar
