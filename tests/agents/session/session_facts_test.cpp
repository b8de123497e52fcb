// The header facts line and the width rules of an opened session.
#include "agents/record/agent_session.h"
#include "agents/list/agent_status_text.h"
#include "agents/session/session_facts.h"
#include "core/language.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace nimbar {
namespace {

// 09:05 local time on some day.
AgentDate nineOhFive() {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so the month value 2 is March.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 3;
  t.tm_hour = 9;
  t.tm_min = 5;
  // Lets mktime work out whether summer time applies on that day. A fixed 0 could shift the hour
  // in some time zones and break the expected 09:05.
  t.tm_isdst = -1;
  return static_cast<AgentDate>(std::mktime(&t));
}

AgentSession session() {
  auto s = agentNewSession("s1", "claude", "/tmp/p", AgentStatus::working, nineOhFive(), nineOhFive());
  return s;
}

class FactsTest : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, so a test that switches to Chinese need not switch back
  // for the others.
  void SetUp() override { setNimbarEnglish(true); }
};

TEST_F(FactsTest, StatusAndStartTimeAloneWhenNothingElseIsKnown) {
  // The status word comes from its own function, so rewording it does not break these tests; only
  // the rest of the line is fixed here.
  EXPECT_EQ(agentDetailFacts(session(), std::nullopt), agentStatusLabel(AgentStatus::working) + " · started 09:05");
}

TEST_F(FactsTest, EachOptionalFactInItsPlace) {
  struct Case {
    const char* name;
    // Tokens are a separate argument because they are passed beside the session and are not part
    // of it.
    std::function<void(AgentSession&, std::optional<AgentTokenUsage>&)> set;
    std::string tail;  // after the status and "started 09:05"
  };
  // Context is cut and not rounded, so 99.99 shows as 99%; infinite or huge values are left out.
  // The token total is 1000 + 200 + 300 = 1500, shown as 1.5k, with the 50,000 cache reads only in
  // the brackets. Turns of 10 and 20 seconds average 15, and an empty list shows nothing, as it
  // has no average.
  const Case cases[] = {
      {"context truncated", [](auto& s, auto&) { s.contextPercent = 87.9; }, " · context 87%"},
      {"context 99.99", [](auto& s, auto&) { s.contextPercent = 99.99; }, " · context 99%"},
      {"context not finite", [](auto& s, auto&) { s.contextPercent = std::numeric_limits<double>::infinity(); }, ""},
      {"context too large", [](auto& s, auto&) { s.contextPercent = 1e12; }, ""},
      {"cost", [](auto& s, auto&) { s.costUSD = 1.234; }, " · $1.23"},
      {"tokens leave cache reads out of the total",
       [](auto&, auto& t) { t = AgentTokenUsage{1000, 200, 50'000, 300}; },
       " · 1.5k tokens (200 out, 50.0k cache reads)"},
      {"all-zero tokens", [](auto&, auto& t) { t = AgentTokenUsage{}; }, ""},
      {"cache reads alone pass the test", [](auto&, auto& t) { t = AgentTokenUsage{0, 0, 5, 0}; },
       " · 0 tokens (0 out, 5 cache reads)"},
      {"average turn", [](auto& s, auto&) { s.turnDurations = std::vector<double>{10, 20}; }, " · avg turn 15 s"},
      {"no turns", [](auto& s, auto&) { s.turnDurations = std::vector<double>{}; }, ""},
      {"all in order",
       [](auto& s, auto& t) {
         s.contextPercent = 40;
         // A cost below one cent shows as less than $0.01 and not as zero.
         s.costUSD = 0.001;
         t = AgentTokenUsage{1, 1, 0, 0};
         // 90 seconds shows as 1 min: part minutes are cut off.
         s.turnDurations = std::vector<double>{90};
       },
       " · context 40% · <$0.01 · 2 tokens (1 out, 0 cache reads) · avg turn 1 min"},
  };
  for (const auto& c : cases) {
    // A fresh session and empty tokens for each case, so a fact set by one row cannot appear in
    // the next.
    auto s = session();
    std::optional<AgentTokenUsage> tokens;
    c.set(s, tokens);
    EXPECT_EQ(agentDetailFacts(s, tokens), agentStatusLabel(AgentStatus::working) + " · started 09:05" + c.tail) << c.name;
  }
}

TEST_F(FactsTest, ChineseTexts) {
  setNimbarEnglish(false);
  auto s = session();
  s.contextPercent = 12.5;
  s.turnDurations = std::vector<double>{10, 20};
  // Only pieces of this line are looked for, so the order of facts and their separators are left
  // to the English cases.
  const auto line = agentDetailFacts(s, AgentTokenUsage{1000, 200, 50'000, 300});
  EXPECT_NE(line.find("开始于 09:05"), std::string::npos) << line;
  EXPECT_NE(line.find("上下文 12%"), std::string::npos) << line;
  EXPECT_NE(line.find("1.5k tokens（输出 200，缓存读 50.0k）"), std::string::npos) << line;
  EXPECT_NE(line.find("平均一轮 15 秒"), std::string::npos) << line;
}

// Cards get 420 - 68 = 352. Transcript rows then lose a fixed 14 and the gutter passed in: a
// gutter of 15 leaves 323, and none leaves 338.
TEST(SessionWidths, CardsLose68AndRowsTheTrailingInsetAndGutter) {
  EXPECT_EQ(agentSessionContentWidth(420), 352);
  EXPECT_EQ(agentTranscriptWidth(420, 15), 352 - 14 - 15);
  EXPECT_EQ(agentTranscriptWidth(420, 0), 338);
}

}  // namespace
}  // namespace nimbar
