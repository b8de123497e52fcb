// The permission guide's machine on a fake status source, a fake settings
// window and a recording surface: placement, following, hiding, the end
// after the settings window went away, success, buttons and reports.
#include "model/scheduler.h"
#include "onboarding/permissions/permission_guide.h"
#include "onboarding/permissions/permissions.h"
#include "temp_home.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nimbar;

namespace {

std::vector<std::string> reports;
// A plain function has no fixture to write to, so the reports live in a global, which SetUp clears
// for each test.
void recordReport(const char* json) { reports.emplace_back(json); }

// Turns each call into one short text, so a test can check order as well as content. The guide
// owns its surface, and the log is a reference to the fixture's list so that it can still be read
// once the surface is gone.
struct Surface : PermissionGuideSurface {
  std::vector<std::string>& log;
  explicit Surface(std::vector<std::string>& l) : log(l) {}
  void place(const QRect& f) override {
    // The height is left out of the entry; GuidePlacement checks it through the whole frame.
    log.push_back("place " + std::to_string(f.x()) + "," + std::to_string(f.y()) + "," + std::to_string(f.width()));
  }
  void hide() override { log.push_back("hide"); }
  void orderAboveSettings() override { log.push_back("front"); }
  void showGranted() override { log.push_back("granted"); }
  void close() override { log.push_back("close"); }
};

class Guide : public ::testing::Test {
 protected:
  ManualScheduler clock;
  int status = permissionNotAsked;
  // The guide reads this through a callback, so a test moves, minimises or quits the settings
  // window by assigning a new value between ticks.
  PermissionSettingsWindows windows;
  int activations = 0;
  std::vector<std::string> log;

  void SetUp() override {
    reports.clear();
    permissionInstall(recordReport);
  }
  void TearDown() override { permissionInstall(nullptr); }

