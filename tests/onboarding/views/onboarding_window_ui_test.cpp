// The card window: opened by the flow, placed under the top of the screen
// as wide as the step's card, gone after finish.
#include "core/defaults_store.h"
#include "core/files.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "model/scheduler.h"
#include "onboarding/nimbar_onboarding.h"
#include "onboarding/views/onboarding_backdrop.h"
#include "onboarding/views/onboarding_first_views.h"
#include "onboarding/views/onboarding_view.h"
#include "onboarding/views/onboarding_windows.h"
#include "onboarding/panel_onboarding_host.h"
#include "panel/hub_agents.h"
#include "panel/nimbar_install.h"
#include "panel/nimbar_panel_window.h"
#include "panel/onboarding_hooks.h"
#include "platform/audio_output_fake.h"
#include "stand_in_desktop.h"
#include "temp_home.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

using namespace nimbar;
using namespace nimbar::test;
using Step = NimbarOnboardingStep;

namespace {

// Step 0 takes the whole screen. The other windows reach 32 points beyond the card on each side,
// so a 200-point card gives a height of 264. With the panel's bottom at 200, the card starts at
// 228 and the window at 196. A width of 664 on a 1280-point screen is centred at x = (1280 - 664)
// / 2 = 308.
TEST(OnboardingPlacement, CardsSitCentredUnderThePanel) {
  const QRect screen(0, 0, 1280, 800);
  struct Case {
    int step, card;
    double bottom;
    QRect frame;
  };
  // The card starts 28 points under the demo panel, 16 under the real one.
  const Case cases[] = {
      {0, 300, 0, screen},
      {1, 200, 200, {308, 196, 664, 264}},
      {2, 300, 40, {368, 24, 544, 364}},
      {3, 300, 40, {318, 24, 644, 364}},
      {4, 100, 32, {368, 16, 544, 164}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NimbarOnboardingWindows::placement(screen, c.step, c.card, c.bottom), c.frame) << c.step;
}

// A usable body gives its bottom plus 4, so 30 becomes 34. Otherwise the bar's height plus 8
// counts, with the bar taken as at least 24: both 0 and 24 give 32, and 40 gives 48. Without a
// screen the result is a fixed 40. A body with no height, or one lying on another screen, is
// ignored.
TEST(OnboardingPlacement, RealPanelBottomFallsBackToTheTopBar) {
  const QRect screen(0, 0, 1280, 800);
  struct Case {
    std::optional<QRect> screen;
    int inset;
    std::optional<QRectF> body;
    double bottom;
  };
  const Case cases[] = {
      {std::nullopt, 0, std::nullopt, 40},                 // no screen
      {screen, 24, std::nullopt, 32},                      // a 24-point bar, no panel placed
      {screen, 0, std::nullopt, 32},                       // no bar at all
      {screen, 40, std::nullopt, 48},                      // a tall bar
      {screen, 0, QRectF(300, 0, 680, 30), 34},            // under the collapsed panel
      {screen, 0, QRectF(300, 0, 680, 400), 404},          // under the open panel
      {screen, 0, QRectF(300, 0, 680, 0), 32},             // a body without height
      {screen, 0, QRectF(2000, 0, 680, 400), 32},          // on another screen
  };
  for (const Case& c : cases)
    EXPECT_EQ(NimbarOnboardingWindows::nimbarBottom(c.screen, c.inset, c.body), c.bottom) << c.inset;
}

TEST(OnboardingWindow, OpensFollowsTheStepAndGoesOnFinish) {
  TempHome home;
  DefaultsStore store(home / "defaults.json");
  ManualScheduler clock;
  NimbarOnboardingHost neutral;
  NimbarOnboarding flow(neutral, {&store, &store}, clock, false);
  NimbarOnboardingWindows windows(flow);
  // The windows need the flow to be constructed and the flow needs them as its host, so it starts
  // with the neutral host and is switched over before the tour is shown.
  flow.setHost(windows);

  flow.show(false, false);
  ASSERT_TRUE(windows.window());
  ASSERT_TRUE(windows.backdrop());
  EXPECT_TRUE(windows.backdrop()->isVisible());
  EXPECT_TRUE(windows.windowVisible());
  EXPECT_EQ(windows.window()->objectName(), "nimbar-onboarding-window");
  flow.go(Step::connect, false);
  QCoreApplication::processEvents();
  // The same width the placement table gives for step 2, the outer margins included.
  EXPECT_EQ(windows.window()->width(), 544);

  // A second show while the window is up must not start the tour again, so the step stays at
  // connect.
  flow.show(false, false);
  EXPECT_EQ(flow.step(), Step::connect) << "a visible window is only fronted";
  flow.go(Step::first, false);
  // The backdrop is hidden only when its fade ends, so the clock has to cover the full 0.3 seconds
  // before the check.
  clock.advance(0.3);  // its fade-out
  EXPECT_FALSE(windows.backdrop()->isVisible()) << "no backdrop while waiting for a session";
  flow.finish();
  EXPECT_FALSE(windows.windowVisible());
  EXPECT_FALSE(windows.backdrop());
  // Finishing also settles that the tour need not start again by itself.
  EXPECT_FALSE(flow.shouldStart());
}

// A flow with its windows on a clock the test moves by hand.
struct Tour {
  TempHome home;
  DefaultsStore store{home / "defaults.json"};
  ManualScheduler clock;
  NimbarOnboardingHost neutral;
  NimbarOnboarding flow{neutral, {&store, &store}, clock, false};
  NimbarOnboardingWindows windows{flow};
  bool still = false;

  Tour() {
    // The callback reads the flag each time it is asked, so a test can switch reduced motion on in
    // the middle of a tour.
    windows.reducesMotion = [this] { return still; };
    flow.setHost(windows);
  }
  // Needs an open window: call it only after show() and before finish().
  QRect frame() const { return windows.window()->geometry(); }
};

// The user types in the terminal when the first session arrives: the card
// shows it without taking the keyboard.
TEST(OnboardingWindow, TheFirstSessionUpdatesTheCardWithoutTakingTheKeyboard) {
  Tour t;
  t.flow.show(false, false);
  t.flow.go(Step::first, false);
  QCoreApplication::processEvents();
  // A separate top-level window plays the terminal. It is made after the card window is open, so
  // it has to take activation away from it first.
  QWidget terminal;
  auto* typing = new QLineEdit(&terminal);
  terminal.show();
  terminal.activateWindow();
  typing->setFocus();
  // The window system grants activation a moment later, so the test waits until the field really
  // has the focus. Otherwise the checks at the end would prove nothing.
  ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == typing; }));

  AgentSession session;
  session.id = "s1";
  session.source = "claude";
  session.cwd = "/tmp/app";
  t.flow.setFirstSession(session);
  QCoreApplication::processEvents();
  // Half a second lets timers and animations started by the new session run out, so a late grab
  // for the focus would be caught too.
  t.clock.advance(0.5);
  QCoreApplication::processEvents();
  EXPECT_NE(t.windows.window()->findChild<NimbarOnboardingSessionRow*>(), nullptr) << "the card shows the session";
  EXPECT_EQ(QApplication::activeWindow(), &terminal);
  EXPECT_EQ(QApplication::focusWidget(), typing) << "typed text still goes to the terminal";
  t.flow.finish();
}

