/*
 * Checks the cards for Claude desktop sessions: the height, parameters and title of an access
 * notice, the tip and note of a suggested next step, and the state that lets one press run at a
 * time. The wording follows the process-wide language, so tests switch it as needed and leave it
 * English. Height is worked out from the session's detail and parameters alone, without its
 * status.
 */
#include "agents/session/desktop_cards.h"
#include "core/language.h"

#include <gtest/gtest.h>

using namespace nimbar;

namespace {

AgentSession accessRequest(const std::string& detail, std::map<std::string, std::string> parameters) {
  AgentSession s;
  s.id = "s1";
  s.source = "claude";
  s.bundle = "claude-desktop";
  s.status = AgentStatus::waiting;
  // The title is made from this name by dropping the mcp prefix and splitting at the double
  // underscores, which gives computer-use: request_access.
  s.tool = "mcp__computer-use__request_access";
  s.detail = detail;
  // An empty map leaves the field unset, so the cases without parameters cover an absent value and
  // not an empty map.
  if (!parameters.empty()) s.waitParameters = std::move(parameters);
  return s;
}

}  // namespace

// The bare notice is 26 high, a detail adds 22, the first parameter 36 and each further one 18.
// The last row is 26 + 22 + 36 + 2 * 18 = 120. A change to the card's layout has to be matched in
// this sum.
TEST(DesktopCards, NoticeHeightFollowsDetailAndParameters) {
  struct Case {
    std::string detail;
    std::map<std::string, std::string> parameters;
    double height;
  } cases[] = {
      {"", {}, 26},
      {"Wants to use Safari", {}, 48},
      {"", {{"apps", "Safari"}}, 18 + 6 + 14 + 16 + 8},
      {"Wants to use Safari", {{"apps", "Safari"}, {"reason", "Fill the form"}, {"mode", "full"}}, 120},
  };
  for (const auto& c : cases) EXPECT_EQ(agentDesktopAccessNoticeHeight(accessRequest(c.detail, c.parameters)), c.height);
  // The same rule whatever the session's state: the row decides whether to show it.
  AgentSession other = accessRequest("", {});
  other.status = AgentStatus::working;
  EXPECT_EQ(agentDesktopAccessNoticeHeight(other), 26);
}

TEST(DesktopCards, ParametersSortByKeyAndTitleNamesTheTool) {
  setNimbarEnglish(true);
  const auto pairs = agentDesktopAccessParameters(accessRequest("", {{"b", "2"}, {"a", "1"}, {"B", "3"}}));
  // An ASSERT, since the lines below index into the list.
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"B", "3"}));  // byte order: capitals first
  EXPECT_EQ(pairs[1].first, "a");
  EXPECT_EQ(pairs[2].first, "b");
  EXPECT_TRUE(agentDesktopAccessParameters(accessRequest("", {})).empty());
  EXPECT_EQ(agentDesktopAccessTitle(accessRequest("", {})), "Allow computer-use: request_access");
  setNimbarEnglish(false);
  EXPECT_EQ(agentDesktopAccessTitle(accessRequest("", {})), "允许 computer-use: request_access");
  setNimbarEnglish(true);
}

TEST(DesktopCards, NextStepTipsAndNotes) {
  // Within the desktop app the tip tells the user to choose; elsewhere it says where to answer,
  // and Claude is named when no app is known.
  struct Tip {
    bool inDesktop;
    std::optional<std::string> app;
    const char* english;
    const char* chinese;
  } tips[] = {
      {true, "Claude", "Choose this in Claude", "在 Claude 里选这一项"},
      {false, std::nullopt, "Answer in Claude", "在 Claude 里回答"},
      {false, "Cursor", "Answer in Cursor", "在 Cursor 里回答"},
  };
  for (const auto& t : tips) {
    setNimbarEnglish(true);
    EXPECT_EQ(agentNextStepTip(t.inDesktop, t.app), t.english);
    setNimbarEnglish(false);
    EXPECT_EQ(agentNextStepTip(t.inDesktop, t.app), t.chinese);
  }
  setNimbarEnglish(true);
  EXPECT_EQ(agentNextStepNote(AgentDesktopSend::sent, "Fix the tests"), "Chose \u201CFix the tests\u201D in Claude");
  setNimbarEnglish(false);
  EXPECT_EQ(agentNextStepNote(AgentDesktopSend::sent, "Fix the tests"), "已在 Claude 里选了「Fix the tests」");
  setNimbarEnglish(true);
  // Only a successful send names the chosen step. The other outcomes reuse the general desktop
  // note, which must have a value for each of them because it is dereferenced here.
  for (auto outcome : {AgentDesktopSend::notRunning, AgentDesktopSend::notListed, AgentDesktopSend::failed})
    EXPECT_EQ(agentNextStepNote(outcome, "Fix"), *agentDesktopSendNote(outcome, AgentDesktopApp::claude));
}

// begin() claims the press and clears the old note, or returns false and changes nothing while
// another is in flight. finish() stores the note for the outcome and releases the claim, after a
// failure too; without it later presses would stay refused.
TEST(DesktopCards, OnePressAtATime) {
  AgentNextStepPress press;
  press.note = "old note";
  EXPECT_TRUE(press.begin("Fix the tests"));
  EXPECT_EQ(press.pressing, "Fix the tests");
  EXPECT_EQ(press.note, "");
  EXPECT_FALSE(press.begin("Ship it"));  // the first is still in flight
  EXPECT_EQ(press.pressing, "Fix the tests");
  press.finish(AgentDesktopSend::failed, "Fix the tests");
  EXPECT_FALSE(press.pressing);
  EXPECT_EQ(press.note, *agentDesktopSendNote(AgentDesktopSend::failed, AgentDesktopApp::claude));
  EXPECT_TRUE(press.begin("Ship it"));
}
