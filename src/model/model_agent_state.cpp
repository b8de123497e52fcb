/*
 * Turns the agent session table into one JSON message for the host. A publish request only arms a
 * deadline, made on first use; when it fires, the message is built from the table as it stands
 * then, not as it stood at the request. Sessions living in the app and those the user's hiding
 * rules match are left out, and a missing optional fact is omitted from its entry rather than sent
 * as null.
 */
#include "model/nimbar_model.h"

#include "agents/hub/agent_payload.h"
#include "agents/sources/session_text.h"
#include "agents/sources/text_units.h"

#include <QPointer>

namespace nimbar {

using nlohmann::json;

namespace {

constexpr double kStatePushDelay = 2.0;

// Session dates are in seconds and the message carries milliseconds: 1.5 becomes 1500.
double epochMs(AgentDate date) {
  return date * 1000.0;
}

json agentStateEntry(const AgentSession& s, const std::optional<std::string>& app) {
  json entry = {
      {"id", s.id},
      {"source", s.source},
      {"project", s.project()},
      {"status", std::string(agentStatusName(s.status))},
      {"updatedAt", epochMs(agentLastActive(s))},
      {"startedAt", epochMs(s.started)},
  };
  if (s.title) entry["title"] = *s.title;
  if (s.host) entry["host"] = *s.host;
  if (s.taskId) entry["taskId"] = *s.taskId;
  if (s.model) entry["model"] = *s.model;
  // The copy lets project() name the main checkout, while the project member above keeps the
  // session's own root.
  if (!s.host && !agentEmbeddedApplication(s) && s.root) {
    AgentSession main = s;
    main.root = agentMainCheckout(*s.root);
    entry["folder"] = *main.root;
    entry["folderName"] = main.project();
  }
  if (app) entry["app"] = firstCharacters(*app, 40);
  // A tool name still held in another status is not sent.
  if (s.status == AgentStatus::runningTool && !s.tool.empty()) entry["tool"] = firstCharacters(s.tool, 60);
  if (agentBusy(s.status) && s.turnStarted) entry["turnStartedAt"] = epochMs(*s.turnStarted);
  if (const std::string first = agentFirstPrompt(s); !first.empty()) entry["firstPrompt"] = agentOneLine(first, 120);
  return entry;
}

}  // namespace

void NimbarModel::publishAgentState() {
  if (preview) return;
  if (!agentStatePush)
    agentStatePush = std::make_unique<NimbarDeadline>(scheduler(), [this] { sendToHost(agentStateMessage()); });
  agentStatePush->after(kStatePushDelay);
}

json NimbarModel::agentStateMessage() const {
  const auto dirs = agentHiddenRules(pref->agentHiddenDirs);
  const auto prompts = agentHiddenRules(pref->agentHiddenPrompts);
  json sessions = json::array();
  for (const auto& [id, session] : agents_) {
    if (session.inApp() || agentSessionHidden(session, dirs, prompts)) continue;
    const auto app = agentIntake.agentAppName ? agentIntake.agentAppName(session) : std::nullopt;
    sessions.push_back(agentStateEntry(session, app));
  }
  return {{"action", "agent-state"}, {"version", 1}, {"sessions", std::move(sessions)}};
}

}  // namespace nimbar