// Every demo scene's texts show whole in the card window, the longest one
// (the last scene's, two lines) too, and each new scene's texts cross-fade
// with the old ones, the last change as the first.
TEST(OnboardingWindow, EveryDemoSceneShowsItsTextsWholeAndCrossFades) {
  Tour t;
  setNimbarEnglish(true);
  t.flow.show(false, false);
  t.flow.go(Step::demo, false);
  QCoreApplication::processEvents();
  QWidget* texts = t.windows.window()->findChild<QWidget*>("nimbar-onboarding-demo-texts");
  ASSERT_NE(texts, nullptr);
  // Gives the first visible label with this text, or null. The null is cast because both returns
  // of the lambda must have the same type.
  const auto shown = [&](const std::string& text) {
    for (auto* l : texts->findChildren<QLabel*>())
      if (l->isVisibleTo(t.windows.window()) && l->text() == QString::fromStdString(text)) return l;
    return static_cast<QLabel*>(nullptr);
  };
  const auto ink = [](QLabel* l) { return l->palette().color(QPalette::WindowText).alphaF(); };
  // Inside the window, as tall as its wrapped lines.
  const auto whole = [&](QLabel* l) {
    // The label's rectangle is mapped to the window, so a label cut off by the window's edge fails
    // even when its own height is enough for the wrapped text.
    const QRect in(l->mapTo(t.windows.window(), QPoint(0, 0)), l->size());
    return l->height() >= l->heightForWidth(l->width()) && t.windows.window()->rect().contains(in);
  };
  const QString folder = QStringLiteral(NIMBAR_BINARY_DIR "/renders/onboarding");
  QDir().mkpath(folder);
  for (int scene = 1; scene <= 3; ++scene) {
    // The title is read before next(), because afterwards the flow already answers with the new
    // scene's text.
    const std::string title = t.flow.demoTitle();
    t.flow.next();
    QCoreApplication::processEvents();
    ASSERT_EQ(t.flow.scene(), scene);
    // Halfway through the 0.25 second fade, when the old and the new title must both be partly
    // visible.
    t.clock.advance(0.125);
    QCoreApplication::processEvents();
    QLabel* leaving = shown(title);
    QLabel* coming = shown(t.flow.demoTitle());
    ASSERT_NE(leaving, nullptr) << scene << ": the old text fades out, it does not vanish";
    ASSERT_NE(coming, nullptr) << scene;
    EXPECT_GT(ink(leaving), 0.05) << scene;
    EXPECT_LT(ink(leaving), 0.95) << scene;
    EXPECT_GT(ink(coming), 0.05) << scene;
    EXPECT_LT(ink(coming), 0.95) << scene;
    // Checked in the middle of the fade as well, since the card may still be changing its height
    // and must not press the new texts together meanwhile.
    for (const std::string& text : {t.flow.demoTitle(), t.flow.demoSubtitle()})
      EXPECT_TRUE(shown(text) && whole(shown(text))) << scene << " " << text << ": not squeezed while the card grows";
    // Scenes count from 0 but the picture names from 1, so the change to scene 1 is saved as
    // "fade-to-2".
    EXPECT_TRUE(t.windows.window()->grab().save(folder + QString("/demo-window-fade-to-%1.png").arg(scene + 1)));
    // A full second is well past the fade, so from here on only the new scene's texts may be left,
    // at their final size.
    t.clock.advance(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(title), nullptr) << scene;
    for (const std::string& text : {t.flow.demoTitle(), t.flow.demoSubtitle()}) {
      QLabel* label = shown(text);
      ASSERT_NE(label, nullptr) << scene << " " << text;
      EXPECT_TRUE(whole(label)) << scene << " " << text << ": " << label->height() << " of "
                                << label->heightForWidth(label->width());
    }
    EXPECT_TRUE(t.windows.window()->grab().save(folder + QString("/demo-window-scene-%1.png").arg(scene + 1)));
  }
  t.flow.finish();
}

