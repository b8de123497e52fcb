/*
 * Maps browser-chat envelopes onto agent sessions and works out how to jump to such a session and
 * whether it is in front. An event is applied to a copy of the stored session, or to a fresh one,
 * first the fields common to all events and then the status change that its name calls for. The
 * caller gets the new state back and stores it; nothing is changed in place. The jump plan and the
 * front check later rely on the tab, address and browser recorded that way.
 */
#include "agents/sources/session/browser_chats.h"

#include "core/json/json_read.h"
#include "core/language.h"

#include <nlohmann/json.hpp>

namespace nimbar {

using nlohmann::json;

namespace {

bool isWebSource(const std::string& source) { return source.starts_with("web:"); }

std::optional<std::string> nonEmptyText(const json& object, const char* key) {
  auto text = jsonMemberText(object, key);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

std::optional<int64_t> wholeNumber(const json& object, const char* key) {
  const json* value = jsonMember(object, key);
  if (!value || !value->is_number()) return std::nullopt;
  if (auto integer = jsonInteger(*value)) return integer;
  // Numbers not readable as integers lose their fraction: 12.7 becomes 12.
  return static_cast<int64_t>(value->get<double>());
}

// Empty or missing values leave what the session already knows, so a sparse event does not erase
// its title, address or tab. The focus flag is the exception: without the field it falls back to
// false.
void updateCommonFields(AgentSession& s, const json& event, const json& payload, const std::string& site,
                        AgentDate now) {
  s.site = site;
  if (auto title = nonEmptyText(payload, "title")) s.title = title;
  if (auto url = nonEmptyText(payload, "url")) s.url = url;
  if (auto tab = wholeNumber(payload, "browser_tab_id")) s.browserTabId = tab;
  if (auto window = wholeNumber(payload, "browser_window_id")) s.browserWindowId = window;
  if (auto bridge = nonEmptyText(payload, "bridge_socket")) s.browserBridge = bridge;
  // The browser named in the payload wins over the envelope's bundle.
  if (auto browser = nonEmptyText(payload, "browser")) s.bundle = *browser;
  else if (auto bundle = nonEmptyText(event, "bundle")) s.bundle = *bundle;
  const json* focused = jsonMember(payload, "browser_tab_focused");
  s.browserTabFocused = (focused ? jsonFlag(*focused) : std::nullopt).value_or(false);
  s.updated = now;
}

// Other event names leave status and detail alone, so a title change only refreshes the common
// fields.
void applyEventName(AgentSession& s, const std::string& name, const std::optional<std::string>& notification,
                    AgentDate now) {
  if (name == "UserPromptSubmit") {
    s.status = AgentStatus::working;
    s.detail.clear();
    s.reply.reset();
    s.active = now;
    // A further prompt during a running turn keeps the first start time.
    if (!s.turnStarted) s.turnStarted = now;
  } else if (name == "Stop") {
    s.status = AgentStatus::ready;
    s.detail.clear();
    s.active = now;
    s.endTurn(now);
  } else if (name == "Notification" && notification == "permission_prompt") {
    s.status = AgentStatus::waiting;
    s.active = now;
    s.detail = L("网页上有个按钮等你点", "The page is waiting for you to click");
  }
}

}  // namespace

AgentEventResult applyBrowserEvent(const json& event, const AgentSession* session, AgentDate now) {
  const json* payload = jsonMember(event, "payload");
  if (!payload || !payload->is_object()) return std::nullopt;
  const auto id = jsonMemberText(*payload, "session_id");
  const auto name = jsonMemberText(*payload, "hook_event_name");
  if (!id || !id->starts_with("web:") || !name) return std::nullopt;
  if (*name == "SessionEnd") {
    if (!session) return std::nullopt;
    // The end event only closes the session: its title, address and tab stay as last recorded, and
    // the event's other fields are ignored.
    AgentSession ended = *session;
    ended.status = AgentStatus::ended;
    ended.detail.clear();
    ended.updated = now;
    ended.browserTabFocused = false;
    return std::optional<AgentSession>(std::move(ended));
  }
  const auto notification = jsonMemberText(*payload, "notification_type");
  if (!session && notification == "browser_title") return std::nullopt;
  const std::string site = nonEmptyText(*payload, "site").value_or("web");
  // The source is set only on creation; a later event with another site changes `site` but not
  // `source`.
  AgentSession s = session ? *session : agentNewSession(*id, "web:" + site, "", AgentStatus::ready, now, now);
  updateCommonFields(s, event, *payload, site, now);
  applyEventName(s, *name, notification, now);
  return std::optional<AgentSession>(std::move(s));
}

void installBrowserChats() { agentStateHooks().browserEvent = applyBrowserEvent; }

std::optional<std::vector<AgentWebJumpStep>> agentWebJumpPlan(const AgentSession& session) {
  if (!isWebSource(session.source)) return std::nullopt;
  std::vector<AgentWebJumpStep> plan;
  if (session.browserTabId || (session.url && !session.url->empty())) {
    AgentBrowserTab tab{session.browserBridge.value_or(""), session.browserTabId, session.browserWindowId,
                        session.url.value_or(""), session.bundle};
    plan.push_back({std::move(tab), {}});
  }
  // This step is added even when the browser is unknown, so a web session's plan is never empty;
  // its list then is.
  AgentWebJumpStep activate;
  if (!session.bundle.empty()) activate.activate.push_back(session.bundle);
  plan.push_back(std::move(activate));
  return plan;
}

std::optional<AgentWebFront> agentWebFrontProbe(const AgentSession& session, const std::string& frontmost) {
  if (!isWebSource(session.source)) return std::nullopt;
  // Two empty bundle names would compare equal, hence the check for an empty one first.
  const bool front = !session.bundle.empty() && session.bundle == frontmost && session.browserTabFocused == true;
  return front ? AgentWebFront::exactYes : AgentWebFront::no;
}

}  // namespace nimbar
