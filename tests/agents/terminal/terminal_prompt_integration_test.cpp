/*
 * Drives the watcher that spots a tool's approval prompt on a terminal screen, offers it as a card
 * and types the answer back. Control passes from route to read to offer, then either an answer is
 * delivered and typed, or the card vanishes because the prompt has gone. Most fixture cases use
 * real tmux panes on a private server; the others put in fake links, so that timing, threads and
 * logging can be observed. The links refer to state owned by the test, which is declared before
 * the watcher so that it outlives it.
 */
#include "agents/hub/reply_channel.h"
#include "agents/requests/answer_body.h"
#include "agents/terminal/agent_tmux.h"
#include "agents/terminal/terminal_prompt.h"
#include "pane_logger.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

namespace nimbar {
namespace {

// Prints Cursor's prompt, logs the key it reads, then clears the prompt.
constexpr const char* kCursorPane = R"SH(
stty raw -echo
printf 'Run this command?\r\n  rm -rf build\r\n (y) Run  (n) Skip\r\n'
key=$(dd bs=1 count=1 2>/dev/null)
printf '%s' "$key" > "$1"
printf '\033[2J\033[Hran\r\n'
sleep 30
)SH";

TEST(TerminalPrompt, DetectionKeysRoutesAndInputs) {
  std::string screen = "Run this command?\n(y) yes\n";
  EXPECT_TRUE(agentTerminalPromptShown("cursor", screen));
  // The question alone is not enough; the line with the keys has to be on the screen as well.
  // Gemini's prompt below likewise needs both of its lines.
  EXPECT_FALSE(agentTerminalPromptShown("cursor", "Run this command?\n"));
  for (int i = 0; i < 40; ++i) screen += "line\n";
  EXPECT_FALSE(agentTerminalPromptShown("cursor", screen));  // more than 40 lines up
  EXPECT_TRUE(agentTerminalPromptShown("gemini", "Allow once\nNo, suggest changes"));
  EXPECT_FALSE(agentTerminalPromptShown("gemini", "Allow once\n"));
  EXPECT_EQ(agentTerminalAnswerKey("gemini", true), (AgentTerminalKey{false, "1"}));
  EXPECT_EQ(agentTerminalAnswerKey("gemini", false), (AgentTerminalKey{true, ""}));
  EXPECT_EQ(agentTerminalAnswerKey("cursor", false), (AgentTerminalKey{false, "n"}));
  EXPECT_TRUE(agentTerminalApprovalRoute(AgentInputRoute::tmux("s:0.0", "/dev/pts/1"), "cursor"));
  EXPECT_FALSE(agentTerminalApprovalRoute(AgentInputRoute::unavailable("x"), "gemini"));
  using nlohmann::json;
  // A command takes precedence over a file path, and the result holds just the command.
  EXPECT_EQ(agentGeminiPermissionInput({{"details", {{"command", "ls"}, {"filePath", "/a"}}}}), (json{{"command", "ls"}}));
  // A path that is not text is passed over, and fileName is used in its place.
  EXPECT_EQ(agentGeminiPermissionInput({{"details", {{"filePath", 3}, {"fileName", "/b"}}}}), (json{{"file_path", "/b"}}));
  EXPECT_EQ(agentGeminiPermissionInput({{"details", {{"urls", {"https://x"}}}}}), (json{{"url", "https://x"}}));
  EXPECT_EQ(agentGeminiPermissionInput({{"details", {{"toolName", "t"}}}}), (json{{"tool", "t"}, {"server", ""}}));
  // Details that are not an object give an empty object and no error.
  EXPECT_EQ(agentGeminiPermissionInput({{"details", 1}}), json::object());
  EXPECT_EQ(agentTerminalAnswerAllows(agentDecision(true, "cursor", std::nullopt, std::nullopt, std::nullopt)), true);
  EXPECT_EQ(agentTerminalAnswerAllows(std::string(R"({"behavior":"deny"})")), false);
  // The result has three states. The deny above is a present false, while a missing answer or an
  // unknown behavior such as "ask" gives no value, so it must not be taken for a refusal.
  EXPECT_FALSE(agentTerminalAnswerAllows(std::nullopt));
  EXPECT_FALSE(agentTerminalAnswerAllows(std::string(R"({"behavior":"ask"})")));
}

// Stands in for the model that shows the cards. Answers are kept by session id, but pending and
// vanished hold card ids, which are "card-" followed by the session id.
struct Cards {
  std::mutex lock;
  std::map<std::string, std::function<void(std::optional<std::string>)>> deliver;  // by session
  std::set<std::string> pending;
  std::vector<std::string> vanished;
  std::vector<std::string> offered;
};

// The links hold a reference to the cards, so the cards must outlive the watcher; the tests
// declare them first for that reason.
AgentPromptLinks linksFor(Cards& cards) {
  AgentPromptLinks links;
  links.offer = [&cards](const AgentSession& s, const std::string&, const nlohmann::json&,
                         std::function<void(std::optional<std::string>)> deliver,
                         std::shared_ptr<SerialQueue>) -> std::optional<std::string> {
    cards.deliver[s.id] = std::move(deliver);
    cards.pending.insert("card-" + s.id);
    cards.offered.push_back(s.id);
    return "card-" + s.id;
  };
  // The watcher learns through this call whether a card is still open. Erasing an id from the set
  // is how a test says that the card has been dealt with.
  links.pending = [&cards](const std::string& id) { return cards.pending.count(id) > 0; };
  links.vanished = [&cards](const std::string& id, const std::string&) {
    cards.pending.erase(id);
    cards.vanished.push_back(id);
  };
  links.followStep = 0.2;
  links.waitStep = 0.1;
  return links;
}

class CursorPrompt : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tmux puts its server socket under this folder, and with TMUX unset the commands do not
    // follow a server the tests were started from. The two together keep the panes away from a
    // user's own sessions.
    std::filesystem::create_directories(home / "tmux");
    ::setenv("TMUX_TMPDIR", (home / "tmux").c_str(), 1);
    ::unsetenv("TMUX");
    test::writeText(home / "cursor.sh", kCursorPane);
  }
  // Ends the private server, and its sleeping panes with it, before the temporary home is removed:
  // the fixture's members are destroyed after TearDown.
  void TearDown() override { agentTmux({"kill-server"}); }

  // Starts the script in a detached pane and builds the matching session. The name serves three
  // times: as tmux session, as session id and as the stem of the file that receives the key.
  AgentSession pane(const std::string& name) {
    auto out = agentTmux({"new-session", "-d", "-P", "-F", "#{pane_tty}", "-s", name, "-x", "80", "-y", "24", "sh",
                          (home / "cursor.sh").string(), (home / (name + ".key")).string()});
    // Tmux ends its output with a newline, which has to go or the tty would not match a listed
    // pane. A failed start leaves the tty empty.
    std::string tty = out.value_or("");
    while (!tty.empty() && tty.back() == '\n') tty.pop_back();
    auto s = agentNewSession(name, "cursor", home.path(), AgentStatus::working, 0, 0);
    s.tty = tty;
    return s;
  }
  // The key the pane read: the script's redirection makes the file before
  // printf fills it, so wait for its content.
  std::string key(const std::string& name) {
    const auto file = home / (name + ".key");
    // The result of the wait is ignored on purpose: after a timeout the next line returns whatever
    // is there, or an empty string, and the caller's comparison fails with it.
    test::waitUntil([&] { return std::filesystem::exists(file) && !test::readText(file).empty(); }, test::kPaneWaitMs);
    return std::filesystem::exists(file) ? test::readText(file) : "";
  }

  test::TempHome home;
};