TEST(OnboardingMotion, BackdropFadesOutAndInAgain) {
  Tour t;
  t.flow.show(false, false);
  t.flow.go(Step::connect, false);
  EXPECT_EQ(t.windows.backdropOpacity(), 1) << "a step entered without animation shows the backdrop at once";

  // On first the backdrop fades out over 0.3 s and is then ordered out.
  t.flow.go(Step::first, true);
  struct Case {
    double at, opacity;
    bool shown;
  };
  for (const Case& c : {Case{0.15, 0.5, true}, Case{0.3, 0, false}}) {
    // The times in the table count from the start of the fade while the clock moves by steps. The
    // second row therefore takes off the 0.15 already passed and advances by 0.15 again, reaching
    // 0.3.
    t.clock.advance(c.at - (c.at > 0.2 ? 0.15 : 0));
    EXPECT_NEAR(t.windows.backdropOpacity(), c.opacity, 0.02) << c.at;
    EXPECT_EQ(t.windows.backdrop()->isVisible(), c.shown) << c.at;
  }

  // Back on connect it fades in over 0.4 s; turning back halfway starts
  // from where it stood.
  t.flow.go(Step::connect, true);
  // The backdrop is made visible as soon as the fade-in starts. Had it waited for the end, nothing
  // of the fade would be seen.
  EXPECT_TRUE(t.windows.backdrop()->isVisible());
  t.clock.advance(0.1);
  // 0.1 of 0.4 seconds is a quarter of the way from 0 to 1.
  EXPECT_NEAR(t.windows.backdropOpacity(), 0.25, 0.02);
  t.flow.go(Step::first, true);
  t.clock.advance(0.15);
  // The fade-out begins at the 0.25 reached so far and not at 1. Half of its 0.3 seconds takes
  // that to 0.125.
  EXPECT_NEAR(t.windows.backdropOpacity(), 0.125, 0.02);
  t.flow.go(Step::connect, true);
  // A turned-back fade still runs its full 0.4 seconds, here from 0.125 up to 1.
  t.clock.advance(0.4);
  EXPECT_EQ(t.windows.backdropOpacity(), 1);
  // The extra second gives any end step left over from the cancelled fade-out time to run. If it
  // still hid the backdrop, the next check would fail.
  t.clock.advance(1);
  EXPECT_TRUE(t.windows.backdrop()->isVisible()) << "the end of a fade-out that was turned back hides nothing";
  EXPECT_EQ(t.windows.backdrop()->windowOpacity(), 1);

  t.still = true;
  t.flow.go(Step::first, true);
  // No clock advance comes before this check, so the backdrop must be hidden within the call
  // itself.
  EXPECT_FALSE(t.windows.backdrop()->isVisible()) << "with reduce motion the backdrop goes at once";
}

