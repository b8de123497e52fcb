#pragma once

#include "agents/sources/transcript_item.h"

#include <string>
#include <vector>

namespace nimbar {

// A shell-command tool ("Bash", "exec_command", "shell", "shell_command",
// "local_shell", "container.exec", "run_shell_command", "Shell"); exact,
// case-sensitive names.
bool agentCommandTool(const std::string& tool);

// The closed header of a run of tool calls: how many commands ran and how
// many other tools were used ("Ran 2 commands, used a tool", "Used 3
// tools"), in the interface language. An empty run counts 0 commands.
std::string agentToolSummary(const std::vector<AgentTranscriptItem>& tools);

}  // namespace nimbar
