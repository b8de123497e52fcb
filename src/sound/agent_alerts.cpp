/*
 * Composes the texts and JSON messages for agent alerts and checks the push address; it sends
 * nothing itself. agentAlertBody picks the wording by kind and place, and the builders below wrap
 * a title and body for the phone push or the host. The functions keep no state.
 */
#include "sound/agent_alerts.h"

#include "agents/list/agent_status_text.h"
#include "agents/sources/session_text.h"
#include "core/language.h"
#include "core/text.h"

#ifndef NIMBAR_BARK_ICON
#define NIMBAR_BARK_ICON ""
#endif

namespace nimbar {

std::string agentAlertBody(const AgentSession& session, AgentAlertKind kind, bool inCompanion) {
  const std::string call = session.tool + " " + session.detail;
  switch (kind) {
    case AgentAlertKind::approval:
      return inCompanion ? L("在 Fenwa 里等你审批：", "Waiting in Fenwa for approval: ") + call
                         : L("等你审批：", "Needs approval: ") + call;
    case AgentAlertKind::question:
      return inCompanion ? L("在 Fenwa 里有问题等你回答", "Has a question for you in Fenwa")
                         : L("有问题等你回答", "Has a question for you");
    case AgentAlertKind::done:
      // The agent's own last message is preferred, turned into plain text and cut to one line; the
      // fixed sentence stands in when there is none.
      if (session.lastMessage) return agentOneLine(agentPlainText(*session.lastMessage), 160);
      return L("这一轮做完了", "Finished this turn");
    case AgentAlertKind::failed: {
      const auto failure = agentFailureText(session.detail);
      return L("出错了：", "Failed: ") + failure.cause + L("。", ". ") + failure.next;
    }
    case AgentAlertKind::danger:
      return L("危险操作：", "Dangerous action: ") + session.danger.value_or("");
  }
  return {};
}

std::optional<QUrl> agentBarkURL(const std::string& server) {
  auto text = trimmedText(server);
  if (text.empty()) return std::nullopt;
  if (text.back() == '/') text.pop_back();
  QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  // QUrl lowercases the scheme, so "HTTPS" passes too.
  if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http") || url.host().isEmpty())
    return std::nullopt;
  url.setPath(url.path() + "/push");
  return url;
}

nlohmann::json agentBarkBody(const std::string& title, const std::string& body) {
  return {{"title", title}, {"body", body}, {"group", "Zarn Nimbar"}, {"icon", NIMBAR_BARK_ICON}};
}

nlohmann::json agentNoticeMessage(const std::string& title, const std::string& body,
                                  const std::optional<std::string>& session, bool sound) {
  // Only the body is shortened here; the title goes out as given.
  return {{"action", "agent-notify"},
          {"title", title},
          {"body", agentOneLine(body, 240)},
          {"session", session.value_or("")},
          {"sound", sound}};
}

}  // namespace nimbar
