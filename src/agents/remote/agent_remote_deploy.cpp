/*
 * Turns an ssh run of the installer script into a status text and, on success, the remote home
 * path. One host's deployment pipes the script to a remote shell and looks for marker lines in
 * what comes back. The list version runs hosts one after another, gathers homes and texts, and
 * writes the homes file once at the end.
 */
#include "agents/remote/agent_remote_deploy.h"

#include "agents/remote/agent_remote_hosts.h"
#include "agents/remote/agent_remote_installer.h"
#include "agents/remote/agent_ssh.h"
#include "agents/sources/session_text.h"
#include "core/language.h"
#include "core/log.h"

#include <QString>

#include <sstream>

namespace nimbar {

namespace {

// Must stay the same text as the line the installer script echoes last.
constexpr std::string_view homePrefix = "ZARN_NIMBAR_HOME=";

std::string failed(const std::string& output) { return L("失败：", "Failed: ") + agentOneLine(output, 120); }

// The rest of the first line that starts with the home prefix, trimmed.
std::optional<std::string> printedHome(const std::string& output) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(homePrefix))
      return QString::fromStdString(line.substr(homePrefix.size())).trimmed().toStdString();
  return std::nullopt;
}

}  // namespace

AgentRemoteDeployment agentDeployRemote(const std::string& host, const std::string& ssh) {
  const auto result = agentRunSSH({host, "sh -s"}, agentRemoteInstaller(host), 60, ssh);
  // Tested before the exit status, because the script ends with 0 when python3 is absent and would
  // otherwise show up as a general failure.
  if (result.output.find("ZARN_NIMBAR_ERROR=python3") != std::string::npos)
    return {L("远程没有 python3，无法合并 hooks", "python3 is missing on the remote, so the hooks weren't merged"),
            std::nullopt};
  // The script prints its home only after the merge has succeeded, so status 0 and that line
  // together mean the hooks are in place.
  const auto home = result.status == 0 ? printedHome(result.output) : std::nullopt;
  if (!home) return {failed(result.output), std::nullopt};
  if (!agentRemoteHomeUsable(*home))
    return {L("失败：远程主目录不能用于隧道：", "Failed: the remote home can't carry a tunnel: ") +
                agentOneLine(*home, 120),
            std::nullopt};
  return {L("已部署", "Deployed"), home};
}

std::map<std::string, std::string> agentDeployRemotes(const std::vector<std::string>& hosts,
                                                      const std::filesystem::path& home, const std::string& ssh) {
  // Starting from the stored map keeps hosts outside this run; a host that fails now also keeps
  // its earlier home.
  auto homes = loadAgentRemoteHomes(home);
  std::map<std::string, std::string> statuses;
  std::vector<std::string> recorded;
  for (const auto& host : hosts) {
    auto deployment = agentDeployRemote(host, ssh);
    if (deployment.home) {
      homes[host] = *deployment.home;
      recorded.push_back(host);
    }
    statuses[host] = std::move(deployment.status);
  }
  if (recorded.empty() || saveAgentRemoteHomes(home, homes)) return statuses;
  // Without its recorded home a deployed host gets no tunnel: say so.
  logLine(logHooks(), "cannot save the remote homes to " + agentRemoteHomesURL(home).string());
  for (const auto& host : recorded)
    statuses[host] = L("已部署，但无法保存远程主目录，隧道不会启动", "Deployed, but its home couldn't be saved, so no tunnel starts");
  return statuses;
}

}  // namespace nimbar