TEST(OnboardingMotion, CardSlidesToItsNewPlace) {
  Tour t;
  t.flow.show(false, false);
  t.flow.go(Step::demo, false);
  const QRect from = t.frame();
  t.flow.go(Step::connect, true);
  EXPECT_EQ(t.frame(), from) << "the slide starts where the card stood";
  // The slide lasts 0.28 seconds, so the frame read next is the final one and serves as the target
  // for the rest of the test.
  t.clock.advance(0.28);
  const QRect to = t.frame();
  ASSERT_NE(to.width(), from.width());
  EXPECT_EQ(to.width(), 544);
  // A second view on the same flow lays out the connect card independently, which gives the
  // expected height without relying on the window under test.
  NimbarOnboardingView fresh(t.flow);
  EXPECT_EQ(to.height(), fresh.heightForWidth(544)) << "the window is as tall as the new step's card";

  // Slow at both ends: after a quarter of the time less than a fifth of the
  // way, after three quarters more than four fifths.
  const auto travelled = [&] { return double(t.frame().width() - from.width()) / (to.width() - from.width()); };
  t.flow.go(Step::demo, false);
  t.flow.go(Step::connect, true);
  // A quarter of 0.28 seconds. The advance of 0.14 further down brings the total to 0.21, three
  // quarters.
  t.clock.advance(0.07);
  EXPECT_GT(travelled(), 0);
  EXPECT_LT(travelled(), 0.2);
  t.clock.advance(0.14);
  EXPECT_GT(travelled(), 0.8);
  EXPECT_LT(travelled(), 1);
  // Position and width are whole pixels, so the centre may be off by one while the card is between
  // its two places.
  EXPECT_NEAR(t.frame().center().x(), to.center().x(), 1) << "the card stays centred while it slides";
  t.clock.advance(0.07);
  EXPECT_EQ(t.frame(), to);

  // Without animation, or with reduce motion, the card jumps.
  t.flow.go(Step::demo, false);
  EXPECT_EQ(t.frame().width(), from.width());
  t.still = true;
  // Animation is asked for here, but reduced motion overrides it, and the frame is already final
  // without moving the clock.
  t.flow.go(Step::connect, true);
  EXPECT_EQ(t.frame(), to);
}

