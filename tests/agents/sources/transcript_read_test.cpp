#include "agents/sources/transcript_files.h"
#include "agents/sources/transcript_read.h"

#include "temp_home.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace nimbar;
using nimbar::test::TempHome;
using nimbar::test::writeText;
using nlohmann::json;
using Role = AgentTranscriptItem::Role;

namespace {

constexpr size_t kWindow = 4'194'304;

std::string userLine(const std::string& text) {
  return json{{"type", "user"}, {"message", {{"role", "user"}, {"content", text}}}}.dump() + "\n";
}
std::string replyLine(const std::string& text) {
  return json{{"type", "assistant"}, {"message", {{"role", "assistant"}, {"content", text}}}}.dump() + "\n";
}
// Lines of 64 KiB or less, `size` bytes in all (line feeds included), that
// parse to nothing.
std::string filler(size_t size) {
  std::string out;
  while (size > 0) {
    const size_t line = size > 2 * 65'536 ? 65'536 : size;
    out += "{\"f\":\"" + std::string(line - 9, 'x') + "\"}\n";
    size -= line;
  }
  return out;
}

void append(const std::filesystem::path& path, const std::string& data) {
  std::ofstream(path, std::ios::app | std::ios::binary) << data;
}

std::string replies(int from, int count) {
  std::string data;
  for (int i = from; i < from + count; ++i) data += replyLine("r" + std::to_string(i));
  return data;
}

}  // namespace

TEST(TranscriptRead, WindowEdgeEnablesTheBackScan) {
  TempHome home;
  const auto path = home / "t.jsonl";
  const std::string head = userLine("early prompt");
  const std::string tail = replies(0, 3);
  // Exactly the window: read whole, never searched backwards.
  writeText(path, head + filler(kWindow - head.size() - tail.size()) + tail);
  uint64_t before = agentTranscriptBytesRead();
  auto items = agentTranscriptItems(path.string(), 2);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].text, "r1");
  EXPECT_EQ(agentTranscriptBytesRead() - before, kWindow);
  // One more byte: the search runs (it reads the cut first line again) but a
  // line whose user mark lies inside the window is not taken as earlier.
  writeText(path, head + filler(kWindow - head.size() - tail.size() + 1) + tail);
  before = agentTranscriptBytesRead();
  items = agentTranscriptItems(path.string(), 2);
  EXPECT_EQ(items.size(), 2u);
  EXPECT_GT(agentTranscriptBytesRead() - before, kWindow);
  // A whole line before the window is found and put first.
  writeText(home / "u.jsonl", head + filler(kWindow) + tail);
  items = agentTranscriptItems((home / "u.jsonl").string(), 2);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].role, Role::user);
  EXPECT_EQ(items[0].text, "early prompt");
  EXPECT_EQ(items[2].id, 2);
}

TEST(TranscriptRead, UserDroppedByTheLimitGoesFirst) {
  TempHome home;
  const auto path = home / "t.jsonl";
  std::string body = userLine("old prompt") + filler(kWindow) + userLine("window prompt") + replies(0, 299);
  writeText(path, body);
  const auto items = agentTranscriptItems(path.string());
  ASSERT_EQ(items.size(), 121u);
  EXPECT_EQ(items.front().text, "window prompt");
  EXPECT_EQ(items.back().id, 120);
  EXPECT_EQ(items.back().text, "r298");
  // Limit 0 still gives the earlier prompt alone.
  EXPECT_EQ(agentTranscriptItems(path.string(), 0).size(), 1u);
}

TEST(TranscriptRead, GrowingFileRereadsNoOlderBytesAndShrunkScansAfresh) {
  TempHome home;
  const auto path = home / "grow.jsonl";
  const std::string tool = json{{"type", "user"}, {"message", {{"content", {{{"type", "tool_result"}}}}}}}.dump() + "\n";
  writeText(path, userLine("first prompt") + filler(8 * 1024 * 1024) + tool + replies(0, 5));
  ASSERT_EQ(agentTranscriptItems(path.string(), 5).front().text, "first prompt");
  append(path, filler(1024 * 1024) + replies(5, 5));
  const uint64_t before = agentTranscriptBytesRead();
  const auto items = agentTranscriptItems(path.string(), 5);
  ASSERT_EQ(items.front().text, "first prompt");
  // The window plus the new megabyte and one completion read, not the 8 MiB before.
  EXPECT_LT(agentTranscriptBytesRead() - before, kWindow + 1024 * 1024 + 2 * 262'144);
  // Replaced by a shorter file: the cached offset lies beyond the window, so it scans afresh.
  writeText(path, userLine("new prompt") + filler(kWindow) + replies(0, 2));
  EXPECT_EQ(agentTranscriptItems(path.string(), 2).front().text, "new prompt");
}

// A file of one endless line (what a compressed file of zeros decodes to):
// each window before the end reads on only a bounded way for the rest of its
// line, so the file is read a few times over, not once more per window.
TEST(TranscriptRead, AnEndlessLineIsReadABoundedNumberOfTimes) {
  TempHome home;
  const auto path = home / "endless.jsonl";
  const uint64_t size = 40 * 1024 * 1024;
  writeText(path, std::string(size, 'x'));
  const uint64_t before = agentTranscriptBytesRead();
  EXPECT_TRUE(agentTranscriptItems(path.string(), 5).empty());
  EXPECT_LT(agentTranscriptBytesRead() - before, 4 * size);
}

TEST(TranscriptRead, TwoThreadsOnOneGrowingFile) {
  TempHome home;
  const auto path = home / "busy.jsonl";
  writeText(path, userLine("kept prompt") + filler(kWindow) + replies(0, 10));
  std::atomic<bool> stop = false;
  std::thread writer([&] {
    for (int i = 0; i < 50 && !stop; ++i) append(path, replies(100 + i * 10, 10));
  });
  std::vector<std::thread> readers;
  std::atomic<int> wrong = 0;
  for (int t = 0; t < 2; ++t)
    readers.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        const auto items = agentTranscriptItems(path.string(), 5);
        if (items.empty() || items.front().text != "kept prompt") ++wrong;
      }
    });
  for (auto& r : readers) r.join();
  stop = true;
  writer.join();
  EXPECT_EQ(wrong, 0);
}

TEST(TranscriptRead, GeminiDocuments) {
  TempHome home;
  json messages = json::array();
  for (int i = 0; i < 200; ++i) messages.push_back({{"type", "gemini"}, {"content", "m" + std::to_string(i)}});
  writeText(home / "chat.json", json{{"messages", messages}}.dump());
  auto items = agentTranscriptItems((home / "chat.json").string());
  ASSERT_EQ(items.size(), 120u);
  EXPECT_EQ(items.front().id, 80);
  EXPECT_EQ(items.back().id, 199);
  writeText(home / "none.json", R"({"other":1})");
  EXPECT_TRUE(agentTranscriptItems((home / "none.json").string()).empty());
  // Not JSON as a whole: read as JSON Lines.
  writeText(home / "lines.json", userLine("line one") + replyLine("line two"));
  EXPECT_EQ(agentTranscriptItems((home / "lines.json").string()).size(), 2u);
  EXPECT_TRUE(agentTranscriptItems((home / "missing.jsonl").string()).empty());
}