TEST_F(CursorPrompt, AllowOnTheCardTypesY) {
  Cards cards;
  AgentPromptWatcher watcher(linksFor(cards));
  auto s = pane("one");
  ASSERT_TRUE(watcher.watch(s, "cursor", nlohmann::json::object(), 15));
  EXPECT_FALSE(watcher.watch(s, "cursor", nlohmann::json::object(), 15));  // one watch a session
  ASSERT_TRUE(test::waitUntil([&] { return cards.deliver.count("one") > 0; }, test::kPaneWaitMs));
  // This comes before the delivery. Once the key is read the pane clears its screen, and a card
  // still pending at that moment would look like one answered in the terminal, which would fill
  // vanished and fail the last check.
  cards.pending.erase("card-one");  // answered on the card
  cards.deliver["one"](agentDecision(true, "cursor", std::nullopt, std::nullopt, std::nullopt));
  // The y is read back from the pane, so this covers the whole way from the answer through tmux to
  // the waiting program.
  EXPECT_EQ(key("one"), "y");
  EXPECT_TRUE(test::waitUntil([&] { return !watcher.watching("one"); }));
  EXPECT_TRUE(cards.vanished.empty());
}

TEST_F(CursorPrompt, AnsweredInTheTerminalDropsTheCard) {
  Cards cards;
  AgentPromptWatcher watcher(linksFor(cards));
  auto s = pane("two");
  ASSERT_TRUE(watcher.watch(s, "cursor", nlohmann::json::object(), 15));
  ASSERT_TRUE(test::waitUntil([&] { return cards.deliver.count("two") > 0; }, test::kPaneWaitMs));
  // Typed straight into the pane, past the watcher, as a person at the terminal would do. The card
  // is still pending, so the watcher has to withdraw it by itself.
  agentTmux({"send-keys", "-t", "two", "-l", "y"});
  EXPECT_EQ(key("two"), "y");
  EXPECT_TRUE(test::waitUntil([&] { return !cards.vanished.empty(); }, test::kPaneWaitMs));
  // A late answer finds no prompt and types nothing more.
  cards.deliver["two"](agentDecision(false, "cursor", std::nullopt, std::nullopt, std::nullopt));
  // The condition is never true, so this is a plain pause of 300 ms before the file is read again.
  test::waitUntil([] { return false; }, 300);
  EXPECT_EQ(test::readText(home / "two.key"), "y");
}