// A screen that changes its size or place, or its room under the top bar,
// while the tour shows: the card and the backdrop take their new places at
// once, not at the next step and not through a slide.
TEST(OnboardingMotion, ScreenChangePlacesCardAndBackdropAtOnce) {
  Tour t;
  t.flow.show(false, false);
  t.flow.go(Step::connect, false);
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_TRUE(screen);
  const QRect card = t.frame();
  // Confirms the starting state, because the same screen geometry is what the backdrop must return
  // to below.
  ASSERT_EQ(t.windows.backdrop()->geometry(), screen->geometry());
  using Signal = void (QScreen::*)(const QRect&);
  // The real screen cannot be resized from here, so its signals are emitted by hand. Both take a
  // rectangle, which lets one member-pointer type cover them.
  for (Signal changed : {Signal(&QScreen::geometryChanged), Signal(&QScreen::availableGeometryChanged)}) {
    // Where they stood for the screen as it was.
    t.windows.window()->setGeometry(card.translated(300, 200));
    // The windows are first moved away on purpose. The screen has not really changed, so the
    // handler must bring them back to the places recorded above.
    t.windows.backdrop()->setGeometry(QRect(0, 0, 640, 400));
    (screen->*changed)(screen->geometry());
    // The clock is not advanced after the signal, so a card that slid to its place would still be
    // on its way here.
    EXPECT_EQ(t.frame(), card);
    EXPECT_EQ(t.windows.backdrop()->geometry(), screen->geometry());
  }
  t.flow.finish();
}

TEST(OnboardingMotion, OpeningTuneDimsInTheBackgroundAndFadesOut) {
  Tour t;
  FakeAudioOutput* music = nullptr;
  // The windows take ownership of the output, and the test keeps a plain pointer to read what it
  // was told to play. That pointer is good only while the windows keep the output.
  t.windows.openingOutput = [&] {
    auto output = std::make_unique<FakeAudioOutput>();
    music = output.get();
    return output;
  };
  t.flow.show(false, false);
  // Starting moves the tour on from the welcome, which sounds a step tone. The tune must go on
  // playing through it.
  t.flow.start();
  ASSERT_TRUE(music);
  ASSERT_EQ(music->sounds.size(), 1u);
  EXPECT_EQ(t.windows.openingLevel(), 0.5);
  EXPECT_TRUE(music->playing()) << "the step tone does not cut the tune off";

  struct Case {
    bool active;
    double after, level;
  };
  // Each row continues from the one before. Going down takes 0.35 seconds, and halfway the level
  // is (0.5 + 0.12) / 2 = 0.31. Coming back takes 0.6 seconds and passes 0.31 again at 0.3.
  const Case cases[] = {
      {false, 0.175, 0.31},  // halfway down to 0.12
      {false, 0.175, 0.12},
      {true, 0.3, 0.31},     // halfway back up to 0.5
      {true, 0.3, 0.5},
  };
  bool last = true;
  for (const Case& c : cases) {
    // The change is reported only when the state differs from the last row, so the second row of
    // each pair carries on the same fade.
    if (c.active != last) t.windows.applicationActivated(c.active);
    last = c.active;
    t.clock.advance(c.after);
    EXPECT_NEAR(t.windows.openingLevel(), c.level, 0.01) << c.active << " " << c.after;
    // The level the windows report must also be the last gain sent to the output, not just a
    // number they keep.
    EXPECT_NEAR(music->gains.back(), c.level, 0.01);
  }

  // The end of the tour fades it out over 0.8 s and stops it 0.85 s later.
  t.flow.finish();
  // Half of the 0.8 second fade takes the level from 0.5 to 0.25, with the tune still playing.
  t.clock.advance(0.4);
  EXPECT_NEAR(music->gains.back(), 0.25, 0.01);
  EXPECT_TRUE(music->playing());
  // Brings the total to 0.85 seconds: the gain reached 0 at 0.8, and the output is stopped after
  // that.
  t.clock.advance(0.45);
  EXPECT_EQ(music->gains.back(), 0);
  EXPECT_FALSE(music->playing());
  // Compares the number of gains sent rather than the last value, so even a repeated 0 would be
  // noticed.
  const size_t gains = music->gains.size();
  t.windows.applicationActivated(false);
  t.clock.advance(1);
  EXPECT_EQ(music->gains.size(), gains) << "without the card window the background changes nothing";
}

