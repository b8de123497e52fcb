/*
 * Names and classifies session states, edits one session's turn and sub-agent data, and works out
 * the label a session is shown under. The label comes from project(), which tries the companion
 * app, then an embedding desktop app, then the source name, then the folder. The embedding check
 * compares the session's folder with a path below the sessions home, a process-wide value kept
 * behind a mutex and falling back to userHome(). Screen control is judged in two steps: tool names
 * are classified here, and a stored time mark on the session is later tested for age and status.
 */
#include "agents/record/agent_session.h"
#include "agents/record/agent_sessions_home.h"

#include "agents/sources/session_text.h"
#include "core/files.h"
#include "core/language.h"
#include "core/xdg.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace nimbar {

namespace {

// Indexed by the numeric value of AgentStatus, so the order must match the enum's declaration
// exactly. A new status needs its name at the same position here and a larger array size.
constexpr std::array<std::string_view, 9> kStatusNames = {
    "ready", "working", "runningTool", "waiting", "question", "compacting", "failed", "idle", "ended"};

// In seconds, the unit of AgentDate.
constexpr AgentDate kScreenControlIdle = 180;

// The path with "." and ".." resolved and no trailing separator.
std::string standardised(const std::string& path) {
  // Works on the text alone, so links are not followed and the path need not exist. "/a/./b/../c/"
  // becomes "/a/c/", then the loop cuts it to "/a/c"; a lone "/" is kept by the size test.
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

}  // namespace

AgentDate agentNow() {
  using namespace std::chrono;
  // Wall-clock time, so a change of the system clock also shifts differences between two stored
  // dates.
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string_view agentStatusName(AgentStatus status) {
  // No range check: the status must be one of the declared enumerators.
  return kStatusNames[static_cast<size_t>(status)];
}

std::optional<AgentStatus> agentStatusFromName(std::string_view name) {
  for (size_t i = 0; i < kStatusNames.size(); ++i) {
    if (kStatusNames[i] == name) return static_cast<AgentStatus>(i);
  }
  return std::nullopt;
}

bool agentNeedsYou(AgentStatus status) {
  return status == AgentStatus::waiting || status == AgentStatus::question;
}

bool agentBusy(AgentStatus status) {
  return status == AgentStatus::working || status == AgentStatus::runningTool ||
         status == AgentStatus::compacting;
}

AgentSession agentNewSession(std::string id, std::string source, std::string cwd, AgentStatus status,
                             AgentDate started, AgentDate updated) {
  AgentSession session;
  session.id = std::move(id);
  session.source = std::move(source);
  session.cwd = std::move(cwd);
  session.status = status;
  session.started = started;
  session.updated = updated;
  return session;
}

bool AgentSession::inApp() const {
  return agentFolder(cwd).starts_with(agentInternalPrefix) || fenwaRun.has_value();
}

void AgentSession::updateSubagent(const std::string& agentId,
                                  const std::function<void(AgentSubagent&)>& change) {
  // Without a sub-agent list, or without a match in it, `change` is not called.
  if (!subagents) return;
  for (auto& agent : *subagents) {
    if (agent.id == agentId) {
      change(agent);
      return;
    }
  }
}

void AgentSession::endTurn(AgentDate now) {
  // A turn without a recorded start adds no duration, so calling this twice in a row counts the
  // turn once.
  if (turnStarted) {
    auto durations = turnDurations.value_or(std::vector<double>{});
    durations.push_back(now - *turnStarted);
    // Drops from the front, where the oldest lengths are: with 9 entries the first one goes and 8
    // stay.
    if (durations.size() > 8) durations.erase(durations.begin(), durations.end() - 8);
    turnDurations = std::move(durations);
  }
  turnStarted.reset();
  screenControl.reset();
  if (subagents) {
    for (auto& agent : *subagents) {
      // Sub-agents that ended earlier keep their own end time.
      if (!agent.ended) agent.ended = now;
    }
  }
}

// Returns copies; to change a stored sub-agent, go through updateSubagent.
std::vector<AgentSubagent> AgentSession::runningSubagents() const {
  std::vector<AgentSubagent> running;
  if (!subagents) return running;
  for (const auto& agent : *subagents) {
    if (!agent.ended) running.push_back(agent);
  }
  return running;
}

std::string agentFolder(const std::string& path) {
  if (path.empty()) return {};
  // For "/a/b//", end is 3 (the "b"), the slash before it is at 2, so start is 3 and the result is
  // "b". A path without any slash starts at 0 and is returned whole.
  const auto end = path.find_last_not_of('/');
  // Not empty, yet no character other than "/": the path is the root.
  if (end == std::string::npos) return "/";
  const auto slash = path.rfind('/', end);
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(start, end - start + 1);
}

std::string agentProjectDisplayName(const std::string& path) {
  const std::string folder = agentFolder(path);
  return folder == "zarn-calendar" ? "Fenwa" : folder;
}

namespace {

// A function-local static is built on first use, so the home can be read or set even while other
// static objects are being initialised.
std::mutex& sessionsHomeLock() {
  static std::mutex lock;
  return lock;
}

// Hands out a reference to shared state: hold sessionsHomeLock() for as long as it is used.
std::optional<std::filesystem::path>& sessionsHomeSlot() {
  static std::optional<std::filesystem::path> home;
  return home;
}

}  // namespace

std::filesystem::path agentSessionsHome() {
  std::lock_guard guard(sessionsHomeLock());
  // Returns a copy made under the lock. userHome() is evaluated on each call, also when a home has
  // been set, because value_or takes a ready value.
  return sessionsHomeSlot().value_or(userHome());
}

void setAgentSessionsHome(std::filesystem::path home) {
  std::lock_guard guard(sessionsHomeLock());
  sessionsHomeSlot() = std::move(home);
}

std::filesystem::path agentOpenDesignNamespaces(const std::filesystem::path& home) {
  return xdgConfigHome(home) / "Open Design" / "namespaces";
}

std::optional<AgentEmbeddedApp> agentEmbeddedApplication(const AgentSession& session) {
  return agentEmbeddedApplication(session, agentSessionsHome());
}

std::optional<AgentEmbeddedApp> agentEmbeddedApplication(const AgentSession& session,
                                                         const std::filesystem::path& home) {
  static constexpr std::string_view kOpenDesign = "io.open-design.desktop";
  // Companion runs and sessions with a host are ruled out before any path is compared.
  if (agentFolder(session.cwd).starts_with(agentInternalPrefix) || session.fenwaRun || session.host) {
    return std::nullopt;
  }
  // A session with a known terminal belongs to that terminal. An empty bundle is let through
  // below, so the folder alone can then decide.
  if (!session.terminal.empty()) return std::nullopt;
  if (!session.bundle.empty() && session.bundle != kOpenDesign) return std::nullopt;
  if (session.cwd.empty()) return std::nullopt;

  // The added "/" makes the prefix test stop at a folder boundary: "namespaces-old" does not
  // match, and neither does the namespaces folder itself.
  const std::string base =
      standardised(agentOpenDesignNamespaces(home).string()) + "/";
  const std::string path = standardised(session.cwd);
  if (!path.starts_with(base)) return std::nullopt;

  // Splits what follows the base. For "<base>work/runtime/x" the parts are "work", "runtime" and
  // "x"; the first may have any name, the second must be "runtime".
  std::vector<std::string> parts;
  size_t start = base.size();
  while (start < path.size()) {
    auto end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (parts.size() >= 2 && parts[1] == "runtime") return AgentEmbeddedApp{"Open Design", std::string(kOpenDesign)};
  return std::nullopt;
}

std::string AgentSession::project() const {
  // Tested first, so a companion run is never labelled by its folder or source.
  if (inApp()) return L("Fenwa 助手", "Fenwa Assistant");
  if (auto app = agentEmbeddedApplication(*this)) return app->name;
  if (cwd.empty()) return agentSourceName(source);
  // root, when present, wins over cwd, so sessions in different subfolders with the same root
  // share one label.
  return agentProjectDisplayName(root.value_or(cwd));
}

std::string agentSourceName(const std::string& source) {
  // Web chats are resolved first; the table is only consulted for sources that are not a known
  // site.
  if (auto site = agentWebSiteName(source)) return *site;
  static const std::pair<std::string_view, std::string_view> kNames[] = {
      {"claude", "Claude Code"}, {"codex", "Codex"},          {"gemini", "Gemini CLI"},
      {"cursor", "Cursor"},      {"opencode", "OpenCode"},    {"codebuddy", "CodeBuddy"},
      {"workbuddy", "WorkBuddy"}, {"pi", "pi"},               {"kimi", "Kimi CLI"},
      {"qwen", "Qwen Code"},     {"qoder", "Qoder"},          {"qoderwork", "QoderWork"},
      {"zcode", "ZCode"},        {"droid", "Factory Droid"},  {"devin", "Devin"},
      {"codepilot", "CodePilot"}, {"copilot", "Copilot CLI"}, {"kiro", "Kiro"},
      {"grok", "Grok Build"},    {"trae", "Trae"},            {"antigravity", "Antigravity"},
      {"vibe", "Mistral Vibe"},  {"codewhale", "CodeWhale"},  {"dsh", "DeepSeek Harness"},
      {"mimo", "MiMo Code"},     {"omp", "Oh My Pi"},         {"gajae", "Gajae Code"},
      {"amp", "Amp"},            {"hermes", "Hermes"},        {"qwenwork", "QwenWork"},
      {"craft", "Craft Agents"}, {"openclaw", "OpenClaw"},
  };
  for (const auto& [key, name] : kNames) {
    if (source == key) return std::string(name);
  }
  return source;
}

AgentDate agentLastActive(const AgentSession& session) {
  return session.active.value_or(session.updated);
}

bool agentScreenControlTool(const std::string& tool) {
  // Names that follow a marker but do not count as driving the screen.
  static constexpr std::array<std::string_view, 9> kNeverControl = {
      "request_access", "request_full_control", "request_teach_access",
      "release_full_control", "list_apps", "list_granted_applications",
      "read_clipboard", "write_clipboard", "switch_display"};
  if (tool.find("cua_repl") != std::string::npos) return true;
  std::string_view marker = "computer-use__";
  auto at = tool.find(marker);
  if (at == std::string::npos) {
    marker = "remote-devices__computer_";
    at = tool.find(marker);
  }
  if (at == std::string::npos) return false;
  // What follows the marker is the action. "x__computer-use__left_click" leaves "left_click",
  // which is not in the list and counts as control; "x__computer-use__list_apps" does not.
  const std::string_view rest = std::string_view(tool).substr(at + marker.size());
  // Of the actions starting with "app_", only the drag counts.
  if (rest.starts_with("app_")) return rest == "app_drag";
  return std::find(kNeverControl.begin(), kNeverControl.end(), rest) == kNeverControl.end();
}

bool agentScreenReleaseTool(const std::string& tool) {
  static constexpr std::string_view kRelease = "release_full_control";
  // A suffix test, so any tool prefix is accepted. The size check must come first, or the unsigned
  // subtraction would wrap for shorter names.
  return tool.size() >= kRelease.size() && tool.compare(tool.size() - kRelease.size(), kRelease.size(), kRelease) == 0;
}

bool agentControllingScreen(const AgentSession& session, AgentDate now) {
  if (!session.screenControl) return false;
  // Narrower than agentBusy: a compacting session does not count, even with a fresh mark.
  if (session.status != AgentStatus::working && session.status != AgentStatus::runningTool) return false;
  // With a mark at 1000, 1179 still counts and 1180 does not.
  return now - *session.screenControl < kScreenControlIdle;
}

}  // namespace nimbar
