// The host's request socket and info file, as the application uses them.

#include "bridge_harness.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

using namespace nimbar::test;

namespace {

const std::string statusRequest = "{\"type\":\"status\"}\n";

std::string statusLine(const BridgeProcess& host, const std::string& origin) {
  return json{{"ok", true}, {"pid", host.pid()}, {"bundle", ""}, {"origin", origin}}.dump() + "\n";
}

struct OriginCase {
  std::vector<std::string> args;
  std::string origin;
};

class BridgeOrigin : public testing::TestWithParam<OriginCase> {};

// The info file and the status answer name the host's pid, its browser and
// the calling extension (the first "chrome-extension://" argument); a
// "hello" adds the extension's version. Files are private to the user.
TEST_P(BridgeOrigin, InfoFileAndStatusDescribeTheHost) {
  TempHome home;
  BridgeProcess host(home.path(), GetParam().args);
  ASSERT_TRUE(host.waitUntilServing());
  const json info = readJson(host.infoPath());
  EXPECT_EQ(info["pid"], host.pid());
  EXPECT_EQ(info["bundle"], "");
  EXPECT_EQ(info["origin"], GetParam().origin);
  EXPECT_TRUE(info["started"].is_number_float());
  EXPECT_EQ(info.size(), 4u);
  EXPECT_EQ(modeOf(host.infoPath()), 0600);
  EXPECT_EQ(modeOf(host.socketPath()), 0600);
  EXPECT_EQ(modeOf(host.infoPath().parent_path()), 0700);

  EXPECT_EQ(askHost(host.socketPath(), statusRequest), statusLine(host, GetParam().origin));

  host.writeFrame(json{{"type", "hello"}, {"version", "1.4.2"}});
  EXPECT_TRUE(eventually([&] { return readJson(host.infoPath()).value("extension", "") == "1.4.2"; }));
  host.writeFrame(json{{"type", "hello"}, {"version", 14}});
  EXPECT_TRUE(eventually([&] { return readJson(host.infoPath()).value("extension", "?") == ""; }));
  EXPECT_EQ(readJson(host.infoPath())["started"], info["started"]);

  host.closeInput();
  EXPECT_EQ(host.waitExit(), 0);
  EXPECT_EQ(host.restOfOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, BridgeOrigin,
    testing::Values(OriginCase{{}, ""}, OriginCase{{"--parent-window=0"}, ""},
                    OriginCase{{"--parent-window=0", "chrome-extension://abcdef/", "chrome-extension://other/"},
                               "chrome-extension://abcdef/"}));

// Focus requests get the ids 1, 2, ... in the frames to the extension; each
// is answered by the extension's result for its own id, or after 2 s with a
// time-out; a late result is ignored. Only the focus frames reach standard
// output.
TEST(BridgeFocus, AnswersEachRequestByItsId) {
  TempHome home;
  BridgeProcess host(home.path());
  ASSERT_TRUE(host.waitUntilServing());

  HostClient first(host.socketPath(), R"({"type":"focus","tabId":7,"windowId":1,"url":"https://a.example/x#y"})" "\n");
  EXPECT_EQ(host.readFrame(), (json{{"type", "focus"}, {"id", 1}, {"tabId", 7}, {"windowId", 1},
                                    {"url", "https://a.example/x"}}));
  HostClient second(host.socketPath(), R"({"type":"focus","url":"https://b.example/"})" "\n");
  EXPECT_EQ(host.readFrame(), (json{{"type", "focus"}, {"id", 2}, {"url", "https://b.example/"}}));

  host.writeFrame(json{{"type", "focus_result"}, {"id", 2}, {"ok", true}, {"how", "switched"}});
  EXPECT_EQ(second.answer(), "{\"how\":\"switched\",\"ok\":true}\n");
  EXPECT_EQ(first.answer(), "{\"error\":\"timeout\",\"ok\":false}\n");

  host.writeFrame(json{{"type", "focus_result"}, {"id", 1}, {"ok", true}, {"how", "late"}});
  host.writeFrame(json{{"type", "focus_result"}, {"id", 99}, {"ok", true}});
  EXPECT_EQ(askHost(host.socketPath(), statusRequest), statusLine(host, ""));
  host.closeInput();
  EXPECT_EQ(host.waitExit(), 0);
  EXPECT_EQ(host.restOfOutput(), "");
}

struct FocusCase {
  const char* name;
  json request;   // members besides "type"
  json forwarded; // members of the frame besides "type" and "id"
  json result;    // the extension's focus_result members besides "type" and "id"
  json answer;    // what the application gets back
};

// The request's ids go to the extension when they are whole numbers; its
// address only when it is a safe https address (any local process can send a
// request). The extension's result is read leniently.
TEST(BridgeFocus, ForwardsRequestsAndResults) {
  const FocusCase cases[] = {
      {"noMembers", json::object(), json::object(), {{"ok", true}, {"how", "tab"}}, {{"ok", true}, {"how", "tab"}}},
      {"idsNotNumbersDropped", {{"tabId", "t"}, {"windowId", nullptr}}, json::object(),
       {{"ok", false}, {"how", "gone"}}, {{"ok", false}, {"how", "gone"}}},
      {"deepIdDropped", {{"tabId", json::parse(std::string(300, '[') + std::string(300, ']'))}, {"windowId", 4.0}},
       {{"windowId", 4}}, {{"ok", true}}, {{"ok", true}, {"how", ""}}},
      {"plainWebAddress", {{"tabId", 3}, {"url", "http://evil.example/"}}, {{"tabId", 3}, {"url", ""}},
       {{"ok", "yes"}, {"how", 5}}, {{"ok", false}, {"how", ""}}},
      {"scriptAddress", {{"url", "javascript:alert(1)"}}, {{"url", ""}}, json::object(), {{"ok", false}, {"how", ""}}},
      {"addressNotText", {{"url", 5}}, {{"url", ""}}, {{"ok", true}}, {{"ok", true}, {"how", ""}}},
  };
  TempHome home;
  BridgeProcess host(home.path());
  ASSERT_TRUE(host.waitUntilServing());
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    json request = c.request;
    request["type"] = "focus";
    HostClient client(host.socketPath(), request.dump() + "\n");
    json frame = c.forwarded;
    frame["type"] = "focus";
    frame["id"] = id;
    EXPECT_EQ(host.readFrame(), frame);
    json result = c.result;
    result["type"] = "focus_result";
    result["id"] = id;
    host.writeFrame(result);
    EXPECT_EQ(client.answer(), c.answer.dump() + "\n");
  }
}

struct RequestCase {
  const char* name;
  std::string bytes;
  bool closeWrite;   // the client shuts its side; otherwise it falls silent
  bool answered;     // a status answer; otherwise closed without one
};
void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

class BridgeRequestLine : public testing::TestWithParam<RequestCase> {};

// A request is the first non-empty line; without a newline it is read until
// the client closes, falls silent for a second or has sent 65,536 bytes.
// Anything but a JSON object with a known text "type" is closed unanswered.
TEST_P(BridgeRequestLine, ReadsTheFirstLine) {
  TempHome home;
  BridgeProcess host(home.path());
  ASSERT_TRUE(host.waitUntilServing());
  const auto& c = GetParam();
  EXPECT_EQ(askHost(host.socketPath(), c.bytes, c.closeWrite), c.answered ? statusLine(host, "") : "");
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, BridgeRequestLine,
    testing::Values(
        RequestCase{"afterEmptyLines", "\n\n" + statusRequest + "{\"type\":\"focus\"}\n", false, true},
        RequestCase{"noNewlineThenClosed", "{\"type\":\"status\"}", true, true},
        RequestCase{"noNewlineThenSilent", "{\"type\":\"status\"}", false, true},
        RequestCase{"largeButWhole", "{\"type\":\"status\"" + std::string(65'000, ' ') + "}\n", false, true},
        RequestCase{"overTheLimit", "{\"type\":\"status\",\"pad\":\"" + std::string(70'000, 'x') + "\"}\n", false, false},
        RequestCase{"otherType", "{\"type\":\"quit\"}\n", false, false},
        RequestCase{"typeNotText", "{\"type\":1}\n", false, false},
        RequestCase{"notAnObject", "[\"status\"]\n", false, false},
        RequestCase{"notJson", "status\n", false, false},
        RequestCase{"nothing", "", true, false}),
    [](const auto& test) { return std::string(test.param.name); });

class BridgeSignal : public testing::TestWithParam<int> {};

// A termination signal removes the socket and the info file and ends the
// host with status 0 at once, without reporting the live chats.
TEST_P(BridgeSignal, RemovesFilesAndExits) {
  TempHome home;
  FakeAgentApp app(home.path());
  BridgeProcess host(home.path());
  host.writeFrame(json{{"type", "chat"}, {"state", "started"}, {"session", "live"}});
  ASSERT_EQ(app.waitFor(1).size(), 1u);
  ASSERT_TRUE(std::filesystem::exists(host.socketPath()));
  ASSERT_TRUE(std::filesystem::exists(host.infoPath()));

  ::kill(host.pid(), GetParam());
  EXPECT_EQ(host.waitExit(), 0);
  EXPECT_FALSE(std::filesystem::exists(host.socketPath()));
  EXPECT_FALSE(std::filesystem::exists(host.infoPath()));
  EXPECT_EQ(app.drain().size(), 1u);
  EXPECT_EQ(host.restOfOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(Bridge, BridgeSignal, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& test) { return std::string(sigabbrev_np(test.param)); });

// A host whose socket path is too long for a Unix socket runs without
// request socket; its info file first appears at the extension's "hello".
TEST(BridgeRequests, WithoutSocketInfoFileWaitsForHello) {
  TempHome base;
  const auto home = base / std::string(100, 'h');
  std::filesystem::create_directories(home);
  BridgeProcess host(home);
  host.writeFrame(json{{"type", "chat"}, {"state", "started"}, {"session", "s"}});
  host.writeFrame(json{{"type", "hello"}, {"version", "2"}});
  ASSERT_TRUE(eventually([&] { return !readJson(host.infoPath()).empty(); }));
  EXPECT_EQ(readJson(host.infoPath())["extension"], "2");
  EXPECT_FALSE(std::filesystem::exists(host.socketPath()));
  host.closeInput();
  EXPECT_EQ(host.waitExit(), 0);
  EXPECT_FALSE(std::filesystem::exists(host.infoPath()));
}

}  // namespace

namespace nimbar {
namespace {

// The end of input ends the host at once, also while a client is still
// sending and a focus request waits for the extension: both connections
// close unanswered, and the process exits normally.
TEST(BridgeRequests, EndsWhileClientsWait) {
  TempHome home;
  BridgeProcess host(home.path());
  ASSERT_TRUE(host.waitUntilServing());
  HostClient sending(host.socketPath(), "{\"type\":");
  HostClient focus(host.socketPath(), "{\"type\":\"focus\"}\n");
  ASSERT_TRUE(host.readFrame());
  host.closeInput();
  EXPECT_EQ(host.waitExit(), 0);
  EXPECT_EQ(sending.answer(), "");
  EXPECT_EQ(focus.answer(), "");
}

}  // namespace
}  // namespace nimbar