TEST_F(CursorPrompt, ASlowTerminalDoesNotDelayAnotherSession) {
  Cards cards;
  auto links = linksFor(cards);
  // The session id becomes the route's target, which lets the fake reader below tell the two
  // sessions apart.
  links.route = [](const AgentSession& s) { return AgentInputRoute::tmux(s.id, s.tty); };
  links.readable = [](const AgentSession&) { return true; };
  links.read = [](const AgentInputRoute& route) -> std::optional<std::string> {
    // Three seconds is longer than the 2500 ms allowed for the first offer below. If the two
    // sessions had to take turns behind this read, the fast one would miss its limit.
    if (route.target == "slow") std::this_thread::sleep_for(std::chrono::seconds(3));
    return std::string("Run this command?\n(y)\n");
  };
  AgentPromptWatcher watcher(links);
  auto slow = agentNewSession("slow", "cursor", "/x", AgentStatus::working, 0, 0);
  auto fast = agentNewSession("fast", "cursor", "/x", AgentStatus::working, 0, 0);
  watcher.watch(slow, "cursor", {}, 15);
  watcher.watch(fast, "cursor", {}, 15);
  ASSERT_TRUE(test::waitUntil([&] { return !cards.offered.empty(); }, 2500));
  EXPECT_EQ(cards.offered.front(), "fast");
  cards.pending.clear();
  test::waitUntil([&] { return !watcher.watching("slow") && !watcher.watching("fast"); }, 10000);
}

// A watch starts only where a screen may be read, and ends at its first
// step when the route takes no keys or its screen cannot be read.
TEST_F(CursorPrompt, NoTerminalThatTakesKeysOrShowsItsScreenMakesNoCard) {
  const struct {
    const char* name;
    const char* terminal;
    const char* tty;
    bool starts;
  } cases[] = {
      {"a Terminal tab", "Apple_Terminal", "/dev/ttys9", true},
      {"an iTerm2 session in a terminal outside tmux", "iTerm.app", "/dev/ttys8", true},
      {"an iTerm2 session with no terminal device", "iTerm.app", "", false},
      {"no terminal at all", "", "", false},
  };
  Cards cards;
  AgentPromptWatcher watcher(linksFor(cards));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = agentNewSession(c.name, "cursor", "/x", AgentStatus::working, 0, 0);
    s.terminal = c.terminal;
    // Set in every case, including those that must not start, so an iTerm2 session id by itself
    // does not make a screen readable; the tty makes the difference.
    s.itermSession = "w0t0p0:ABC";
    s.tty = c.tty;
    EXPECT_EQ(watcher.watch(s, "cursor", {}, 15), c.starts);
    // A started watch has to end by itself well before its limit of 15, and a refused one was
    // never there, so the same check fits both.
    EXPECT_TRUE(test::waitUntil([&] { return !watcher.watching(c.name); }));
  }
  EXPECT_TRUE(cards.offered.empty());
}