  // The sources capture the fixture, not copies of its values, so changes to `status` and
  // `windows` reach a guide that already exists. The texts stay those of accessibility whatever
  // the kind, and `open` is left unset because these guides are built directly, without opening a
  // page.
  std::unique_ptr<PermissionGuide> make(PermissionKind kind = PermissionKind::accessibility, bool returns = true) {
    PermissionGuideSources s;
    s.status = [this](PermissionKind) { return status; };
    s.settingsWindows = [this] { return windows; };
    // A fixed screen makes the centred starting place predictable: (1280 - 537) / 2 = 371.5 across
    // and (800 - 112) / 2 = 344 down.
    s.mainScreen = [] { return std::optional<QRect>(QRect(0, 0, 1280, 800)); };
    s.activateApplication = [this] { ++activations; };
    return std::make_unique<PermissionGuide>(kind, nimbarPermissionGuideTexts("accessibility"), returns, s,
                                             std::make_unique<Surface>(log), clock);
  }
  // The extra microsecond keeps rounding in the multiplied time from stopping just short of the
  // last tick.
  void ticks(int n) { clock.advance(PermissionGuide::tickSeconds * n + 1e-6); }
};

TEST(GuidePlacement, HangsUnderTheSettingsWindow) {
  struct Case {
    QRect window, frame;
  };
  // The frame starts 10 below the window and ends 10 inside its right edge. In the first case the
  // top is 200 + 100 + 10 = 310 and the right edge 253 + 537 = 790, against 800 for the window.
  // The second window is too narrow for 537, so the width becomes 400 - 20 = 380.
  for (const Case& c : {Case{{100, 200, 700, 100}, {253, 310, 537, 112}}, Case{{0, 0, 400, 300}, {10, 310, 380, 112}}})
    EXPECT_EQ(PermissionGuide::frame(c.window), c.frame) << c.window.width();
}

TEST_F(Guide, WaitsCentredThenFollowsHidesAndEndsWhenSettingsGoes) {
  auto guide = make();
  EXPECT_EQ(PermissionGuide::current(), guide.get());
  // The span from 371.5 to 908.5 grows outwards to 371 and 909, hence 538 here and 537 once the
  // guide hangs under a window.
  EXPECT_EQ(log, std::vector<std::string>{"place 371,344,538"}) << "centred, widened to whole points";
  ticks(3);
  EXPECT_EQ(log.size(), 1u) << "no window yet: it waits where it is";

  // A visible window that the guide does not follow yet: one tick must both move the surface and
  // bring it forward, in that order, so the placing is the entry before the last.
  windows = {QRect(100, 200, 700, 100), true, false};
  ticks(1);
  EXPECT_TRUE(guide->seenSettings());
  EXPECT_EQ(log.back(), "front");
  EXPECT_EQ(log[log.size() - 2], "place 253,310,537");
  // With the frame unchanged and `followed` set, further ticks must leave the log alone.
  windows.followed = true;
  const size_t before = log.size();
  ticks(2);
  EXPECT_EQ(log.size(), before) << "in place and in front: nothing to do";

  // No rectangle but the second member still true: the window exists out of sight, so the guide
  // hides and does not count towards its end.
  windows = {std::nullopt, true, false};  // minimised
  ticks(20);
  EXPECT_FALSE(guide->finished());
  EXPECT_EQ(log.back(), "hide");
  EXPECT_EQ(guide->missedTicks(), 0) << "a minimised window is still there";
  // Now the second member is false too, and each tick counts as missed. The guide has to last
  // through one tick fewer than the limit and end on the limit itself.
  windows = {std::nullopt, false, false};  // quit
  ticks(PermissionGuide::missedTicksToEnd - 1);
  EXPECT_EQ(guide->missedTicks(), PermissionGuide::missedTicksToEnd - 1);
  EXPECT_FALSE(guide->finished());
  ticks(1);
  EXPECT_TRUE(guide->finished());
  EXPECT_EQ(PermissionGuide::current(), nullptr);
  EXPECT_EQ(reports, std::vector<std::string>{R"({"kind":"accessibility","status":0})"});
  EXPECT_EQ(activations, 0) << "only a grant or a button brings the application back";
}

TEST_F(Guide, GrantShowsTheLineThenEndsAndReturns) {
  auto guide = make();
  // The next tick picks up the grant and shows the line, but the guide stays unfinished so that
  // the line can be read; 0.9 seconds later it has ended, reported and brought the application
  // back.
  status = permissionGranted;
  ticks(1);
  EXPECT_EQ(log.back(), "granted");
  EXPECT_FALSE(guide->finished());
  clock.advance(0.9);
  EXPECT_TRUE(guide->finished());
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(reports, std::vector<std::string>{R"({"kind":"accessibility","status":1})"});
}

TEST_F(Guide, ButtonsAndDropEndItOnce) {
  auto guide = make(PermissionKind::systemAudio);
  status = permissionUnknown;
  guide->confirm();
  // The guide has already ended by confirm, so this second button must add neither a report nor an
  // activation.
  guide->dismiss();
  EXPECT_EQ(reports, std::vector<std::string>{R"({"kind":"system-audio","status":3})"});
  EXPECT_EQ(activations, 1);
  auto dropped = make(PermissionKind::screenRecording);
  // A drop ends the guide like a button does, but leaves the activation count at the 1 that
  // confirm caused.
  dropped->dropped();
  EXPECT_TRUE(dropped->finished());
  EXPECT_EQ(activations, 1) << "a drop does not bring the application back";
}

// PATH holding only `folder` while it lives.
struct OnlyOnPath {
  explicit OnlyOnPath(const std::filesystem::path& folder) : before(std::getenv("PATH")) {
    // The member initialiser has already copied the old value when this overwrites it.
    setenv("PATH", folder.c_str(), 1);
  }
  ~OnlyOnPath() { setenv("PATH", before.c_str(), 1); }
  // A copy rather than the pointer from getenv, because setenv may change or release the storage
  // behind that pointer.
  std::string before;
};

// A stand-in program that does nothing.
void standIn(const std::filesystem::path& folder, const std::string& name) {
  std::filesystem::create_directories(folder);
  // Writing the text alone leaves an ordinary file; the mode set next makes it executable, as a
  // program on PATH must be.
  test::writeText(folder / name, "#!/bin/sh\n");
  ::chmod((folder / name).c_str(), 0755);
}

TEST_F(Guide, OpensNothingWithoutASettingsPage) {
  test::TempHome home;
  // The folder is never created, so no settings program can be found on PATH.
  OnlyOnPath none(home / "empty");
  auto guide = make();
  // The refusal has to come before the running guide is touched, which is why one is made first
  // and compared afterwards. The desktop and surface callbacks are empty, as a refused kind has no
  // use for them.
  for (const char* kind : {"camera", "accessibility", "notifications", "location"})
    EXPECT_FALSE(openPermissionGuide(kind, nimbarPermissionGuideTexts(kind), true, {}, nullptr, clock)) << kind;
  EXPECT_EQ(PermissionGuide::current(), guide.get()) << "the guide on screen stays";
  EXPECT_FALSE(permissionGuide("accessibility", "{}"));
}

TEST(GuidePages, TheDesktopsControlCentreOpensThePage) {
  test::TempHome home;
  const auto bin = home / "bin";
  OnlyOnPath only(bin);
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  // The copy keeps the text through the changes below, while the pointer itself is later tested
  // only for null, to tell an unset variable from one set to nothing.
  const std::string keptDesktop = desktop ? desktop : "";
  using P = PermissionSettingsPage;
  // The last member of a page lists the window classes by which its settings window is recognised.
  const std::vector<std::string> gnome{"gnome-control-center", "org.gnome.Settings"};
  const std::vector<std::string> kde{"systemsettings"};
  const std::string gcc = (bin / "gnome-control-center").string(), kcm = (bin / "systemsettings").string();

  standIn(bin, "systemsettings");
  // With no desktop named, the installed program decides: first only KDE's is there, then adding
  // GNOME's makes GNOME's page win.
  unsetenv("XDG_CURRENT_DESKTOP");
  EXPECT_EQ(permissionSettingsPage(PermissionKind::notifications), (P{kcm, {"kcm_notifications"}, kde}));
  EXPECT_EQ(permissionSettingsPage(PermissionKind::location), std::nullopt) << "KDE has no location page";
  standIn(bin, "gnome-control-center");
  EXPECT_EQ(permissionSettingsPage(PermissionKind::notifications), (P{gcc, {"notifications"}, gnome}));
  EXPECT_EQ(permissionSettingsPage(PermissionKind::location), (P{gcc, {"location"}, gnome}));
  // Both programs are present now, so it is the variable that turns the choice back to KDE.
  setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
  EXPECT_EQ(permissionSettingsPage(PermissionKind::notifications), (P{kcm, {"kcm_notifications"}, kde}));
  // These kinds have no page even with both control centres installed.
  for (auto kind : {PermissionKind::accessibility, PermissionKind::screenRecording, PermissionKind::systemAudio,
                    PermissionKind::microphone, PermissionKind::reminders})
    EXPECT_EQ(permissionSettingsPage(kind), std::nullopt) << permissionKindName(kind);
  if (desktop) setenv("XDG_CURRENT_DESKTOP", keptDesktop.c_str(), 1);
  else unsetenv("XDG_CURRENT_DESKTOP");
}

TEST_F(Guide, OpeningStartsThePageAndFollowsItsWindowClasses) {
  test::TempHome home;
  standIn(home / "bin", "gnome-control-center");
  OnlyOnPath only(home / "bin");
  unsetenv("XDG_CURRENT_DESKTOP");
  std::vector<PermissionSettingsPage> opened, followed;
  // Called with the page that was chosen, it returns the sources for the new guide; comparing
  // `followed` with `opened` shows that the page whose window is watched is the one that was
  // started.
  PermissionGuideDesktop desktop = [&](const PermissionSettingsPage& page) {
    followed.push_back(page);
    PermissionGuideSources s;
    s.open = [&](const PermissionSettingsPage& shown) { opened.push_back(shown); };
    s.status = [this](PermissionKind) { return status; };
    s.settingsWindows = [this] { return windows; };
    return s;
  };
  // Already on screen when the new guide opens, so that the test can see it being ended.
  auto first = make();
  ASSERT_TRUE(openPermissionGuide("location", nimbarPermissionGuideTexts("location"), true, desktop,
                                  [this](PermissionKind, const PermissionGuideTexts&, bool) {
                                    return std::make_unique<Surface>(log);
                                  },
                                  clock));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].arguments, std::vector<std::string>{"location"});
  EXPECT_EQ(followed, opened);
  EXPECT_TRUE(first->finished()) << "the guide on screen ended for the new one";
  ASSERT_TRUE(PermissionGuide::current());
  EXPECT_EQ(PermissionGuide::current()->kind(), PermissionKind::location);
  // Only the rectangle is set, and one tick is enough for the guide to notice the window.
  windows.visible = QRect(100, 100, 700, 200);
  ticks(1);
  EXPECT_TRUE(PermissionGuide::current()->seenSettings());
  // The test holds no owner for this guide, so it ends it by hand while the lists and fixture
  // members its callbacks refer to still exist.
  PermissionGuide::current()->finish(false);
}

