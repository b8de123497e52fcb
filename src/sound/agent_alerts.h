#pragma once

#include "agents/record/agent_session.h"

#include <nlohmann/json.hpp>

#include <QUrl>

#include <optional>
#include <string>

namespace nimbar {

// Alerts an agent raises to the user's phone.
enum class AgentAlertKind { approval, question, done, failed, danger };

// The push text of an alert for a session; `inCompanion`: the session runs
// inside the companion app. Interface language at the time of the call.
std::string agentAlertBody(const AgentSession& session, AgentAlertKind kind, bool inCompanion);

// The Bark endpoint of a server text: trimmed, one trailing "/" dropped,
// "push" appended; none for an empty text or a scheme other than http or
// https.
std::optional<QUrl> agentBarkURL(const std::string& server);
// The push's JSON body.
nlohmann::json agentBarkBody(const std::string& title, const std::string& body);

// The "agent-notify" host message: the body on one line of at most 240
// characters (with "…" when cut), "" for no session.
nlohmann::json agentNoticeMessage(const std::string& title, const std::string& body,
                                  const std::optional<std::string>& session, bool sound);

}  // namespace nimbar
