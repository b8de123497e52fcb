// Reading an opened session's transcript: the cache, the incremental token
// count, numbered reads and the shared poll.
#include "agents/session/transcript_load.h"
#include "agents/usage/transcript_usage.h"
#include "core/background.h"
#include "temp_home.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <semaphore>

namespace nimbar {
namespace {

namespace fs = std::filesystem;

std::string usageLine(const std::string& id, int in, int out, int cacheRead = 0, int cacheWrite = 0) {
  const std::string idPart = id.empty() ? "" : "\"id\":\"" + id + "\",";
  return "{\"type\":\"assistant\",\"message\":{" + idPart + "\"usage\":{\"input_tokens\":" + std::to_string(in) +
         ",\"output_tokens\":" + std::to_string(out) + ",\"cache_read_input_tokens\":" + std::to_string(cacheRead) +
         ",\"cache_creation_input_tokens\":" + std::to_string(cacheWrite) + "}}}";
}

void append(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << text;
}

TEST(TranscriptCache, EmptiedWholeBeforeAStoreAboveForty) {
  agentTranscriptCache().clear();
  for (int i = 0; i < 41; ++i) agentStoreTranscript("s" + std::to_string(i), {AgentTranscriptItem{}});
  EXPECT_EQ(agentTranscriptCache().size(), 41u);  // 40 entries before the 41st store: kept
  agentStoreTranscript("s0", {});  // 41 held: emptied first
  EXPECT_EQ(agentTranscriptCache().size(), 1u);
  agentForgetTranscript("s0");
  EXPECT_TRUE(agentTranscriptCache().empty());
}

TEST(IncrementalTokens, MatchesTheWholeFileCountThroughAppendsShrinksAndReplacements) {
  test::TempHome home;
  const fs::path path = home / "t.jsonl";
  const std::string p = path.string();
  auto same = [&](const char* step) {
    EXPECT_EQ(agentTranscriptUsageSince(p), agentTranscriptUsage(p)) << step;
  };
  same("missing file");
  append(path, usageLine("a", 10, 1) + "\n" + usageLine("", 5, 5) + "\n");
  same("first count");
  append(path, usageLine("a", 20, 2) + "\n");  // the same message again: its last line counts
  same("repeated id");
  append(path, usageLine("b", 7, 7, 100, 3));  // no newline yet
  same("partial last line");
  append(path, "\n" + usageLine("b", 8, 8) + "\n not json\n");
  same("partial line completed and repeated");
  {
    std::ofstream cut(path, std::ios::trunc | std::ios::binary);
    cut << usageLine("c", 1, 1) << "\n";
  }
  same("file shrank");
  const fs::path other = home / "other.jsonl";
  {
    std::ofstream out(other, std::ios::binary);
    for (int i = 0; i < 40; ++i) out << usageLine("z" + std::to_string(i), 3, 3) << "\n";
  }
  fs::rename(other, path);  // replaced by a longer file
  same("file replaced");
  EXPECT_EQ(agentTranscriptUsageSince(p).input, 120);
}

TEST(TranscriptLoader, OnlyTheNewestStartedReadApplies) {
  AgentTranscriptLoader loader;
  std::binary_semaphore releaseFirst(0);
  std::atomic<int> calls = 0;
  loader.readItems = [&](const std::string& path, bool) {
    AgentTranscriptItem item;
    item.text = path;
    if (path == "old") releaseFirst.acquire();  // the first read is slow
    ++calls;
    return std::vector{item};
  };
  std::atomic<int> tokenCalls = 0;
  loader.readTokens = [&](const std::string&) {
    AgentTokenUsage usage;
    usage.input = ++tokenCalls;
    return usage;
  };
  std::vector<std::string> applied;
  std::vector<int64_t> tokens;
  loader.itemsRead = [&](std::vector<AgentTranscriptItem> items) { applied.push_back(items.at(0).text); };
  loader.tokensRead = [&](std::optional<AgentTokenUsage> usage) { tokens.push_back(usage ? usage->input : -1); };

  loader.start("old", false, true);
  loader.start("new", false, true);
  ASSERT_TRUE(test::waitUntil([&] { return applied.size() == 1 && tokens.size() == 1; }));
  releaseFirst.release();
  ASSERT_TRUE(test::waitUntil([&] { return calls == 2; }));
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();  // let the slow result arrive
  test::waitUntil([] { return false; }, 100);
  EXPECT_EQ(applied, std::vector<std::string>{"new"});
  EXPECT_EQ(tokens.size(), 1u);

  loader.start("plain", false, false);  // no token count: absent at once
  EXPECT_EQ(tokens.back(), -1);
  // The read still runs in the background with this test's counters: let it end.
  EXPECT_TRUE(background::finish(std::chrono::seconds(30)));
}

TEST(TranscriptLoader, AResultForADeletedLoaderIsDropped) {
  auto loader = std::make_unique<AgentTranscriptLoader>();
  std::binary_semaphore release(0);
  std::atomic<bool> finished = false;
  bool applied = false;
  loader->readItems = [&](const std::string&, bool) {
    release.acquire();
    finished = true;
    return std::vector<AgentTranscriptItem>{};
  };
  loader->itemsRead = [&](std::vector<AgentTranscriptItem>) { applied = true; };
  loader->start("x", false, false);
  loader.reset();
  release.release();
  ASSERT_TRUE(test::waitUntil([&] { return finished.load(); }));
  test::waitUntil([] { return false; }, 100);
  EXPECT_FALSE(applied);
}

TEST(TranscriptPoll, RunsWhileAnyoneListens) {
  auto& poll = AgentTranscriptPoll::shared();
  EXPECT_FALSE(poll.running());
  poll.listen();
  poll.listen();
  EXPECT_TRUE(poll.running());
  poll.leave();
  EXPECT_TRUE(poll.running());
  poll.leave();
  EXPECT_FALSE(poll.running());
  poll.leave();  // an extra leave does not go below zero
  EXPECT_EQ(poll.listeners(), 0);
}

}  // namespace
}  // namespace nimbar
