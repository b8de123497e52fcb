/*
 * Checks how events from chats in the browser turn into session state, and what is then derived
 * from a session: where a jump leads, whether its tab is in front and which progress line is
 * shown. The state test passes the session from one event into the next, so its later steps rest
 * on the earlier ones. The derived answers are computed from sessions set up by hand.
 */
#include "agents/sources/session/browser_chats.h"
#include "agents/sources/session/thinking_line.h"
#include "core/language.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace nimbar;
using nlohmann::json;

namespace {

// Keys in extra replace the defaults of the same name. An empty bundle leaves its key out
// altogether, which stands for an event that names no browser.
json envelope(const std::string& event, json extra = json::object(), const std::string& bundle = "") {
  json payload = {{"session_id", "web:c1"}, {"hook_event_name", event}};
  payload.update(extra);
  json e = {{"source", "browser"}, {"payload", payload}};
  if (!bundle.empty()) e["bundle"] = bundle;
  return e;
}

// The result is optional twice: an empty outer value means the event was ignored and comes back as
// no session, while an empty inner value would ask for removal.
std::optional<AgentSession> apply(const json& e, const std::optional<AgentSession>& stored, AgentDate now) {
  auto result = applyBrowserEvent(e, stored ? &*stored : nullptr, now);
  if (!result) return std::nullopt;
  EXPECT_TRUE(result->has_value());  // never asks to remove a session
  return *result;
}

}  // namespace

TEST(BrowserChats, StatesByEvent) {
  setNimbarEnglish(true);
  // Title changes and ends never create a session.
  EXPECT_FALSE(applyBrowserEvent(envelope("Notification", {{"notification_type", "browser_title"}}), nullptr, 1));
  EXPECT_FALSE(applyBrowserEvent(envelope("SessionEnd"), nullptr, 1));
  EXPECT_FALSE(applyBrowserEvent(json{{"payload", {{"session_id", "c1"}, {"hook_event_name", "Stop"}}}}, nullptr, 1));
  // The window id arrives as 2.0 and must be stored as the whole number 2.
  auto s = apply(envelope("UserPromptSubmit", {{"site", "chatgpt"}, {"title", "T"}, {"url", "https://chatgpt.com/c/1"},
                                               {"browser_tab_id", 4}, {"browser_window_id", 2.0},
                                               {"bridge_socket", "/s.sock"}, {"browser_tab_focused", true}},
                          "google-chrome"),
                 std::nullopt, 10);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->id, "web:c1");
  EXPECT_EQ(s->source, "web:chatgpt");
  EXPECT_EQ(s->status, AgentStatus::working);
  EXPECT_EQ(s->turnStarted, 10);
  EXPECT_EQ(s->bundle, "google-chrome");
  EXPECT_EQ(s->browserTabId, 4);
  EXPECT_EQ(s->browserWindowId, 2);
  EXPECT_EQ(s->browserTabFocused, true);
  // A second prompt keeps the turn's start; a site change keeps the source.
  s = apply(envelope("UserPromptSubmit", {{"site", "claude"}}), s, 12);
  EXPECT_EQ(s->turnStarted, 10);
  EXPECT_EQ(s->source, "web:chatgpt");
  EXPECT_EQ(s->site, "claude");
  // A missing focus flag reads as false instead of keeping the stored true, unlike the bundle.
  EXPECT_EQ(s->browserTabFocused, false);
  EXPECT_EQ(s->bundle, "google-chrome");  // empty browser and bundle keep the stored one
  s = apply(envelope("Notification", {{"notification_type", "permission_prompt"}}), s, 13);
  EXPECT_EQ(s->status, AgentStatus::waiting);
  EXPECT_EQ(s->detail, "The page is waiting for you to click");
  // With no site in the event the site falls back to "web", while the source still names the first
  // one.
  EXPECT_EQ(s->site, "web");
  s = apply(envelope("Notification", {{"notification_type", "browser_title"}, {"title", "New"}}), s, 14);
  EXPECT_EQ(s->status, AgentStatus::waiting);
  EXPECT_EQ(s->title, "New");
  s = apply(envelope("Stop"), s, 20);
  EXPECT_EQ(s->status, AgentStatus::ready);
  EXPECT_FALSE(s->turnStarted);
  // The turn ran from the first prompt at 10 to this Stop at 20; the prompt at 12 and the wait at
  // 13 did not restart it.
  EXPECT_EQ(s->turnDurations, (std::vector<double>{10}));
  s = apply(envelope("SessionEnd", {{"title", "ignored"}, {"browser_tab_focused", true}}), s, 30);
  EXPECT_EQ(s->status, AgentStatus::ended);
  EXPECT_EQ(s->browserTabFocused, false);
  EXPECT_EQ(s->title, "New");
  // A first Stop makes a ready session with no turn recorded.
  const auto first = apply(envelope("Stop"), std::nullopt, 5);
  EXPECT_EQ(first->status, AgentStatus::ready);
  EXPECT_EQ(first->active, 5);
  EXPECT_EQ(first->source, "web:web");
  EXPECT_FALSE(first->turnDurations);
}

