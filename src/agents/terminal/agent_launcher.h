#pragma once

#include "agents/record/agent_session.h"
#include "agents/terminal/launch_plan.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

class DefaultsStore;

// The defaults key of the last launches: {"dirs": [...], "target": raw,
// "source": tool}.
inline constexpr const char* agentLaunchDefaultsKey = "ZarnNimbar.agentLaunch";

// Recent working folders: sessions (newest first, local, not in-app), then
// launched folders; worktree folders cut to their project, temporary and
// root folders left out; at most `limit`.
std::vector<std::string> agentRecentDirs(const std::vector<AgentSession>& sessions,
                                         const std::vector<std::string>& launched, int limit = 8);
// The target to preselect from where the newest sessions run.
AgentLaunchTarget agentLaunchDefaultTarget(const std::vector<AgentSession>& sessions,
                                           const std::vector<AgentLaunchTarget>& installed);
// The bundle of the app showing the user's tmux, or "".
std::string agentTmuxOuter(const std::vector<AgentSession>& sessions);

// The new-session composer's state. Main thread only; `changed` after every
// change of a shown field.
class AgentLauncher : public QObject {
  Q_OBJECT

 public:
  explicit AgentLauncher(DefaultsStore& store, QObject* parent = nullptr);

  bool open = false;
  std::string cwd;
  std::string prompt;
  std::string source = "claude";
  AgentLaunchTarget target = AgentLaunchTarget::terminal;
  bool launching = false;
  std::string note;
  std::vector<std::string> launched;
  std::optional<AgentLaunchTarget> savedTarget;
  std::vector<AgentLaunchTarget> installed;
  bool codexAvailable = false;

  // Seams (tests replace them): whether a target is installed, where the
  // Codex tool is, how a step runs (on a pool thread).
  std::function<bool(AgentLaunchTarget)> targetInstalled;
  std::function<bool()> codexFound;
  std::function<bool(const AgentLaunchStep&)> runStep;

  void refreshInstalled();
  // Folders for the menu: recent folders that still exist, at most 8.
  std::vector<std::string> dirs(const std::vector<AgentSession>& sessions) const;
  void show(const std::vector<AgentSession>& sessions, const std::optional<std::string>& folder,
            const std::filesystem::path& home);
  void close();
  // Starts the chosen session on a pool thread; `done` runs on the main
  // thread after a successful launch.
  void launch(const std::vector<AgentSession>& sessions);
  // Picks a tool; a target that cannot run it gives way.
  void chooseSource(const std::string& tool);
  void chooseTarget(AgentLaunchTarget chosen);
  void chooseFolder(const std::string& folder);
  void setPrompt(const std::string& text);

 signals:
  void changed();
  void launchSucceeded();

 private:
  void finish(const AgentLaunchRequest& request, bool ok);
  AgentLaunchTarget firstSupporting(const std::string& tool) const;

  DefaultsStore& store_;
};

// The one launcher of the process, over the shared defaults store.
AgentLauncher& agentLauncher();

}  // namespace nimbar
