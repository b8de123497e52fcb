/*
 * Holds the state of the composer that starts a new agent session, and remembers the last
 * successful choice. Showing it probes the launch targets, then picks a folder and a target from
 * the saved choice or the newest sessions. Launching turns the fields into a step, runs it in the
 * background and returns to the main thread, where finish() either leaves a note or stores the
 * choice. Background work takes copies of the callbacks and a QPointer that is tested only on the
 * main thread, so the launcher may be destroyed in the meantime.
 */
#include "agents/terminal/agent_launcher.h"

#include "agents/list/agent_session_places.h"
#include "agents/terminal/agent_tmux.h"
#include "core/background.h"
#include "core/defaults_store.h"
#include "core/language.h"
#include "core/main_queue.h"

#include <QPointer>

#include <algorithm>

namespace nimbar {

namespace {

// The pointers refer into `sessions`, so the result is valid only while that vector lives
// unchanged. Sessions with equal times keep their given order.
std::vector<const AgentSession*> newestFirst(const std::vector<AgentSession>& sessions) {
  std::vector<const AgentSession*> out;
  for (const auto& s : sessions) out.push_back(&s);
  std::stable_sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->updated > b->updated; });
  return out;
}

bool local(const AgentSession& s) { return !s.host && !s.inApp(); }

bool offered(const std::string& path) {
  if (path.empty() || path.front() != '/' || path == "/") return false;
  // The trailing slashes limit the match to whole folder names: "/tmp/x" is refused, "/tmpfiles/x"
  // is not.
  for (const char* temp : {"/tmp/", "/private/tmp/", "/var/folders/", "/private/var/folders/"})
    if (path.starts_with(temp)) return false;
  return true;
}

bool installedByDefault(AgentLaunchTarget target) {
  switch (target) {
    case AgentLaunchTarget::tmux: {
      auto tmux = agentTmuxPath();
      // The program alone is not enough: tmux counts as installed only when it answers
      // has-session, since a new window needs a running server.
      return tmux && agentRunTool(*tmux, {"has-session"}, 1).has_value();
    }
    case AgentLaunchTarget::ghostty: return agentFindProgram("ghostty").has_value();
    case AgentLaunchTarget::terminal: return agentFindProgram("x-terminal-emulator").has_value();
    case AgentLaunchTarget::claudeDesktop:
    case AgentLaunchTarget::iterm: return false;
  }
  return false;
}

}  // namespace

std::vector<std::string> agentRecentDirs(const std::vector<AgentSession>& sessions,
                                         const std::vector<std::string>& launched, int limit) {
  std::vector<std::string> candidates;
  for (const auto* s : newestFirst(sessions))
    if (local(*s)) candidates.push_back(s->cwd);
  candidates.insert(candidates.end(), launched.begin(), launched.end());
  std::vector<std::string> out;
  for (auto path : candidates) {
    // "/home/u/app/.claude/worktrees/fix" becomes "/home/u/app". Cutting comes before the
    // duplicate test, so several worktrees of one project give one entry, placed where the newest
    // of them stood.
    if (auto cut = path.find("/.claude/worktrees/"); cut != std::string::npos) path.resize(cut);
    if (offered(path) && std::find(out.begin(), out.end(), path) == out.end()) out.push_back(path);
  }
  // The clamp turns a negative limit into an empty list instead of a huge size.
  if (static_cast<int>(out.size()) > limit) out.resize(std::max(0, limit));
  return out;
}

// The newest local session whose place is both recognised and installed decides; others are passed
// over, not treated as an answer. The desktop app is tested before the terminal name, so it wins
// when both would fit. With no match the first installed target other than the desktop app is
// taken, and `terminal` is the last resort even when it is not installed.
AgentLaunchTarget agentLaunchDefaultTarget(const std::vector<AgentSession>& sessions,
                                           const std::vector<AgentLaunchTarget>& installed) {
  auto has = [&](AgentLaunchTarget t) { return std::find(installed.begin(), installed.end(), t) != installed.end(); };
  for (const auto* s : newestFirst(sessions)) {
    if (!local(*s)) continue;
    std::optional<AgentLaunchTarget> target;
    if (agentInClaudeDesktop(*s)) target = AgentLaunchTarget::claudeDesktop;
    else if (s->terminal == "ghostty") target = AgentLaunchTarget::ghostty;
    else if (s->terminal == "iTerm.app") target = AgentLaunchTarget::iterm;
    else if (s->terminal == "Apple_Terminal") target = AgentLaunchTarget::terminal;
    else if (s->terminal == "tmux") target = AgentLaunchTarget::tmux;
    if (target && has(*target)) return *target;
  }
  for (auto t : installed)
    if (t != AgentLaunchTarget::claudeDesktop) return t;
  return AgentLaunchTarget::terminal;
}

std::string agentTmuxOuter(const std::vector<AgentSession>& sessions) {
  for (const auto* s : newestFirst(sessions))
    if (s->terminal == "tmux" && !s->host && !s->bundle.empty()) return s->bundle;
  return "";
}

AgentLauncher::AgentLauncher(DefaultsStore& store, QObject* parent) : QObject(parent), store_(store) {
  targetInstalled = installedByDefault;
  codexFound = [] { return agentFindProgram("codex").has_value(); };
  runStep = runAgentLaunch;
  auto saved = store_.value(agentLaunchDefaultsKey);
  // value() throws on JSON that is not an object, hence this test. Below, each field is checked by
  // type on its own, so one bad entry leaves the rest usable and the defaults in place.
  if (!saved || !saved->is_object()) return;
  if (auto dirs = saved->value("dirs", nlohmann::json()); dirs.is_array())
    for (const auto& dir : dirs)
      if (dir.is_string()) launched.push_back(dir.get<std::string>());
  if (auto raw = saved->value("target", nlohmann::json()); raw.is_string())
    savedTarget = agentLaunchTargetFromRaw(raw.get<std::string>());
  if (auto tool = saved->value("source", nlohmann::json()); tool.is_string()) source = tool.get<std::string>();
}