// Used on /proc/self, where task has one entry for each thread and fd one for each open
// descriptor. Listing fd opens a descriptor of its own, but that is counted both before and after
// and cancels out.
size_t entriesOf(const std::filesystem::path& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

// A flood of watches takes no thread or descriptor beyond the shared set.
TEST(TerminalPromptWatches, ManyWatchesShareABoundedSetOfThreads) {
  struct Seen {
    std::mutex lock;
    std::set<std::string> read;
  };
  // Shared with the reader, which runs on the watcher's threads and keeps its own reference.
  auto seen = std::make_shared<Seen>();
  AgentPromptLinks links;
  links.readable = [](const AgentSession&) { return true; };
  links.route = [](const AgentSession& s) { return AgentInputRoute::tmux(s.id, ""); };
  links.read = [seen](const AgentInputRoute& route) -> std::optional<std::string> {
    std::lock_guard guard(seen->lock);
    seen->read.insert(route.target);
    // A screen without a prompt keeps a watch waiting, so no card is offered and the 300 watches
    // stay alive while they are counted.
    return std::string("working\n");
  };
  links.waitStep = 0.05;
  // Both counts are taken before the watcher exists, so the threads and descriptors it creates are
  // part of the difference.
  const size_t threadsBefore = entriesOf("/proc/self/task");
  const size_t descriptorsBefore = entriesOf("/proc/self/fd");
  constexpr size_t kWatches = 300;
  AgentPromptWatcher watcher(links);
  for (size_t i = 0; i < kWatches; ++i)
    ASSERT_TRUE(watcher.watch(agentNewSession("w" + std::to_string(i), "cursor", "/x", AgentStatus::working, 0, 0),
                              "cursor", {}, 60));
  ASSERT_TRUE(test::waitUntil(
      [&] {
        // The set counts targets and not reads, so it reaches 300 only when each watch has had its
        // turn. Sharing threads must not leave some watches unread.
        std::lock_guard guard(seen->lock);
        return seen->read.size() == kWatches;
      },
      test::kPaneWaitMs));
  // Confirms that the first and the last watch are still running, so the limits below are measured
  // under load and not after the watches have ended.
  EXPECT_TRUE(watcher.watching("w0") && watcher.watching("w" + std::to_string(kWatches - 1)));
  EXPECT_LE(entriesOf("/proc/self/task"), threadsBefore + agentPromptThreads);
  // The allowance is two descriptors for each shared thread, however many watches there are.
  EXPECT_LE(entriesOf("/proc/self/fd"), descriptorsBefore + 2 * agentPromptThreads);
}

// The model drops an answered card (and its channel) on the main thread
// while the answer is still being typed: that never waits for the typing.
TEST(TerminalPromptWatches, DroppingAnAnsweredCardNeverWaitsForTheKey) {
  struct Typing {
    std::promise<void> release;
    // Initialised from the promise above, so the order of these two members matters.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::atomic<bool> releasedWhileTyping{false};
  };
  auto typing = std::make_shared<Typing>();
  std::shared_ptr<AgentReplyChannel> channel;
  bool pending = true;
  AgentPromptLinks links;
  links.readable = [](const AgentSession&) { return true; };
  links.route = [](const AgentSession& s) { return AgentInputRoute::tmux(s.id, ""); };
  links.read = [](const AgentInputRoute&) -> std::optional<std::string> {
    return std::string("Run this command?\n(y)\n");
  };
  links.type = [typing](const AgentTerminalKey&, const AgentInputRoute&) {
    typing->started = true;
    // Bounded, so a caller that waits for the typing shows as a failure.
    typing->releasedWhileTyping = typing->released.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    typing->done = true;
    return true;
  };
  links.offer = [&channel](const AgentSession&, const std::string&, const nlohmann::json&,
                           std::function<void(std::optional<std::string>)> deliver,
                           std::shared_ptr<SerialQueue> queue) -> std::optional<std::string> {
    // The channel is tied to the queue the watcher passes in. This is what makes the question
    // real: destroying the channel could wait for work running on that queue.
    channel = AgentReplyChannel::detached(std::move(queue), std::move(deliver));
    return "card";
  };
  links.pending = [&pending](const std::string&) { return pending; };
  links.waitStep = links.followStep = 0.05;
  AgentPromptWatcher watcher(links);
  ASSERT_TRUE(watcher.watch(agentNewSession("typed", "cursor", "/x", AgentStatus::working, 0, 0), "cursor", {}, 15));
  ASSERT_TRUE(test::waitUntil([&] { return channel != nullptr; }));
  // The card is marked as settled before the reply, in the same order as an answer given on a
  // card.
  pending = false;
  ASSERT_TRUE(channel->reply(agentDecision(true, "cursor", std::nullopt, std::nullopt, std::nullopt)));
  // The drop has to fall in the middle of the typing. Without this wait the channel could be gone
  // before the key was even started, and the test would show nothing.
  ASSERT_TRUE(test::waitUntil([&] { return typing->started.load(); }));
  // The step under test: it has to return while the typing is still blocked, because the release
  // comes on the next line.
  channel.reset();
  typing->release.set_value();
  ASSERT_TRUE(test::waitUntil([&] { return typing->done.load(); }, test::kPaneWaitMs));
  EXPECT_TRUE(typing->releasedWhileTyping) << "dropping the card waited for the key to be typed";
  EXPECT_TRUE(test::waitUntil([&] { return !watcher.watching("typed"); }));
}

// A tool that asks on every tool call, in a session whose screen is not
// watched, gets one line for the session saying why, not one a call; a
// second session gets its own.
TEST(TerminalPromptWatches, WhyAScreenIsNotWatchedIsLoggedOnceASession) {
  const struct {
    const char* name;
    bool readable;  // else the session has no terminal at all
  } cases[] = {
      {"no terminal", false},
      {"an unreadable screen", true},
  };
  test::TempHome home;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentPromptLinks links;
    links.readable = [&c](const AgentSession&) { return c.readable; };
    links.route = [](const AgentSession& s) { return AgentInputRoute::tmux(s.id, ""); };
    links.read = [](const AgentInputRoute&) -> std::optional<std::string> { return std::nullopt; };
    AgentPromptWatcher watcher(links);
    // Waits for the watch to end before returning, since a session that is still watched refuses a
    // second watch and the next call would then not go the same way.
    auto toolCall = [&](const std::string& id) {
      watcher.watch(agentNewSession(id, "cursor", "/x", AgentStatus::working, 0, 0), "cursor", {}, 15);
      EXPECT_TRUE(test::waitUntil([&] { return !watcher.watching(id); }));
    };
    // The case name is part of both ids, so a session logged in the first case cannot silence one
    // in the second. Neither id contains the other, which the search by substring below relies on.
    const std::string one = std::string(c.name) + " one", two = std::string(c.name) + " two";
    const std::string log = test::stderrOf(home, [&] {
      // 200 calls in one session must leave a single line, while the one call of the second
      // session still has to be logged.
      for (int i = 0; i < 200; ++i) toolCall(one);
      toolCall(two);
    });
    auto linesAbout = [&](const std::string& id) {
      int lines = 0;
      std::istringstream in(log);
      // Adds one for each line that contains the id, whatever the rest of its wording.
      for (std::string line; std::getline(in, line);) lines += line.find(id) != std::string::npos;
      return lines;
    };
    EXPECT_EQ(linesAbout(one), 1) << log.substr(0, 2000);
    EXPECT_EQ(linesAbout(two), 1) << log.substr(0, 2000);
  }
}

}  // namespace
}  // namespace nimbar
