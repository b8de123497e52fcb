// The host against the application's real agent socket server.

#include "agents/hub/agent_hub.h"
#include "bridge_harness.h"
#include "temp_home.h"
#include "hub_start.h"

#include <gtest/gtest.h>

using namespace nimbar;
using namespace nimbar::test;

namespace {

// A chat that starts in the browser reaches the hub as a prompt of a web
// session from source "browser", and ends with the host's end of input.
TEST(BridgeHub, StartedChatArrivesAsPromptFromTheBrowser) {
  TempHome home;
  auto hub = AgentHub::create(home.path());
  std::vector<json> events;
  hub->onEvent = [&](const json& envelope) { events.push_back(envelope); };
  ASSERT_TRUE(test::startHub(*hub));

  BridgeProcess host(home.path());
  host.writeFrame(json{{"type", "chat"}, {"state", "started"}, {"session", "tab-1"}, {"site", "Claude"},
                       {"title", "\xE5\x86\x99\xE4\xB8\x80\xE9\xA6\x96\xE8\xAF\x97"},
                       {"url", "https://claude.example/chat/1"}, {"tabId", 4}});
  ASSERT_TRUE(waitUntil([&] { return !events.empty(); }, 10000));
  const json& started = events[0];
  EXPECT_EQ(started["source"], "browser");
  EXPECT_EQ(started["mode"], "send");
  EXPECT_EQ(started["pid"], host.pid());
  EXPECT_EQ(started["payload"]["hook_event_name"], "UserPromptSubmit");
  EXPECT_EQ(started["payload"]["session_id"], "web:tab-1");
  EXPECT_EQ(started["payload"]["site"], "claude");
  EXPECT_EQ(started["payload"]["title"], "\xE5\x86\x99\xE4\xB8\x80\xE9\xA6\x96\xE8\xAF\x97");
  EXPECT_EQ(started["payload"]["bridge_socket"], host.socketPath().string());
  EXPECT_EQ(started["payload"]["browser_tab_id"], 4);

  host.closeInput();
  EXPECT_EQ(host.waitExit(), 0);
  ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }, 10000));
  EXPECT_EQ(events[1]["payload"]["hook_event_name"], "SessionEnd");
  EXPECT_EQ(events[1]["payload"]["session_id"], "web:tab-1");
  test::stopHub(*hub);
}

}  // namespace
