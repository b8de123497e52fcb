/*
 * Brings whatever shows an agent session to the front: a desktop app, a terminal window, a tmux
 * pane, an editor's terminal or a browser tab. A plan is a list of steps tried in order on one
 * serial queue until one returns true, so false means "try the next". Terminal steps go from a tty
 * to its session leader through /proc, then up its ancestors to one that owns a window. App steps
 * hand a link to xdg-open, and the editor step trades JSON files with an extension. Steps may
 * block on processes, files or sleeps, so they stay off the caller's thread.
 */
#include "agents/terminal/agent_jump.h"

#include "agents/hub/agent_payload.h"
#include "agents/hub/agent_process.h"
#include "agents/terminal/agent_tmux.h"
#include "agents/terminal/claude_desktop_files.h"
#include "agents/terminal/jump_plan.h"
#include "agents/terminal/terminal_hooks.h"
#include "core/files.h"
#include "core/json/json_read.h"
#include "core/process_run.h"
#include "core/serial_queue.h"
#include "platform/desktop_apps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <QUrl>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <regex>
#include <sstream>
#include <thread>

namespace nimbar {

namespace {

using StepKind = AgentJumpStep::Kind;

// The session leader of a tty: the process whose controlling terminal it is
// and whose session id is its own pid.
std::optional<int32_t> ttySessionLeader(const std::string& tty) {
  // The tty is matched by device number, not by path, so anything but an existing character device
  // ends the search here.
  struct stat device {};
  if (::stat(tty.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return std::nullopt;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto stat = readFile(entry.path() / "stat");
    if (!stat) continue;
    // The process name sits in parentheses and may itself hold spaces or ")", so parsing starts
    // after the last one. In "812 (a) b) S 800 812 812 34817" the fields read are S, 800, 812, 812
    // and 34817.
    const auto close = stat->rfind(')');
    if (close == std::string::npos) continue;
    // After the name: state ppid pgrp session tty_nr ...
    std::istringstream fields(stat->substr(close + 2));
    std::string state;
    long ppid = 0, pgrp = 0, session = 0, ttyNr = 0;
    if (!(fields >> state >> ppid >> pgrp >> session >> ttyNr)) continue;
    const int32_t pid = std::stoi(name);
    // Other processes on the tty share its number but carry the leader's pid as their session. For
    // /dev/pts/1 (major 136, minor 1) both sides of the device test are 136 * 256 + 1 = 34817.
    if (session == pid && static_cast<dev_t>(ttyNr) == device.st_rdev) return pid;
  }
  return std::nullopt;
}

// The X window a terminal exported to the process as WINDOWID.
std::optional<uint32_t> exportedWindow(int32_t pid) {
  const auto environment = readFile("/proc/" + std::to_string(pid) + "/environ");
  if (!environment) return std::nullopt;
  // Entries in environ are separated by NUL bytes, not newlines. The first WINDOWID entry decides:
  // a malformed one ends the search with no window.
  std::istringstream entries(*environment);
  for (std::string entry; std::getline(entries, entry, '\0');) {
    if (!entry.starts_with("WINDOWID=")) continue;
    const std::string value = entry.substr(9);
    // UINT32_MAX has 10 digits, so the length limit keeps stoul in range where long has 64 bits.
    // 9999999999 still passes here and is refused by the range test below.
    if (value.empty() || value.size() > 10 || value.find_first_not_of("0123456789") != std::string::npos) break;
    const unsigned long window = std::stoul(value);
    if (window == 0 || window > UINT32_MAX) break;
    return static_cast<uint32_t>(window);
  }
  return std::nullopt;
}

// The session's own window when it can be told; otherwise the topmost
// window of the process that owns it.
bool raiseTtyWindow(const std::string& tty) {
  const auto place = agentTtyWindow(tty);
  if (!place) return false;
  if (place->window) return agentDesktopApps().activateWindow(*place->window);
  return agentDesktopApps().activatePid(place->owner);
}

// The order of the bundles is the preference. The first running one decides the result: if
// activating it fails, later bundles are not tried.
bool activateFirstRunning(const std::vector<std::string>& bundles) {
  for (const auto& bundle : bundles)
    if (agentDesktopApps().running(bundle)) return agentDesktopApps().activate(bundle);
  return false;
}

// Prefers the link to the session the desktop app has on record, and falls back to a resume link
// built from the command-line id when there is no record or its local id has the wrong form. A
// recorded link that fails to open is not followed by the resume link.
bool openClaudeDesktop(const std::string& cli, const std::filesystem::path& home) {
  if (auto record = claudeDesktopRecord(cli, claudeDesktopSessionRecords(home)))
    if (auto link = claudeDesktopSessionLink(record->local)) return agentOpenURL(*link);
  const auto encoded = QUrl::toPercentEncoding(QString::fromStdString(cli));
  return agentOpenURL("claude://resume?session=" + encoded.toStdString());
}

// Without the hook, or when the hook does not confirm the thread, this returns false and opens
// nothing, which leaves the jump to the plan's next step.
bool openCodexThread(const std::string& id) {
  const auto& desktop = agentTerminalHooks().codexDesktopThread;
  if (!desktop || !desktop(id)) return false;
  return agentOpenURL("codex://threads/" + QUrl::toPercentEncoding(QString::fromStdString(id)).toStdString());
}

bool openWarp(const std::string& focus) {
  auto url = agentWarpFocusURL(focus);
  // Any of Warp's channels (Stable, Preview, ...) takes the URL.
  if (!url || !agentDesktopApps().runningWithPrefix("dev.warp.")) return false;
  return agentOpenURL(*url);
}

// False covers a file that cannot be read yet as well as text that is not a JSON object, so the
// caller can simply poll again.
bool readAnswer(const std::filesystem::path& file, nlohmann::json& answer) {
  const auto text = readStoredFile(file);
  if (text.state != StoredFile::State::read) return false;
  answer = parseJson(text.text).value_or(nlohmann::json());
  return answer.is_object();
}

}  // namespace

std::optional<AgentTtyWindow> agentTtyWindow(const std::string& tty) {
  const auto leader = ttySessionLeader(tty);
  if (!leader) return std::nullopt;
  auto& apps = agentDesktopApps();
  const auto owner = apps.windowOwner(agentAncestorPids(*leader, 20));
  if (!owner) return std::nullopt;
  AgentTtyWindow place{*owner, std::nullopt};
  if (const auto exported = exportedWindow(*leader)) place.window = apps.ownedWindowHolding(*owner, *exported);
  // Without a usable WINDOWID, a single window is unambiguous. With two or more the field stays
  // empty, and raiseTtyWindow then activates the owner by pid instead of picking a window at
  // random.
  if (!place.window) {
    const auto windows = apps.windowsOf(*owner);
    if (windows.size() == 1) place.window = windows.front();
  }
  return place;
}

SerialQueue& agentJumpQueue() {
  // Kept for the life of the process: a jump still running at exit must not
  // hold it up.
  static SerialQueue* queue = new SerialQueue("zarn.nimbar.agent-jump");
  return *queue;
}

bool agentOpenURL(const std::string& url) {
  if (!QUrl(QString::fromStdString(url), QUrl::StrictMode).isValid()) return false;
  ProcessRunRequest request;
  request.executable = "/usr/bin/xdg-open";
  request.arguments = {url};
  request.environment = processEnvironment();
  request.timeout = 5;
  auto result = processRun(request);
  // Exit code 0 says that xdg-open handed the link on, not that the app reached the session. A
  // plan still ends there, since the step counts as done.
  return result.started && !result.timedOut && result.code == 0;
}

std::optional<std::string> claudeDesktopSessionLink(const std::string& local) {
  // The whole id must match and needs at least one character after the prefix, so "local_" alone
  // gives no link. Slashes, "?" and "#" are refused, which keeps the id a single path segment.
  static const std::regex valid("^local_[A-Za-z0-9_-]+$");
  if (!std::regex_match(local, valid)) return std::nullopt;
  return "claude://claude.ai/epitaxy/" + local;
}

// What a step carries depends on its kind: `text` is a session or thread id for the desktop apps
// and a tty for tmux and terminalWindow, while editorTerminal uses `bundles` and `pids`. A kind
// that cannot be served here returns false, so the plan moves on.
bool runAgentJumpStep(const AgentJumpStep& step, const std::filesystem::path& home) {
  switch (step.kind) {
    case StepKind::claudeDesktop: return openClaudeDesktop(step.text, home);
    case StepKind::codexThread: return openCodexThread(step.text);
    case StepKind::terminal: return false;  // AppleScript terminals are not on this desktop
    case StepKind::tmux: return focusTmuxPane(step.text);
    case StepKind::warp: return openWarp(step.text);
    case StepKind::editorTerminal: return focusEditorTerminal(step.bundles, step.pids, home);
    case StepKind::terminalWindow: return raiseTtyWindow(step.text);
    case StepKind::activate: return activateFirstRunning(step.bundles);
    case StepKind::browserTab: {
      const auto& focus = agentTerminalHooks().focusBrowserTab;
      return focus && focus(step.tab);
    }
    case StepKind::zarnWindow: return false;
  }
  return false;
}

void runAgentJumpPlan(AgentJumpPlan plan, const std::filesystem::path& home) {
  // The closure owns the plan and a copy of `home`, because the caller's objects may be gone when
  // it runs. A slow step delays the steps after it and also every later jump on this queue.
  agentJumpQueue().async([plan = std::move(plan), home] {
    for (const auto& step : plan)
      if (runAgentJumpStep(step, home)) return;
  });
}

void activateOffNimbarAgent(const std::string& id, const std::filesystem::path& home) {
  agentJumpQueue().async([id, home] {
    auto record = claudeDesktopRecord(id, claudeDesktopSessionRecords(home));
    std::optional<std::string> source;
    // A desktop record settles the source as "claude" without asking the hook. With neither a
    // record nor a hook, the source stays empty and the plan is built from the id alone.
    if (record) {
      source = "claude";
    } else if (const auto& archived = agentTerminalHooks().agentArchivedSession) {
      source = archived(id, home.string());
    }
    for (const auto& step : agentOffNimbarJumpPlan(id, source, record))
      if (runAgentJumpStep(step, home)) return;
  });
}

std::filesystem::path agentEditorBridgeDirectory(const std::filesystem::path& home) {
  return home / ".zarn-nimbar" / "editor";
}

// The request goes into one shared file and the answer comes back in a file named after the
// request's id. Without an answer in time nothing is raised and the result is false, so the plan
// can try another step.
bool focusEditorTerminal(const std::vector<std::string>& bundles, const std::vector<int32_t>& pids,
                         const std::filesystem::path& home, double timeout) {
  std::optional<std::string> editor;
  for (const auto& bundle : bundles)
    if (agentDesktopApps().running(bundle)) {
      editor = bundle;
      break;
    }
  if (!editor) return false;
  const auto folder = agentEditorBridgeDirectory(home);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  // A fresh id for each request keeps a late answer to an earlier one from being taken for this
  // one.
  const auto id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  nlohmann::json request{{"id", id}, {"pids", pids}, {"time", now}};
  // The atomic write keeps the reader from seeing half a request. The name is fixed, so a newer
  // request replaces one not yet picked up.
  if (!writeFileAtomically(folder / "focus-request.json", request.dump())) return false;
  const auto answerFile = folder / ("focus-" + id + ".json");
  // The deadline uses the steady clock, so setting the system time cannot stretch or cut the wait.
  // With the default 1.5 s and 100 ms sleeps the answer is read about 15 times at most.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  nlohmann::json answer;
  bool answered = false;
  while (std::chrono::steady_clock::now() < deadline) {
    if ((answered = readAnswer(answerFile, answer))) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::filesystem::remove(answerFile, ec);
  if (!answered) return false;
  // A missing title, or one that is not a string, becomes empty: the editor is still activated,
  // but no particular window is looked for.
  const std::string title = answer.value("title", nlohmann::json()).is_string() ? answer["title"].get<std::string>() : "";
  agentDesktopApps().activate(*editor);
  if (!title.empty())
    for (int32_t pid : pids)
      if (agentDesktopApps().raiseWindow(pid, title)) break;
  // The answer itself counts as success, so a failed activation or an unmatched title does not
  // send the plan on to another step.
  return true;
}

// An empty title has to be refused first, since find("") succeeds at position 0 of any window
// title.
bool agentEditorTitleMatches(const std::string& window, const std::string& title) {
  return !title.empty() && window.find(title) != std::string::npos;
}

}  // namespace nimbar