TEST(BrowserChats, JumpPlanAndFrontProbe) {
  AgentSession web = agentNewSession("web:c1", "web:chatgpt", "", AgentStatus::ready, 0, 0);
  auto plan = agentWebJumpPlan(web);
  ASSERT_TRUE(plan);
  // With neither address nor bundle the plan is one empty step. A missing plan is the answer for a
  // session that is not a web chat, as checked below.
  EXPECT_EQ(*plan, (std::vector<AgentWebJumpStep>{{std::nullopt, {}}}));
  web.url = "https://chatgpt.com/c/1";
  web.bundle = "chromium";
  plan = agentWebJumpPlan(web);
  ASSERT_EQ(plan->size(), 2u);
  EXPECT_EQ((*plan)[0].browserTab, (AgentBrowserTab{"", std::nullopt, std::nullopt, web.url.value(), "chromium"}));
  EXPECT_EQ((*plan)[1].activate, (std::vector<std::string>{"chromium"}));
  EXPECT_FALSE(agentWebJumpPlan(agentNewSession("x", "claude", "/", AgentStatus::ready, 0, 0)));

  EXPECT_EQ(agentWebFrontProbe(web, "chromium"), AgentWebFront::no);  // tab focus unknown
  web.browserTabFocused = true;
  EXPECT_EQ(agentWebFrontProbe(web, "chromium"), AgentWebFront::exactYes);
  EXPECT_EQ(agentWebFrontProbe(web, "firefox"), AgentWebFront::no);
  EXPECT_EQ(agentWebFrontProbe(agentNewSession("x", "codex", "/", AgentStatus::ready, 0, 0), "chromium"),
            std::nullopt);
}

TEST(ThinkingLine, Rules) {
  setNimbarEnglish(true);
  AgentSession s = agentNewSession("a", "claude", "/", AgentStatus::runningTool, 0, 0);
  s.turnStarted = 7;
  EXPECT_EQ(agentThinkingLine(s, false), (AgentThinkingLine{"Thinking", "", 7}));  // no tool name
  s.tool = "Bash";
  s.detail = "ls";
  EXPECT_EQ(agentThinkingLine(s, false), (AgentThinkingLine{"Bash", "ls", 7}));
  // Tool and detail are still set here, yet the status decides the text.
  s.status = AgentStatus::compacting;
  EXPECT_EQ(agentThinkingLine(s, false)->text, "Compacting");
  s.status = AgentStatus::ready;
  EXPECT_FALSE(agentThinkingLine(s, false));
  // The flag makes a ready session show progress, but without a start time, although turnStarted
  // is still 7. It does not override waiting, question or ended below.
  EXPECT_EQ(agentThinkingLine(s, true), (AgentThinkingLine{"Thinking", "", std::nullopt}));
  for (AgentStatus status : {AgentStatus::waiting, AgentStatus::question, AgentStatus::ended}) {
    s.status = status;
    EXPECT_FALSE(agentThinkingLine(s, true));
  }
}
