// Browser chats against the real host program and the real agent hub.
#include "agents/hub/agent_events.h"
#include "agents/hub/agent_hub.h"
#include "agents/hub/agent_state.h"
#include "agents/sources/browser_bridge.h"
#include "agents/sources/session/browser_chats.h"
#include "bridge_harness.h"
#include "temp_home.h"
#include "hub_start.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace nimbar;
using namespace nimbar::test;

namespace {

// Records what the focus step does outside the process.
struct Recorded {
  std::vector<std::string> activated, opened;
  Recorded() {
    // The hooks are shared by the whole process and these lambdas point at this object, so the
    // destructor must empty them. The last test sets no hooks and needs them empty to start real
    // programs.
    browserFocusHooks().activateBrowser = [this](const std::string& b) { activated.push_back(b); };
    browserFocusHooks().openURL = [this](const std::string& u, const std::string&) { opened.push_back(u); };
  }
  ~Recorded() { browserFocusHooks() = {}; }
};

// The bundle comes from the host's entry in the connection list and may be empty, which the focus
// test allows for.
AgentBrowserTab tabOf(const BridgeProcess& host, const std::filesystem::path& home) {
  const auto hosts = browserBridgeConnections(home);
  EXPECT_EQ(hosts.size(), 1u);
  return {host.socketPath().string(), 4, 1, "https://chat.example/c/1", hosts.empty() ? "" : hosts[0].bundle};
}

// The extension's side: answers the next focus frame with `ok`.
void answerFocus(BridgeProcess& host, bool ok) {
  // Must run while focusBrowserTab is waiting on another thread. The reply repeats the frame's id
  // to tie it to that request.
  const auto frame = host.readFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ((*frame)["type"], "focus");
  EXPECT_EQ((*frame)["tabId"], 4);
  host.writeFrame(json{{"type", "focus_result"}, {"id", (*frame)["id"]}, {"ok", ok}});
}

// The script writes its arguments one per line under a temporary name and then renames the file,
// so a test that sees the file finds it complete. The record path stands unquoted in the script
// and must hold no spaces.
void writeScript(const std::filesystem::path& path, const std::filesystem::path& record) {
  writeText(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + record.string() + ".tmp && mv " + record.string() +
                      ".tmp " + record.string() + "\n");
  ::chmod(path.c_str(), 0755);
}

}  // namespace

TEST(BrowserChatsLive, StartedChatBecomesAWorkingWebSession) {
  TempHome home;
  installBrowserChats();
  auto hub = AgentHub::create(home.path());
  std::optional<AgentSession> session;
  // The event intake's steps: the payload in the common shape, then the
  // state machine.
  hub->onEvent = [&](json envelope) {
    const auto event = agentNormalizeEnvelope(envelope);
    // An empty outer result leaves the session as it was; otherwise the inner value replaces it.
    // The event time is fixed at 100.
    auto next = event ? applyNormalizedAgentEvent(envelope, *event, session ? &*session : nullptr, 100) : std::nullopt;
    if (next) session = *next;
  };
  ASSERT_TRUE(test::startHub(*hub));
  BridgeProcess host(home.path());
  host.writeFrame(json{{"type", "chat"}, {"state", "started"}, {"session", "tab-1"}, {"site", "ChatGPT"},
                       {"title", "Plan"}, {"url", "https://chatgpt.com/c/1"}, {"tabId", 4}, {"focused", true}});
  ASSERT_TRUE(waitUntil([&] { return session.has_value(); }, 10000));
  EXPECT_EQ(session->id, "web:tab-1");
  EXPECT_EQ(session->source, "web:chatgpt");
  EXPECT_EQ(session->status, AgentStatus::working);
  EXPECT_EQ(session->browserBridge, host.socketPath().string());
  // No frame announces the end of the chat: closing the input makes the host exit, and that alone
  // must end the session.
  host.closeInput();
  EXPECT_EQ(host.waitExit(), 0);
  ASSERT_TRUE(waitUntil([&] { return session->status == AgentStatus::ended; }, 10000));
  // The callback refers to session, which is declared after hub and so destroyed before it; the
  // hub is stopped while both still exist.
  test::stopHub(*hub);
  agentStateHooks() = {};
}

