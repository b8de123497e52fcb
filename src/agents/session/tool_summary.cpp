/*
 * Words the header of a run of tool calls by splitting the run into shell commands and everything
 * else. agentToolSummary does the counting, and two helpers supply the singular or plural text for
 * each part.
 */
#include "agents/session/tool_summary.h"

#include "core/language.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace nimbar {

bool agentCommandTool(const std::string& tool) {
  static constexpr std::array<std::string_view, 8> commands = {
      "Bash", "exec_command", "shell", "shell_command", "local_shell", "container.exec", "run_shell_command", "Shell"};
  return std::find(commands.begin(), commands.end(), tool) != commands.end();
}

namespace {

std::string commandText(long c) {
  if (c == 1) return L("运行了 1 条命令", "Ran a command");
  const std::string n = std::to_string(c);
  return L("运行了 " + n + " 条命令", "Ran " + n + " commands");
}

std::string otherText(long o) {
  if (o == 1) return L("用了 1 个工具", "used a tool");
  const std::string n = std::to_string(o);
  return L("用了 " + n + " 个工具", "used " + n + " tools");
}

}  // namespace

std::string agentToolSummary(const std::vector<AgentTranscriptItem>& tools) {
  const long c = std::count_if(tools.begin(), tools.end(), [](const auto& item) { return agentCommandTool(item.tool); });
  const long o = static_cast<long>(tools.size()) - c;
  // Tested first, so an empty run takes the command wording instead of "used 0 tools".
  if (o == 0) return commandText(c);
  // Worded to follow the command part; when it stands alone its first letter is raised, so "used 3
  // tools" becomes "Used 3 tools".
  std::string others = otherText(o);
  if (c == 0) {
    // Only the English text starts with a lower-case letter.
    if (!others.empty() && others[0] >= 'a' && others[0] <= 'z') others[0] = static_cast<char>(others[0] - 'a' + 'A');
    return others;
  }
  return commandText(c) + L("，", ", ") + others;
}

}  // namespace nimbar