// The real panel: installed with fake desktop services on the tour's clock.
struct PanelTour : Tour {
  // The Tour base is complete before this body runs, so the factory can hand out its clock.
  // Sharing the clock makes one advance() move both the panel's timers and the tour's fades.
  PanelTour() {
    nimbarInstall(nullptr, [this] {
      NimbarControllerServices s = test::standInDesktop();
      s.agents = std::make_unique<NimbarHubAgents>(userHome());
      s.audioOutput = std::make_unique<FakeAudioOutput>();
      s.scheduler = &clock;
      return s;
    });
  }
  // Runs before the base's members are destroyed, so the installed panel is gone before the clock
  // it uses.
  ~PanelTour() { nimbarDestroy(); }
  // Valid only while a controller is installed, which the test asserts first.
  NimbarPanel& panel() { return nimbarInstalledController()->panel(); }
};

TEST(OnboardingMotion, RealPanelFadesOutAndComesBackAfterTheTour) {
  PanelTour t;
  ASSERT_TRUE(nimbarInstalledController());
  ASSERT_TRUE(t.panel().isVisible());
  t.flow.show(false, false);
  EXPECT_TRUE(nimbarOnboardingHidesNimbar()) << "hovering does not open it from the start of its fade";
  // The panel's fade takes 0.2 seconds and it is unmapped at the end, so the clock must run the
  // whole length before it counts as hidden.
  t.clock.advance(0.2);
  EXPECT_FALSE(t.panel().isVisible()) << "the welcome hides the panel";

  t.flow.go(Step::connect, true);
  EXPECT_TRUE(t.panel().isVisible()) << "mapped first, then faded in";
  EXPECT_FALSE(nimbarOnboardingHidesNimbar());
  // Half of the 0.2 second fade. The tour's own value and the opacity set on the real window must
  // agree at 0.5.
  t.clock.advance(0.1);
  EXPECT_NEAR(t.windows.nimbarOpacity(), 0.5, 0.02);
  EXPECT_NEAR(t.panel().windowOpacity(), 0.5, 0.02);
  t.clock.advance(0.1);
  EXPECT_EQ(t.panel().windowOpacity(), 1);

  t.flow.go(Step::demo, true);
  t.clock.advance(0.1);
  EXPECT_TRUE(t.panel().isVisible()) << "still fading out";
  EXPECT_NEAR(t.panel().windowOpacity(), 0.5, 0.02);
  // Opens the panel in the middle of its fade-out. The fade must still run to its end and unmap
  // the panel.
  nimbarInstalledController()->nimbarModel().reveal(true);
  QCoreApplication::processEvents();
  t.clock.advance(0.1);
  EXPECT_FALSE(t.panel().isVisible()) << "unmapped when the fade ends";
  // Collapsing changes the layout once more, this time with the panel already hidden. The half
  // second that follows gives a delayed layout the chance to map it again.
  nimbarInstalledController()->nimbarModel().collapse();
  QCoreApplication::processEvents();
  t.clock.advance(0.5);
  EXPECT_FALSE(t.panel().isVisible()) << "a new layout of the panel does not map it while the tour hides it";

  t.flow.finish();
  // The panel is mapped at once when the tour finishes, and only its opacity needs the following
  // 0.2 seconds.
  EXPECT_TRUE(t.panel().isVisible());
  EXPECT_FALSE(nimbarOnboardingHidesNimbar());
  t.clock.advance(0.2);
  EXPECT_EQ(t.panel().windowOpacity(), 1) << "the tour's end brings the panel back after its fade";
}