// The targets are probed at once because show() reads `installed` right after this call. The
// search for Codex goes to the background, so `codexAvailable` keeps its previous value until
// `changed` is emitted.
void AgentLauncher::refreshInstalled() {
  installed.clear();
  for (auto t : agentLaunchTargets())
    if (targetInstalled(t)) installed.push_back(t);
  QPointer<AgentLauncher> weak(this);
  auto find = codexFound;
  background::enqueue("zarn.nimbar.agent-launch", [weak, find] {
    const bool found = find();
    onMain([weak, found] {
      if (!weak) return;
      weak->codexAvailable = found;
      if (!found && weak->source == "codex") weak->source = "claude";
      emit weak->changed();
    });
  });
}

std::vector<std::string> AgentLauncher::dirs(const std::vector<AgentSession>& sessions) const {
  std::vector<std::string> out;
  std::error_code ec;
  // The existence test runs after the cut to 8, so a deleted folder shortens the menu and no older
  // one moves up.
  for (const auto& dir : agentRecentDirs(sessions, launched, 8))
    if (std::filesystem::exists(dir, ec)) out.push_back(dir);
  return out;
}

AgentLaunchTarget AgentLauncher::firstSupporting(const std::string& tool) const {
  for (auto t : installed)
    if (agentLaunchTargetSupports(t, tool)) return t;
  return AgentLaunchTarget::terminal;
}

void AgentLauncher::show(const std::vector<AgentSession>& sessions, const std::optional<std::string>& folder,
                         const std::filesystem::path& home) {
  // This must come first: the choice of target below depends on the fresh `installed` list.
  refreshInstalled();
  if (folder) {
    cwd = *folder;
  } else {
    auto recent = dirs(sessions);
    cwd = recent.empty() ? home.string() : recent.front();
  }
  if (savedTarget && std::find(installed.begin(), installed.end(), *savedTarget) != installed.end())
    target = *savedTarget;
  else
    target = agentLaunchDefaultTarget(sessions, installed);
  // The saved or guessed target was chosen without regard to the tool, so it is checked against
  // `source` last.
  if (!agentLaunchTargetSupports(target, source)) target = firstSupporting(source);
  note.clear();
  open = true;
  emit changed();
}

void AgentLauncher::close() {
  open = false;
  note.clear();
  emit changed();
}

void AgentLauncher::chooseSource(const std::string& tool) {
  source = tool;
  if (target == AgentLaunchTarget::claudeDesktop && tool != "claude") target = firstSupporting(tool);
  emit changed();
}

void AgentLauncher::chooseTarget(AgentLaunchTarget chosen) {
  target = chosen;
  emit changed();
}

void AgentLauncher::chooseFolder(const std::string& folder) {
  cwd = folder;
  emit changed();
}

void AgentLauncher::setPrompt(const std::string& text) { prompt = text; }

void AgentLauncher::launch(const std::vector<AgentSession>& sessions) {
  // Only one launch runs at a time; a second call while one is pending does nothing.
  if (launching) return;
  // The request is a snapshot. Edits made while the step runs do not change what finish() reports
  // or stores.
  AgentLaunchRequest request{source, cwd, prompt, target, agentTmuxOuter(sessions)};
  auto step = agentLaunchPlan(request);
  if (!step) return;
  launching = true;
  note.clear();
  emit changed();
  QPointer<AgentLauncher> weak(this);
  auto run = runStep;
  background::enqueue("zarn.nimbar.agent-launch", [weak, run, step = *step, request] {
    const bool ok = run(step);
    onMain([weak, request, ok] {
      if (weak) weak->finish(request, ok);
    });
  });
}

void AgentLauncher::finish(const AgentLaunchRequest& request, bool ok) {
  launching = false;
  // On failure the composer stays open with its prompt, so the user can try again, and the saved
  // choice is untouched.
  if (!ok) {
    const auto name = agentLaunchTargetName(request.target);
    note = request.target == AgentLaunchTarget::tmux
               ? L("没能在 tmux 里开新窗口：确认 tmux 正在运行", "Couldn't open a tmux window. Make sure tmux is running")
               : L("没能打开 " + name + "：确认它已安装并能启动",
                   "Couldn't open " + name + ". Make sure it is installed and can start");
    emit changed();
    return;
  }
  // Most recent first, no duplicates, at most five. Launching c with {a, b, c, d, e} stored gives
  // {c, a, b, d, e}; launching f instead gives {f, a, b, c, d} and drops e.
  std::vector<std::string> dirs{request.cwd};
  for (const auto& dir : launched)
    if (dir != request.cwd && dirs.size() < 5) dirs.push_back(dir);
  launched = dirs;
  savedTarget = request.target;
  store_.set(agentLaunchDefaultsKey, nlohmann::json{{"dirs", launched},
                                                    {"target", agentLaunchTargetRaw(request.target)},
                                                    {"source", request.source}});
  // The fields are reset before the signals go out, so receivers see a closed composer with an
  // empty prompt.
  prompt.clear();
  open = false;
  emit changed();
  emit launchSucceeded();
}

AgentLauncher& agentLauncher() {
  // Created on first use and never deleted, so no destructor of it runs during exit.
  static AgentLauncher* launcher = new AgentLauncher(DefaultsStore::shared());
  return *launcher;
}

}  // namespace nimbar
