/*
 * Words the title and explanation of a request card. The title joins the agent's name with a piece
 * chosen from the tool and its input, falling back to general wording when details are missing;
 * the explanation takes the first reason that applies, from danger through a long wait to the
 * approval tally.
 */
#include "agents/requests/request_text.h"

#include "agents/sources/text_units.h"
#include "core/language.h"

#include <QString>
#include <QUrl>

#include <set>
#include <vector>

namespace nimbar {

namespace {

using nlohmann::json;

struct McpName {
  std::string server;
  std::string tool;
};

// "mcp__server__a__b" -> {server, "a__b"}; none without a server and a tool.
std::optional<McpName> mcpName(const std::string& tool) {
  if (!tool.starts_with("mcp__")) return std::nullopt;
  const std::string rest = tool.substr(5);
  const auto cut = rest.find("__");
  if (cut == std::string::npos || cut == 0) return std::nullopt;
  return McpName{rest.substr(0, cut), rest.substr(cut + 2)};
}

// The first key that holds a text wins, so a "file_path" of another type still lets
// "notebook_path" or "path" name the file.
std::string fileName(const json& input) {
  for (const char* key : {"file_path", "notebook_path", "path"}) {
    const auto it = input.find(key);
    if (it != input.end() && it->is_string()) return lastPathComponent(it->get<std::string>());
  }
  return {};
}

// Having a "command" member is enough whatever the tool is called; the name list catches shell
// calls whose input lacks one.
bool isCommand(const std::string& tool, const json& input) {
  static const std::set<std::string> shells = {"Bash", "Shell", "run_shell_command", "exec_command",
                                               "shell", "local_shell", "bash"};
  return input.contains("command") || shells.count(tool) > 0;
}

// A URL without a scheme, such as "example.com/a", parses as a bare path with no host, so it ends
// in the general wording like an invalid one.
std::string webHost(const json& input) {
  const auto it = input.find("url");
  if (it == input.end() || !it->is_string()) return {};
  const QUrl url(QString::fromStdString(it->get<std::string>()), QUrl::StrictMode);
  return url.isValid() ? url.host().toStdString() : std::string();
}

// The order decides: the command test comes first, so an "Edit" with a "command" is titled as a
// command. Each piece starts with a space because the agent's name is put directly before it, and
// danger changes the command wording alone.
std::string titlePiece(const std::string& tool, const json& input, bool danger) {
  if (isCommand(tool, input)) {
    return danger ? L(" 要跑一条危险命令", " wants to run a dangerous command") : L(" 要跑一条命令", " wants to run a command");
  }
  const std::string file = fileName(input);
  if (tool == "Edit" || tool == "MultiEdit" || tool == "NotebookEdit" || tool == "apply_patch") {
    return file.empty() ? L(" 要改文件", " wants to edit files") : L(" 要改 " + file, " wants to edit " + file);
  }
  if (tool == "Write") return file.empty() ? L(" 要写文件", " wants to write a file") : L(" 要写入 " + file, " wants to write " + file);
  if (tool == "Read") return file.empty() ? L(" 要读文件", " wants to read a file") : L(" 要读 " + file, " wants to read " + file);
  if (tool == "WebFetch") {
    const std::string host = webHost(input);
    return host.empty() ? L(" 要打开网页", " wants to open a web page") : L(" 要打开 " + host, " wants to open " + host);
  }
  if (tool == "WebSearch") return L(" 要搜索网页", " wants to search the web");
  if (const auto mcp = mcpName(tool)) {
    return L(" 要用 " + mcp->server + " 的 " + mcp->tool, " wants to use " + mcp->tool + " from " + mcp->server);
  }
  return L(" 要用 " + tool, " wants to use " + tool);
}

}  // namespace

std::string agentToolDisplayName(const std::string& tool) {
  const auto mcp = mcpName(tool);
  return mcp ? mcp->server + ": " + mcp->tool : tool;
}

std::string agentRequestTitle(const std::string& agentName, const std::string& tool, const json& input,
                              bool danger) {
  static const json empty = json::object();
  // Both choices are const lvalues, so a large input is passed by reference and not copied;
  // anything but an object reads as an empty one.
  return agentName + titlePiece(tool, input.is_object() ? input : empty, danger);
}

std::string agentRequestExplanation(const std::string& tool, const std::optional<AgentTallyText>& tally,
                                    const std::optional<std::string>& danger, AgentWaitLevel level,
                                    double waited, int othersBusy) {
  if (danger) return *danger;
  const std::string name = agentToolDisplayName(tool);
  if (level == AgentWaitLevel::overdue) {
    // Seconds are cut down to whole minutes: 150 / 60 = 2.5 is shown as 2.
    const std::string minutes = std::to_string(static_cast<long long>(waited / 60));
    if (othersBusy < 1) {
      return L("已经停了 " + minutes + " 分钟，没有别的会话在跑，都在等这一步。",
               "Stopped for " + minutes + " min. Nothing else is running; everything is waiting on this.");
    }
    const std::string busy = std::to_string(othersBusy);
    return L("已经停了 " + minutes + " 分钟。另外 " + busy + " 个会话还在跑，没被它挡住。",
             "Stopped for " + minutes + " min. " + busy + " other session" +
                 (othersBusy == 1 ? " is" : "s are") + " still running.");
  }
  // asked includes the present request, so asked = 3 with no approvals means earlier ones went by
  // without one, while asked = 1 falls through to the "First" text below, as does a missing tally.
  if (tally && tally->count < 1 && tally->asked > 1)
    return L("这个会话里你还没批过 " + name + "。", "You haven't allowed " + name + " in this session yet.");
  if (!tally || tally->count < 1) {
    return L("这个会话第一次要你批 " + name + "。", "First " + name + " request in this session.");
  }
  const std::string count = std::to_string(tally->count);
  return L("这个会话里你已批过 " + count + " 次 " + name + "，上一次在 " + tally->last + "。",
           "You've allowed " + name + " " + count + " time" + (tally->count == 1 ? "" : "s") +
               " in this session, last at " + tally->last + ".");
}

std::string agentDangerShortText(const std::string& reason) {
  auto cut = reason.find("\xEF\xBC\x9A");  // "："
  // The space after the colon is required, so a reason holding "C:\x" is not cut there. Both marks
  // start on a character boundary, so cutting at the byte offset splits no UTF-8 character.
  if (cut == std::string::npos) cut = reason.find(": ");
  return cut == std::string::npos ? reason : reason.substr(0, cut);
}

}  // namespace nimbar
