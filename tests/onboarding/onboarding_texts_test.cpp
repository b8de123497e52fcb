// The cards' counted texts in both languages.
#include "core/language.h"
#include "onboarding/onboarding_texts.h"

#include <gtest/gtest.h>

using namespace nimbar;

namespace {

// Checks the heading, button and counter texts against fixed counts, switching the global language
// before each group of calls because the text functions read it themselves.
TEST(OnboardingTexts, ConnectHeadingFollowsTheCounts) {
  struct Case {
    int total, connected;
    // `once` decides whether connected agents count in the heading: 1 of 3 without it still gives
    // the invitation, 2 of 3 with it gives the progress text.
    bool once, english;
    const char* title;
  };
  const Case cases[] = {
      {0, 0, false, true, "No AI agents found yet"},
      {3, 0, false, true, "Connect your AI agents"},
      {3, 3, true, true, "Your AI agents are connected"},
      {3, 2, true, true, "2 of 3 agents connected"},
      {3, 2, true, false, "已连接 2 个助手"},
      {3, 1, false, false, "连接你的 AI 助手"},
  };
  for (const Case& c : cases) {
    setNimbarEnglish(c.english);
    EXPECT_EQ(nimbarConnectHeading(c.total, c.connected, c.once).title, c.title);
  }
  // The last table row left the language on Chinese.
  setNimbarEnglish(true);
  EXPECT_EQ(nimbarConnectHeading(3, 0, false).subtitle,
            "Found 3 on this computer. Keep the ones you want ticked; their sessions show up in the nimbar.");
  EXPECT_EQ(nimbarConnectButtonLabel(3, false), "Connect 3");
  EXPECT_EQ(nimbarConnectButtonLabel(3, true), "Connecting…");
  // Index from zero, shown from one: 1 reads as 2.
  EXPECT_EQ(nimbarDemoCounter(1), "Demo 2 of 4");
  EXPECT_EQ(nimbarStepDotsLabel(0, 5), "Step 1 of 5");
  setNimbarEnglish(false);
  EXPECT_EQ(nimbarConnectButtonLabel(2, false), "连接 2 个");
  EXPECT_EQ(nimbarDemoCounter(1), "演示 2 / 4");
  EXPECT_EQ(nimbarStepDotsLabel(3, 4), "第 4 步，共 4 步");
}

}  // namespace
