// Permission status on Linux, the prompts with their one reply, the
// location time-out and late report, and the guide's texts.
#include "model/scheduler.h"
#include "onboarding/permissions/location_prompt.h"
#include "onboarding/permissions/permission_guide_texts.h"
#include "onboarding/permissions/permissions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nimbar;

namespace {

// A location service whose answer the test gives.
class FakeLocation : public LocationLayer {
 public:
  // What a status query gets; it does not change when a request is answered.
  int current = permissionNotAsked;
  // Callbacks in the order of the requests. Nothing calls them until a test does, so an answer can
  // come in time, late or out of turn.
  std::vector<std::function<void(int)>> asked;
  int status() override { return current; }
  void request(std::function<void(int)> answered) override { asked.push_back(std::move(answered)); }
};

// Receives replies through a static function and a context pointer. The context is the object
// itself, and it is stored beside the status so that a test can check that it came back unchanged.
struct Replies {
  std::vector<std::pair<void*, int>> got;
  static void record(void* context, int status) {
    static_cast<Replies*>(context)->got.emplace_back(context, status);
  }
};

// The report receiver gets no context, unlike the prompt replies, so it writes to a global that
// SetUp clears.
std::vector<std::string> reports;
void recordReport(const char* json) { reports.emplace_back(json); }

// Installs services that read `display` and `notificationServer` through callbacks, so a test can
// change either one between two status calls.
class Permissions : public ::testing::Test {
 protected:
  ManualScheduler clock;
  PermissionDisplay display = PermissionDisplay::x11;
  bool notificationServer = true;
  // Shared with the installed services; the fixture keeps its own hold so that tests can reach the
  // waiting callbacks.
  std::shared_ptr<FakeLocation> location = std::make_shared<FakeLocation>();
  Replies replies;