// One tool switched off and on again after the first connect run, through
// the real panel's model.
std::vector<std::string>& hostMessages() {
  static std::vector<std::string> messages;
  return messages;
}

struct HookedPanel {
  TempHome home;
  HookedPanel() {
    ::setenv("HOME", home.path().c_str(), 1);
    // The two folders are made before the install, so the agents find them under the temporary
    // home. They belong to the two tools the test switches.
    std::filesystem::create_directories(home / ".claude");
    std::filesystem::create_directories(home / ".gemini");
    hostMessages().clear();
    nimbarInstall([](const char* json) { hostMessages().emplace_back(json); }, [] {
      NimbarControllerServices s = test::standInDesktop();
      s.agents = std::make_unique<NimbarHubAgents>(userHome());
      s.audioOutput = std::make_unique<FakeAudioOutput>();
      return s;
    });
  }
  ~HookedPanel() { nimbarDestroy(); }
  NimbarModel& model() { return nimbarInstalledController()->nimbarModel(); }
  // Looks for the exact text, such as "agentHooks":false with no space, in any message kept so
  // far. Clear the list before the step under test, or an earlier message will answer for it.
  bool told(bool installed) const {
    const std::string key = std::string("\"agentHooks\":") + (installed ? "true" : "false");
    return std::any_of(hostMessages().begin(), hostMessages().end(),
                       [&](const std::string& m) { return m.find(key) != std::string::npos; });
  }
};

TEST(OnboardingHooks, TurningTheLastToolOffStopsTheSessionsAndTellsTheHost) {
  HookedPanel t;
  ASSERT_TRUE(nimbarInstalledController());
  PanelOnboardingHost host;
  // The first connect run has to succeed and leave the hooks installed, or switching a tool off
  // later would prove nothing.
  ASSERT_EQ(host.installAgentHooks({}), "");
  ASSERT_TRUE(*t.model().agentHooksInstalled);
  AgentSession session;
  session.id = "s1";
  session.source = "claude";
  // One session is put into the model by hand, so the test can see whether switching a tool off
  // keeps it or removes it.
  t.model().setAgents({{"s1", session}});

  // Claude's hook is still in place after this, so hooks as a whole count as installed and the
  // session stays, although one tool has gone.
  EXPECT_EQ(host.setAgentHook("gemini", false), "");
  EXPECT_EQ(t.model().agents().size(), 1u) << "one tool still connected keeps the sessions";
  // Drops what the install and the first switch sent, so told(false) can be true only because of
  // the next call.
  hostMessages().clear();
  EXPECT_EQ(host.setAgentHook("claude", false), "");
  EXPECT_FALSE(*t.model().agentHooksInstalled);
  EXPECT_TRUE(t.model().agents().empty()) << "the last tool off ends the sessions";
  EXPECT_TRUE(t.told(false)) << "the host hears that the hooks are off";

  // Cleared again so that the message about the hooks being on must come from switching the tool
  // back on, not from the first install.
  hostMessages().clear();
  EXPECT_EQ(host.setAgentHook("claude", true), "");
  EXPECT_TRUE(*t.model().agentHooksInstalled);
  EXPECT_TRUE(t.told(true));
}

}  // namespace
