#include "agents/usage/codex_quota.h"

#include "hostile_inputs.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

using namespace nimbar;
namespace fs = std::filesystem;

namespace {

AgentDate localNoon(int year, int month, int day) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = 12;
  parts.tm_isdst = -1;
  return static_cast<double>(mktime(&parts));
}

void touch(const fs::path& file, double when) {
  const timespec times[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
  utimensat(AT_FDCWD, file.c_str(), times, 0);
}

fs::path rollout(const test::TempHome& home, const std::string& day, const std::string& name, double mtime,
                 const std::string& text = "{}\n") {
  const fs::path file = home / (".codex/sessions/" + day + "/" + name);
  test::writeText(file, text);
  touch(file, mtime);
  return file;
}

const char* limitsLine =
    R"({"timestamp":"2026-12-14T10:00:00.5Z","type":"event_msg","payload":{"type":"token_count","rate_limits":{"primary":{"used_percent":42,"window_minutes":300,"resets_at":1797300000},"secondary":{"used_percent":130,"window_minutes":10080.7,"resets_in_seconds":3600}}}})";

}  // namespace

TEST(CodexQuota, NewestRolloutOfTheLastThreeDays) {
  test::TempHome home;
  const AgentDate now = localNoon(2026, 12, 14);
  EXPECT_FALSE(agentCodexNewestRollout(home.path(), now));
  rollout(home, "2026/12/10", "old.jsonl", now);  // four days back: never read
  EXPECT_FALSE(agentCodexNewestRollout(home.path(), now));
  rollout(home, "2026/12/12", "a.jsonl", now - 500);
  const auto b = rollout(home, "2026/12/13", "b.jsonl", now - 100);
  rollout(home, "2026/12/13", "c.jsonl.zst", now);
  EXPECT_EQ(agentCodexNewestRollout(home.path(), now), b);
  const auto today = rollout(home, "2026/12/14", "d.jsonl", now - 50);
  EXPECT_EQ(agentCodexNewestRollout(home.path(), now), today);
  // Over a month's end.
  rollout(home, "2026/11/30", "e.jsonl", now);
  EXPECT_TRUE(agentCodexNewestRollout(home.path(), localNoon(2026, 12, 1)));
}

TEST(CodexQuota, LatestLimitsFromTheTail) {
  test::TempHome home;
  const std::string older = R"({"rate_limits":{"primary":{"used_percent":1,"window_minutes":300}}})";
  const auto file = rollout(home, "x", "r.jsonl", 1'700'000'000,
                            older + "\n" + limitsLine + "\n{\"type\":\"other\"}\nnot json \"rate_limits\"\n");
  const auto limits = agentCodexLatestLimits(file);
  ASSERT_TRUE(limits);
  EXPECT_EQ(limits->limits["primary"]["used_percent"], 42);
  EXPECT_EQ(limits->recorded, 1797242400);  // the record's own time, fraction dropped

  const auto top = rollout(home, "x", "top.jsonl", 1'700'000'000, older + "\n");
  ASSERT_TRUE(agentCodexLatestLimits(top));
  EXPECT_EQ(agentCodexLatestLimits(top)->recorded, 1'700'000'000);  // no timestamp: the file's time

  // 2 MB whose last record lies 600 KiB before the end.
  std::string big = std::string(limitsLine) + "\n";
  while (big.size() < 600 * 1024) big += "{\"type\":\"filler\",\"text\":\"" + std::string(1000, 'x') + "\"}\n";
  const auto far = rollout(home, "x", "far.jsonl", 0, std::string(1'400'000, '\n') + big);
  EXPECT_FALSE(agentCodexLatestLimits(far));
  EXPECT_FALSE(agentCodexLatestLimits(home / "missing.jsonl"));
}

// A rollout that is no regular file gives no limits, and the read returns:
// a FIFO nobody writes would hold the scan for good, a link to /dev/zero
// would be read without end.
TEST(CodexQuota, ARolloutThatIsNoFileGivesNoLimits) {
  using test::NotAFile;
  for (auto kind : {NotAFile::fifo, NotAFile::deviceLink, NotAFile::folder}) {
    SCOPED_TRACE(test::notAFileName(kind));
    test::TempHome home;
    const fs::path file = home / "r.jsonl";
    test::placeNotAFile(file, kind);
    auto read = std::make_shared<std::optional<AgentCodexLimits>>();
    ASSERT_TRUE(test::returnsAtAll([read, file] { *read = agentCodexLatestLimits(file); }));
    EXPECT_FALSE(*read);
  }
  test::TempHome home;
  EXPECT_TRUE(agentCodexLatestLimits(rollout(home, "x", "r.jsonl", 0, std::string(limitsLine) + "\n")));
}

TEST(CodexQuota, WindowsFromLimits) {
  const AgentDate now = 1'797'200'000;
  const auto quota = agentCodexQuota({nlohmann::json::parse(limitsLine)["payload"]["rate_limits"], 1797242400}, now);
  ASSERT_TRUE(quota);
  EXPECT_EQ(quota->source, "codex");
  EXPECT_EQ(quota->updated, now);
  ASSERT_EQ(quota->windows.size(), 2u);
  EXPECT_EQ(quota->windows[0], (AgentQuotaWindow{"m:300", 42, 1797300000}));
  EXPECT_EQ(quota->windows[1], (AgentQuotaWindow{"m:10080", 100, 1797246000}));

  const std::pair<const char*, std::vector<AgentQuotaWindow>> cases[] = {
      {R"({"secondary":{"used_percent":5}})", {{"m:0", 5, std::nullopt}}},
      {R"({"primary":{"used_percent":5,"window_minutes":299.7}})", {{"m:299", 5, std::nullopt}}},
      {R"({"primary":{"window_minutes":300},"secondary":{"used_percent":-2,"window_minutes":1e300}})", {}},
      {R"({})", {}},
  };
  for (const auto& [text, windows] : cases) {
    const auto q = agentCodexQuota({nlohmann::json::parse(text), 0}, now);
    EXPECT_EQ(q ? q->windows : std::vector<AgentQuotaWindow>{}, windows) << text;
    EXPECT_EQ(q.has_value(), !windows.empty()) << text;
  }
}

// The same record scanned minute after minute keeps one reset time.
TEST(CodexQuota, ResetKnownOnlyAsSecondsStaysPut) {
  test::TempHome home;
  const AgentDate now = localNoon(2026, 12, 14);
  rollout(home, "2026/12/14", "r.jsonl", now - 30,
          R"({"rate_limits":{"primary":{"used_percent":95,"window_minutes":300,"resets_in_seconds":600}}})" "\n");
  std::optional<AgentDate> first;
  for (int minute = 0; minute < 5; ++minute) {
    const auto quota = agentScanCodexQuota(home.path(), now + 60 * minute);
    ASSERT_TRUE(quota);
    if (!first) first = quota->windows[0].resets;
    EXPECT_EQ(quota->windows[0].resets, first);
  }
  EXPECT_EQ(first, now - 30 + 600);
}
