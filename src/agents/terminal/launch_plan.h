#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// Where a new session starts, in menu order.
enum class AgentLaunchTarget { claudeDesktop, ghostty, iterm, terminal, tmux };

const std::vector<AgentLaunchTarget>& agentLaunchTargets();
std::string agentLaunchTargetRaw(AgentLaunchTarget target);
std::optional<AgentLaunchTarget> agentLaunchTargetFromRaw(const std::string& raw);
// The name shown, in the interface language.
std::string agentLaunchTargetName(AgentLaunchTarget target);
// Every target runs both tools, except the Claude desktop app ("claude" only).
bool agentLaunchTargetSupports(AgentLaunchTarget target, const std::string& tool);

struct AgentLaunchRequest {
  std::string source;
  std::string cwd;
  std::string prompt;
  AgentLaunchTarget target = AgentLaunchTarget::terminal;
  std::string outer;  // bundle of the terminal app that shows the user's tmux
  bool operator==(const AgentLaunchRequest&) const = default;
};

// One launch: open a link, start a terminal program (argv, no shell of
// ours), or type the command into a new tmux window.
struct AgentLaunchStep {
  enum class Kind { url, program, tmux };
  Kind kind = Kind::url;
  std::string url;
  std::vector<std::string> argv;  // program
  std::string cwd;                // program, tmux
  std::string command;            // tmux
  std::string outer;              // tmux
  bool operator==(const AgentLaunchStep&) const = default;
};

// One shell word of ASCII only: quoted as core's shellQuoted, or rebuilt by printf with
// octal escapes when the text holds other characters.
std::string agentAsciiShellWord(const std::string& text);
// "claude" or "codex", then the prompt (lines joined by spaces, trimmed) as
// one word when there is one.
std::string agentLaunchCommand(const std::string& source, const std::string& prompt, bool ascii);
// The step that carries out the request, or none.
std::optional<AgentLaunchStep> agentLaunchPlan(const AgentLaunchRequest& request);
// Drops the launching tools' and this application's variables, keeping
// CLAUDE_CONFIG_DIR and CODEX_HOME.
std::map<std::string, std::string> agentLaunchEnvironment(const std::map<std::string, std::string>& environment);

// Runs an executable (no shell, 3 s at most); its standard output as it
// came on exit 0, else none.
std::optional<std::string> agentRunToolOutput(const std::string& path, const std::vector<std::string>& args,
                                              double timeout = 3);
// The same output trimmed.
std::optional<std::string> agentRunTool(const std::string& path, const std::vector<std::string>& args,
                                        double timeout = 3);
// Starts a program detached in its own session with the filtered
// environment; true when it is still alive after 1 s or exited 0 by then.
// The child is reaped whenever it ends.
bool agentStartDetached(const std::vector<std::string>& argv, const std::string& cwd);
// Carries out a step. Blocking: run on a worker.
bool runAgentLaunch(const AgentLaunchStep& step);
// Where a program is on PATH, or none.
std::optional<std::string> agentFindProgram(const std::string& name);

}  // namespace nimbar
