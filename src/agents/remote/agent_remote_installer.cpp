/*
 * Builds the shell script that installs the hooks on a remote host. The event lists become a JSON
 * plan, the plan replaces a placeholder in the embedded Python program, and that program and the
 * hook script travel inside the shell script as here-documents. One stream on standard input thus
 * carries everything the host needs.
 */
#include "agents/remote/agent_remote_installer.h"

#include "agents/hooks/hook_events.h"
#include "agents/hooks/hook_script.h"
#include "agents/remote/agent_remote_hosts.h"

#include "agentRemoteMergeBytes_bytes.h"
#include "core/text.h"

namespace nimbar {

const std::string_view agentRemoteMergeProgram(reinterpret_cast<const char*>(agentRemoteMergeBytes),
                                               agentRemoteMergeBytesSize);

namespace {

nlohmann::json entries(const std::string& source, const AgentHookEvents& events) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& event : events) {
    nlohmann::json entry = {{"event", event.name},
                            {"command", agentHookCommand(source)},
                            {"timeout", agentHookTimeout(source, event.name)}};
    if (event.matcher) entry["matcher"] = *event.matcher;
    list.push_back(std::move(entry));
  }
  return list;
}

// The plan as the merge program's literal: sorted keys (nlohmann's object
// order), "{}" when it cannot be written.
std::string planText() {
  try {
    return agentRemoteHookPlan().dump();
  } catch (const nlohmann::json::exception&) {
    return "{}";
  }
}

std::string mergeProgram() {
  std::string program(agentRemoteMergeProgram);
  const std::string placeholder = "@PLAN@";
  // The program must contain the placeholder, since replace throws when find gives npos; just the
  // first occurrence is filled in.
  program.replace(program.find(placeholder), placeholder.size(), planText());
  return program;
}

// Quoting the word stops the remote shell from expanding "$", backquotes and backslashes in the
// body. The closing word must stand alone on its line, hence the added line feed, and no body line
// may equal it.
std::string hereDocument(const std::string& command, std::string_view word, std::string_view body) {
  std::string text = command + " <<'" + std::string(word) + "'\n";
  text += body;
  if (!text.ends_with('\n')) text += '\n';
  text += word;
  text += '\n';
  return text;
}

}  // namespace

nlohmann::json agentRemoteHookPlan() {
  return {{"marker", agentHookMarker},
          {"claude", entries("claude", agentHookEvents())},
          {"codex", entries("codex", codexHookEvents())}};
}

std::string agentRemoteInstaller(const std::string& host) {
  // Double quotes let the remote shell expand $HOME while a path with spaces stays one word.
  const std::string bin = "\"$HOME/.zarn-nimbar/bin/" + std::string(agentHookMarker) + "\"";
  // A failing step ends the script with a non-zero status before the home line, which the
  // deployment reads as a failure.
  std::string script = "set -e\n";
  script += "mkdir -p \"$HOME/.zarn-nimbar/bin\"\n";
  script += "chmod 700 \"$HOME/.zarn-nimbar\"\n";
  script += hereDocument("cat > " + bin, agentRemoteHookWord, agentHookScript);
  script += "chmod 755 " + bin + "\n";
  script += "printf '%s' " + shellQuoted(agentRemoteHostName(host)) + " > \"$HOME/.zarn-nimbar/host\"\n";
  // The hook script and host file are already written at this point; without python3 just the
  // merge is left out.
  script += "if ! command -v python3 >/dev/null 2>&1; then\n";
  script += "  echo ZARN_NIMBAR_ERROR=python3\n";
  script += "  exit 0\n";
  script += "fi\n";
  script += hereDocument("python3 -", agentRemotePythonWord, mergeProgram());
  script += "echo \"ZARN_NIMBAR_HOME=$HOME\"\n";
  return script;
}

}  // namespace nimbar
