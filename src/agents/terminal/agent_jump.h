#pragma once

#include "agents/terminal/jump_step.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

class SerialQueue;

// The serial queue "zarn.nimbar.agent-jump"; every plan runs on it.
SerialQueue& agentJumpQueue();

// Opens a link with xdg-open; true when it exits 0 within 5 s.
bool agentOpenURL(const std::string& url);

// The Claude desktop app's web-session link for its own session id
// ("local_" then letters, digits, "_" or "-"); none for any other id.
std::optional<std::string> claudeDesktopSessionLink(const std::string& local);

// The terminal window of a tty, as the jump finds it: the process owning it
// (the first ancestor of the tty's session leader that owns a window) and,
// where it can be told, the window itself. One process may show many
// windows (GNOME Terminal, Konsole, Ghostty): the window is the one the
// terminal exported to the tty's shell as WINDOWID when that process owns
// it, else the process's only window; none when the process shows several
// and named none. Blocking.
struct AgentTtyWindow {
  int32_t owner = 0;
  std::optional<uint32_t> window;
};
std::optional<AgentTtyWindow> agentTtyWindow(const std::string& tty);

// Performs one step; true when it brought the target to the front.
// Blocking: called on the jump queue.
bool runAgentJumpStep(const AgentJumpStep& step, const std::filesystem::path& home);

// Queues the plan on the jump queue; the steps run in order until one
// succeeds. Returns at once.
void runAgentJumpPlan(AgentJumpPlan plan, const std::filesystem::path& home);

// The jump for a run known only by its identifier: everything, the plan
// included, happens on the jump queue.
void activateOffNimbarAgent(const std::string& id, const std::filesystem::path& home);

// ---- Editor terminals ----

// ~/.zarn-nimbar/editor of `home`.
std::filesystem::path agentEditorBridgeDirectory(const std::filesystem::path& home);
// Asks the editor extension to show the integrated terminal owning one of
// the pids, waits up to `timeout` for its answer, then raises the editor.
bool focusEditorTerminal(const std::vector<std::string>& bundles, const std::vector<int32_t>& pids,
                         const std::filesystem::path& home, double timeout = 1.5);
// The window title holds the wanted (non-empty) title.
bool agentEditorTitleMatches(const std::string& window, const std::string& title);

}  // namespace nimbar