// The application's own entry goes through the desktop and the windows the
// views installed, as the C entry does.
TEST_F(Guide, TheApplicationsOwnEntryOpensThePageAndItsWindow) {
  test::TempHome home;
  standIn(home / "bin", "gnome-control-center");
  OnlyOnPath only(home / "bin");
  unsetenv("XDG_CURRENT_DESKTOP");
  std::vector<PermissionSettingsPage> opened;
  std::vector<std::string> made;
  setPermissionGuideDesktop(
      [&](const PermissionSettingsPage&) {
        PermissionGuideSources s;
        s.open = [&](const PermissionSettingsPage& shown) { opened.push_back(shown); };
        s.status = [this](PermissionKind) { return status; };
        return s;
      },
      [&](PermissionKind kind, const PermissionGuideTexts& texts, bool) {
        made.push_back(permissionKindName(kind) + ": " + texts.title);
        return std::make_unique<Surface>(log);
      });

  // Kinds without a page must fail even though a desktop is installed and a control centre is on
  // PATH.
  for (const char* kind : {"accessibility", "screen-recording"}) EXPECT_FALSE(nimbarPermissionGuide(kind)) << kind;
  EXPECT_TRUE(opened.empty()) << "kinds without a page here stay closed";
  ASSERT_TRUE(nimbarPermissionGuide("location"));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].arguments, std::vector<std::string>{"location"});
  ASSERT_EQ(made.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the title's wording free.
  EXPECT_EQ(made[0].rfind("location: ", 0), 0u) << made[0];
  ASSERT_TRUE(PermissionGuide::current());
  PermissionGuide::current()->finish(false);
  // Both installed callbacks refer to locals of this test and must be removed before it returns.
  setPermissionGuideDesktop(nullptr, nullptr);
}

TEST(GuideTexts, EmphasiseEveryNameOccurrence) {
  PermissionGuideTexts texts;
  texts.appName = "Zarn Nimbar";
  const std::string twice = "Drag Zarn Nimbar here; Zarn Nimbar stays.";
  // Each pair is a start and a length: the name begins at 5 and, after its 11 characters and the 7
  // of " here; ", again at 23.
  EXPECT_EQ(permissionGuideEmphasis(twice, texts), (std::vector<std::pair<size_t, size_t>>{{5, 11}, {23, 11}}));
  // The application name does not occur in the next sentence, so its single range can come only
  // from the permission.
  texts.permission = "Accessibility";
  EXPECT_EQ(permissionGuideEmphasis("allow Accessibility", texts).size(), 1u);
  EXPECT_EQ(nimbarPermissionGuideTexts("screen-recording").granted, "Screen Recording allowed");
}

}  // namespace