  void SetUp() override {
    reports.clear();
    permissionInstall(recordReport);
    PermissionServices s;
    s.display = [this] { return display; };
    s.notificationServer = [this] { return notificationServer; };
    s.location = location;
    // A bare pointer to a fixture member, so the services that hold it must be replaced in
    // TearDown, before the fixture goes.
    s.clock = &clock;
    setPermissionServices(s);
  }
  void TearDown() override { setPermissionServices(linuxPermissionServices()); }
};

TEST_F(Permissions, StatusFollowsTheDisplayAndTheNotificationServer) {
  struct Case {
    PermissionDisplay display;
    bool server;
    const char* kind;
    int status;
  };
  // Accessibility and screen recording read 1 on X11 alone and 3 on Wayland or without a display.
  // Notifications follow the server instead. System audio and reminders stay at 3 even on X11, and
  // a kind must match exactly: a capital letter makes it unknown.
  const Case cases[] = {
      {PermissionDisplay::x11, true, "accessibility", 1},      {PermissionDisplay::wayland, true, "accessibility", 3},
      {PermissionDisplay::none, true, "accessibility", 3},     {PermissionDisplay::x11, true, "screen-recording", 1},
      {PermissionDisplay::wayland, true, "screen-recording", 3}, {PermissionDisplay::none, true, "screen-recording", 3},
      {PermissionDisplay::x11, true, "system-audio", 3},       {PermissionDisplay::x11, true, "microphone", 1},
      {PermissionDisplay::x11, true, "reminders", 3},          {PermissionDisplay::x11, true, "notifications", 1},
      {PermissionDisplay::x11, false, "notifications", 3},     {PermissionDisplay::x11, true, "Accessibility", 3},
      {PermissionDisplay::x11, true, "calendar", 3},           {PermissionDisplay::x11, true, "", 3},
  };
  for (const Case& c : cases) {
    display = c.display;
    notificationServer = c.server;
    EXPECT_EQ(permissionStatus(c.kind), c.status) << c.kind << " display " << static_cast<int>(c.display);
  }
}

TEST_F(Permissions, PromptsWithoutAQuestionReplyThreeBeforeReturning) {
  for (const char* kind : {"accessibility", "screen-recording", "notifications", "reminders", "bogus"}) {
    // The clock is never run here, so a reply can only have come from inside the call. The
    // prompt's answer is separate from the status: on this X11 setup accessibility has status 1,
    // yet its prompt replies 3.
    replies.got.clear();
    permissionPrompt(kind, &replies, Replies::record);
    ASSERT_EQ(replies.got.size(), 1u) << kind;
    EXPECT_EQ(replies.got[0], std::make_pair(static_cast<void*>(&replies), 3)) << kind;
  }
}

TEST_F(Permissions, MicrophoneRepliesGrantedAfterReturning) {
  permissionPrompt("microphone", &replies, Replies::record);
  // The reply waits on the scheduler, so a caller can finish its own work before the callback
  // runs; runDue then delivers it without any time passing.
  EXPECT_TRUE(replies.got.empty());
  clock.runDue();
  ASSERT_EQ(replies.got.size(), 1u);
  EXPECT_EQ(replies.got[0].second, 1);
}

TEST_F(Permissions, LocationRepliesOnceWithTheAnswer) {
  permissionPrompt("location", &replies, Replies::record);
  ASSERT_EQ(location->asked.size(), 1u);
  location->asked[0](1);
  // Twice the 10 second limit: the time-out must not add a second reply once the answer is in. The
  // answer went to the prompt, so no report is sent either.
  clock.advance(20);
  ASSERT_EQ(replies.got.size(), 1u);
  EXPECT_EQ(replies.got[0].second, 1);
  EXPECT_TRUE(reports.empty());
}

TEST_F(Permissions, LocationTimesOutAndReportsALateAnswer) {
  permissionPrompt("location", &replies, Replies::record);
  // The limit is checked from both sides: silent at 9.9 seconds, replied with 0 at 10.
  clock.advance(9.9);
  EXPECT_TRUE(replies.got.empty());
  clock.advance(0.1);
  ASSERT_EQ(replies.got.size(), 1u);
  EXPECT_EQ(replies.got[0].second, 0);
  // The prompt has used up its one reply, so this answer reaches the application as a report
  // instead.
  location->asked[0](1);
  EXPECT_EQ(replies.got.size(), 1u);
  EXPECT_EQ(reports, std::vector<std::string>{R"({"kind":"location","status":1})"});
}

TEST_F(Permissions, OnlyTheSecondOfTwoLocationPromptsReplies) {
  Replies first;
  permissionPrompt("location", &first, Replies::record);
  // The second prompt takes the place of the first, whose callback is then never called, neither
  // by its own answer nor by the time-out.
  permissionPrompt("location", &replies, Replies::record);
  location->asked[0](2);
  // Both answers carry 2, so the test fixes who gets a reply and how many, not which answer
  // produced it.
  location->asked[1](2);
  clock.advance(20);
  EXPECT_TRUE(first.got.empty());
  ASSERT_EQ(replies.got.size(), 1u);
  EXPECT_EQ(replies.got[0].second, 2);
}

TEST_F(Permissions, TheLinuxLocationLayerAnswersThreeAtOnce) {
  // Replaces the fake services from SetUp with the real ones; the reply must then come within the
  // call, as the test's clock no longer drives anything.
  setPermissionServices(linuxPermissionServices());
  EXPECT_EQ(permissionStatus("location"), 3);
  permissionPrompt("location", &replies, Replies::record);
  ASSERT_EQ(replies.got.size(), 1u);
  EXPECT_EQ(replies.got[0].second, 3);
}

TEST_F(Permissions, GuideTextsDecodeAndNoKindOpensAGuide) {
  // Holds the six required texts and an unknown key, which decoding has to ignore.
  const std::string full =
      R"({"title":"t","hint":"h","appName":"a","done":"d","granted":"g","close":"c","extra":1})";
  EXPECT_FALSE(permissionGuide("accessibility", "{}"));
  EXPECT_FALSE(permissionGuide("accessibility", "not json"));
  for (const char* kind : {"accessibility", "screen-recording", "notifications", "bogus"})
    EXPECT_FALSE(permissionGuide(kind, full)) << kind;

  EXPECT_TRUE(permissionGuideTextsFrom(full));
  // One required text missing, here `close`, or one of the wrong type, as the numeric title below,
  // makes decoding fail as a whole.
  EXPECT_FALSE(permissionGuideTextsFrom(R"({"title":"t","hint":"h","appName":"a","done":"d","granted":"g"})"));
  EXPECT_FALSE(permissionGuideTextsFrom(R"({"title":1,"hint":"h","appName":"a","done":"d","granted":"g","close":"c"})"));
  // `permission` is the one optional text: `full` decodes without it, and here it is carried
  // through.
  const auto withPermission = permissionGuideTextsFrom(
      R"({"title":"t","hint":"h","appName":"a","permission":"P","done":"d","granted":"g","close":"c"})");
  ASSERT_TRUE(withPermission);
  EXPECT_EQ(withPermission->permission, "P");
  EXPECT_EQ(nativePermissionAppName(), "Zarn Nimbar");
}

TEST_F(Permissions, ReportsGoToTheLatestReceiverOnly) {
  permissionInstall(nullptr);
  // With no receiver the report is dropped, not kept: after the receiver is back, the list holds
  // only the second one.
  permissionReport(PermissionKind::screenRecording, 1);
  EXPECT_TRUE(reports.empty());
  permissionInstall(recordReport);
  permissionReport(PermissionKind::screenRecording, 1);
  EXPECT_EQ(reports, std::vector<std::string>{R"({"kind":"screen-recording","status":1})"});
}

}  // namespace
