// What the host sends to the agent socket for the extension's chat messages.

#include "bridge_harness.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace nimbar::test;

namespace {

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct ChatCase {
  std::string name;
  json chat;                      // merged over a "started" chat of session `name`
  std::optional<json> expected;   // merged over the plain payload; none: no envelope
};

const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // one character
const std::string eAcute = "e\xCC\x81";  // e and a combining accent: one character

std::vector<ChatCase> chatCases() {
  const std::string allowed = repeat("aB3-_.:x", 25);  // 200 characters
  const std::string longURL = "https://chat.example.com/" + repeat("p", 2100);
  return {
      {"sessionCleaned", {{"session", "a/b c#1"}}, json{{"session_id", "web:abc1"}}},
      {"sessionOnlyPunctuation", {{"session", " / / "}}, std::nullopt},
      {"sessionMissing", {{"session", nullptr}}, std::nullopt},
      {"sessionNotText", {{"session", 42}}, std::nullopt},
      {"sessionLong", {{"session", allowed}}, json{{"session_id", "web:" + allowed.substr(0, 160)}}},
      {"stateCapital", {{"state", "Started"}}, std::nullopt},
      {"stateUnknown", {{"state", "paused"}}, std::nullopt},
      {"stateNotText", {{"state", 1}}, std::nullopt},
      {"stateFinished", {{"state", "finished"}}, json{{"hook_event_name", "Stop"}}},
      {"stateNeedsInput", {{"state", "needs_input"}},
       json{{"hook_event_name", "Notification"}, {"notification_type", "permission_prompt"}}},
      {"stateTitle", {{"state", "title"}},
       json{{"hook_event_name", "Notification"}, {"notification_type", "browser_title"}}},
      {"stateEnded", {{"state", "ended"}}, json{{"hook_event_name", "SessionEnd"}}},
      {"siteCleaned", {{"site", "Chat-GPT 4!"}}, json{{"site", "chat-gpt4"}}},
      {"sitePunctuationOnly", {{"site", "!?. /"}}, json{{"site", "web"}}},
      {"siteNotText", {{"site", 7}}, json{{"site", "web"}}},
      {"siteCutBeforeCleaning", {{"site", repeat("a.", 30)}}, json{{"site", repeat("a", 20)}}},
      {"siteOtherScripts", {{"site", "\xC3\x9C" "ber-\xE7\xAB\x99\xE7\x82\xB9 \xD9\xA3"}},
       json{{"site", "\xC3\xBC" "ber-\xE7\xAB\x99\xE7\x82\xB9\xD9\xA3"}}},
      {"textsCutByCharacters",
       {{"siteName", repeat(eAcute, 45)}, {"title", repeat(family, 205)}},
       json{{"site_name", repeat(eAcute, 40)}, {"title", repeat(family, 200)}}},
      {"textsNotText", {{"siteName", true}, {"title", json::array({"t"})}}, json::object()},
      {"urlKeptWithoutFragment", {{"url", "https://chat.example.com/c/1?q=2#part"}},
       json{{"url", "https://chat.example.com/c/1?q=2"}}},
      {"urlPlainWeb", {{"url", "http://chat.example.com/c/1"}}, json::object()},
      {"urlSchemeInCapitals", {{"url", "HTTPS://chat.example.com/"}}, json::object()},
      {"urlWithoutHost", {{"url", "https:///c/1"}}, json::object()},
      {"urlNotAnAddress", {{"url", "https://chat example.com/"}}, json::object()},
      {"urlScript", {{"url", "javascript:alert(1)"}}, json::object()},
      {"urlCutAt2048", {{"url", longURL}}, json{{"url", longURL.substr(0, 2048)}}},
      {"idsCutTowardsZero", {{"tabId", 12.9}, {"windowId", -3.7}},
       json{{"browser_tab_id", 12}, {"browser_window_id", -3}}},
      {"idsNotNumbers", {{"tabId", "12"}, {"windowId", nullptr}}, json::object()},
      {"idsOutOfRange", {{"tabId", 1e300}, {"windowId", 18446744073709551615u}}, json::object()},
      {"focused", {{"focused", true}}, json{{"browser_tab_focused", true}}},
      {"focusedNotBoolean", {{"focused", "yes"}}, json::object()},
  };
}

json chatMessage(const ChatCase& c) {
  json chat{{"type", "chat"}, {"state", "started"}, {"session", c.name}};
  chat.merge_patch(c.chat);
  return chat;
}

json expectedPayload(const ChatCase& c, const std::filesystem::path& socket) {
  json payload{{"session_id", "web:" + c.name}, {"hook_event_name", "UserPromptSubmit"},
               {"site", "web"}, {"site_name", ""}, {"title", ""}, {"url", ""}, {"browser", ""},
               {"bridge_socket", socket.string()}, {"browser_tab_focused", false}};
  payload.merge_patch(*c.expected);
  return payload;
}

// Every chat message of the table goes through the real host; the envelopes
// arrive in the order of the messages, and a message that does not qualify
// sends nothing.
TEST(BridgeEnvelope, ChatMessagesBecomeEnvelopes) {
  TempHome home;
  FakeAgentApp app(home.path());
  BridgeProcess host(home.path());
  std::vector<const ChatCase*> sent;
  const auto cases = chatCases();
  for (const auto& c : cases) {
    host.writeFrame(chatMessage(c));
    if (c.expected) sent.push_back(&c);
  }
  const auto& envelopes = app.waitFor(sent.size());
  ASSERT_GE(envelopes.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(sent[i]->name);
    EXPECT_EQ(envelopes[i]["payload"], expectedPayload(*sent[i], host.socketPath()));
    json outer = envelopes[i];
    outer.erase("payload");
    EXPECT_EQ(outer, (json{{"v", 2}, {"source", "browser"}, {"mode", "send"}, {"host", ""},
                           {"pid", host.pid()}, {"bundle", ""}}));
  }
  host.closeInput();
  EXPECT_EQ(host.waitExit(), 0);
}

// At the end of input every chat still live is reported ended exactly once,
// with the last message the extension sent for it; a chat the extension
// ended is not reported again, and ids that clean to the same value share
// one entry.
TEST(BridgeEnvelope, LiveChatsEndOnceAtEndOfInput) {
  TempHome home;
  FakeAgentApp app(home.path());
  BridgeProcess host(home.path());
  const json messages[] = {
      {{"type", "chat"}, {"state", "started"}, {"session", "done"}},
      {{"type", "chat"}, {"state", "ended"}, {"session", "done"}},
      {{"type", "chat"}, {"state", "started"}, {"session", "live"}, {"title", "first"}},
      {{"type", "chat"}, {"state", "title"}, {"session", "live"}, {"title", "\xE8\xAE\xA1\xE5\x88\x92 plan"},
       {"site", "Claude"}, {"url", "https://claude.example/chat/9"}, {"tabId", 5}, {"windowId", 2}},
      {{"type", "chat"}, {"state", "started"}, {"session", "same/1"}},
      {{"type", "chat"}, {"state", "finished"}, {"session", "same 1"}, {"title", "later"}},
      {{"type", "chat"}, {"state", "Ended"}, {"session", "live"}},
  };
  for (const auto& message : messages) host.writeFrame(message);
  host.closeInput();
  EXPECT_EQ(host.waitExit(), 0);

  const auto& all = app.drain();
  ASSERT_EQ(all.size(), 8u);
  std::map<std::string, json> ended;
  for (size_t i = 6; i < all.size(); ++i) {
    EXPECT_EQ(all[i]["payload"]["hook_event_name"], "SessionEnd");
    ended[all[i]["payload"]["session_id"]] = all[i]["payload"];
  }
  ASSERT_EQ(ended.size(), 2u);
  const json& live = ended["web:live"];
  EXPECT_EQ(live["title"], "\xE8\xAE\xA1\xE5\x88\x92 plan");
  EXPECT_EQ(live["site"], "claude");
  EXPECT_EQ(live["url"], "https://claude.example/chat/9");
  EXPECT_EQ(live["browser_tab_id"], 5);
  EXPECT_EQ(live["browser_window_id"], 2);
  EXPECT_FALSE(live.contains("notification_type"));
  EXPECT_EQ(ended["web:same1"]["title"], "later");
}

// Without the application the chat messages are read and dropped, and the
// host goes on reading: a later "hello" still reaches the info file, and the
// end of input still ends the host cleanly.
TEST(BridgeEnvelope, MessagesWithoutTheApplicationAreDropped) {
  TempHome home;
  BridgeProcess host(home.path());
  host.writeFrame(json{{"type", "chat"}, {"state", "started"}, {"session", "early"}});
  host.writeFrame(json{{"type", "chat"}, {"state", "finished"}, {"session", "early"}});
  host.writeFrame(json{{"type", "hello"}, {"version", "3.1"}});
  EXPECT_TRUE(eventually([&] { return readJson(host.infoPath()).value("extension", "") == "3.1"; }));
  host.closeInput();
  EXPECT_EQ(host.waitExit(), 0);
  EXPECT_FALSE(std::filesystem::exists(host.infoPath()));
}

// An application that no longer takes connections holds each delivery only
// for the send time-out: the host still ends at the end of its input.
TEST(BridgeEnvelope, AStuckApplicationDoesNotHoldTheHost) {
  TempHome home;
  FakeAgentApp stuck(home.path(), 0);
  BridgeProcess host(home.path());
  host.writeFrame(json{{"type", "chat"}, {"state", "ended"}, {"session", "one"}});
  host.writeFrame(json{{"type", "chat"}, {"state", "ended"}, {"session", "two"}});
  host.closeInput();
  EXPECT_EQ(host.waitExit(), 0);
}

}  // namespace