TEST(BrowserChatsLive, FocusAsksTheHostThenFallsBackToTheAddress) {
  TempHome home;
  Recorded recorded;
  BridgeProcess host(home.path());
  ASSERT_TRUE(host.waitUntilServing());
  AgentBrowserTab tab = tabOf(host, home.path());

  // The call waits for an answer that this thread has to give, so it needs a thread of its own. A
  // deferred launch would not start before get(), and answerFocus would find no frame.
  auto focused = std::async(std::launch::async, [&] { return focusBrowserTab(tab, home.path()); });
  answerFocus(host, true);
  EXPECT_TRUE(focused.get());
  EXPECT_EQ(recorded.activated.size(), tab.bundle.empty() ? 0u : 1u);
  EXPECT_TRUE(recorded.opened.empty());

  // "ok": false moves on; with no other host the https address opens.
  focused = std::async(std::launch::async, [&] { return focusBrowserTab(tab, home.path()); });
  answerFocus(host, false);
  EXPECT_TRUE(focused.get());
  EXPECT_EQ(recorded.opened, (std::vector<std::string>{tab.url}));

  // Never an address other than https.
  tab.tab.reset();
  tab.url = "http://chat.example/c/1";
  // With no tab id the address is what remains, and http is refused: the result is false and the
  // opened list stays at one entry.
  EXPECT_FALSE(focusBrowserTab(tab, home.path()));
  EXPECT_EQ(recorded.opened.size(), 1u);
  host.closeInput();
  host.waitExit();
}

TEST(BrowserChatsLive, AnUnlistedSocketIsNeverConnectedTo) {
  TempHome home;
  Recorded recorded;
  const auto path = home / "elsewhere.sock";
  // Non-blocking, so the accept below returns at once when nobody has connected.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  const AgentBrowserTab tab{path.string(), 4, std::nullopt, "https://chat.example/", "chromium"};
  EXPECT_TRUE(focusBrowserTab(tab, home.path()));  // by the address
  // A connection to a listening Unix socket waits in its queue until accepted, so an earlier
  // attempt would still show up here.
  EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
  EXPECT_EQ(recorded.opened.size(), 1u);
  ::close(listener);
}

TEST(BrowserChatsLive, AddressesOpenThroughTheDesktopFileElseXdgOpen) {
  TempHome home;
  const auto bin = home / "bin";
  std::filesystem::create_directories(bin);
  writeScript(bin / "xdg-open", home / "xdg-open.args");
  writeScript(bin / "test-browser", home / "browser.args");
  writeText(home / "share/applications/test-browser.desktop",
            "[Desktop Entry]\nName=Test\nExec=" + (bin / "test-browser").string() + " --new-window %U\n");
  const std::string oldPath = std::getenv("PATH");
  setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "share").c_str(), 1);
  // Points at a folder that is not created, so desktop files installed on the machine stay out of
  // the lookup.
  setenv("XDG_DATA_DIRS", (home / "none").c_str(), 1);
  EXPECT_TRUE(focusBrowserTab({"", std::nullopt, std::nullopt, "https://chat.example/a", "test-browser"}, home.path()));
  // The browser script runs as its own process, so its record may appear after the call has
  // returned.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(home / "browser.args"); }));
  EXPECT_EQ(readText(home / "browser.args"), "--new-window\nhttps://chat.example/a\n");
  EXPECT_TRUE(focusBrowserTab({"", std::nullopt, std::nullopt, "https://chat.example/b", "unknown"}, home.path()));
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(home / "xdg-open.args"); }));
  EXPECT_EQ(readText(home / "xdg-open.args"), "https://chat.example/b\n");
  setenv("PATH", oldPath.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DATA_DIRS");
}
