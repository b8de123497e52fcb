// The first-run cards: every step drawn to a PNG for a person to look at,
// each control its own widget named by its text, Return and Escape.
#include "core/defaults_store.h"
#include "core/language.h"
#include "model/scheduler.h"
#include "onboarding/nimbar_onboarding.h"
#include "onboarding/onboarding_host.h"
#include "onboarding/views/onboarding_button.h"
#include "onboarding/views/onboarding_view.h"
#include "temp_home.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace nimbar;
using namespace nimbar::test;
using Step = NimbarOnboardingStep;

namespace {

// A host with a fixed list of three agents, so row counts and button labels are known. The trusted
// flag can be changed during a test, and the flow sees the new value the next time it asks.
class ThreeAgents : public NimbarOnboardingHost {
 public:
  bool trusted = false;
  bool accessTrusted() override { return trusted; }
  bool hasPanel() override { return true; }
  std::vector<NimbarOnboardingAgent> agentList() override {
    return {{"claude", "Claude Code", false}, {"codex", "Codex", false}, {"gemini", "Gemini CLI", false}};
  }
};

// Members are destroyed in reverse order: the view goes before the flow it shows, and the flow
// before the host, clock and stores it refers to.
class OnboardingView : public ::testing::Test {
 protected:
  TempHome home;
  DefaultsStore store{home / "defaults.json"};
  ManualScheduler clock;
  ThreeAgents host;
  NimbarOnboarding flow{host, {&store, &store}, clock, false};
  std::unique_ptr<NimbarOnboardingView> view;

  void SetUp() override {
    setNimbarEnglish(true);
    view = std::make_unique<NimbarOnboardingView>(flow);
    // Every change of the flow rebuilds the view, so the tests drive only the flow and then
    // process events before they look at the widgets.
    flow.onChange([this] { view->rebuild(); });
  }
  // Sizes the view for the current step, then shows and paints it. The welcome is drawn at 900 by
  // 560, and the other steps take their own card width at a height of 420.
  void render(const std::string& name) {
    const int width = flow.step() == Step::welcome ? 900 : NimbarOnboardingView::stepWidth(int(flow.step()));
    view->resize(width, flow.step() == Step::welcome ? 560 : 420);
    view->show();
    QCoreApplication::processEvents();
    const QString folder = QStringLiteral(NIMBAR_BINARY_DIR "/renders/onboarding");
    QDir().mkpath(folder);
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(10, 12, 20));
    // The window background is not drawn, so the dark fill stays behind the card wherever it is
    // transparent.
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_TRUE(image.save(folder + "/" + QString::fromStdString(name) + ".png"));
  }
  // Visibility is asked relative to the view, so a button on a hidden card is passed over even if
  // it has the right name.
  QAbstractButton* named(const QString& name) const {
    for (auto* b : view->findChildren<QAbstractButton*>())
      if (b->accessibleName() == name && b->isVisibleTo(view.get())) return b;
    return nullptr;
  }
};

TEST_F(OnboardingView, EveryCardRendersWithNamedControls) {
  flow.go(Step::welcome, false);
  render("welcome");
  EXPECT_TRUE(named("Get started"));
  EXPECT_TRUE(named("Skip and start using"));
  flow.go(Step::demo, false);
  QCoreApplication::processEvents();
  render("demo");
  EXPECT_TRUE(named("Skip demo"));
  EXPECT_TRUE(named("Pause"));
  flow.go(Step::connect, false);
  QCoreApplication::processEvents();
  render("connect");
  // The number in "Connect 3" counts the chosen agents, and all three from the host are chosen at
  // the start.
  for (const char* name : {"Claude Code", "Codex", "Gemini CLI", "Connect 3", "Not now", "Back"})
    EXPECT_TRUE(named(name)) << name;
  flow.setPreview(true);
  flow.go(Step::access, false);
  QCoreApplication::processEvents();
  render("access");
  EXPECT_TRUE(named("Open System Settings"));
  flow.setPreview(false);
  flow.go(Step::first, false);
  QCoreApplication::processEvents();
  render("first");
  EXPECT_TRUE(named("Connect"));
  // Hidden buttons are checked as well, since this loop does not filter by visibility: no button
  // in the view may lack a name for screen readers.
  for (auto* b : view->findChildren<QAbstractButton*>()) EXPECT_FALSE(b->accessibleName().isEmpty());
}

TEST_F(OnboardingView, ReturnAndEscapePressTheCardsButtons) {
  flow.go(Step::welcome, false);
  view->show();
  QTest::keyClick(view.get(), Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_EQ(flow.step(), Step::demo);
  // On the demo card Escape does what "Skip demo" does: it goes forward to connect and not back to
  // the welcome.
  QTest::keyClick(view.get(), Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_EQ(flow.step(), Step::connect);
  // Toggling the third agent takes it out of the choice, so the label goes from "Connect 3" to
  // "Connect 2".
  flow.toggle(flow.agents()[2]);
  QCoreApplication::processEvents();
  EXPECT_TRUE(named("Connect 2"));
  QTest::keyClick(view.get(), Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_TRUE(named("Connecting…"));
  // While the run lasts the button stays in place under its new name but is disabled, so a second
  // press cannot start another run.
  EXPECT_FALSE(named("Connecting…")->isEnabled());
}

// While the demo plays (a new card state every tick), the card keeps its
// controls: the keyboard stays on a button, and "Skip demo" pressed the way
// a screen reader presses it stores the connect step at once.
TEST_F(OnboardingView, TheDemoCardKeepsItsControlsWhileItPlays) {
  flow.go(Step::demo, false);
  view->show();
  QCoreApplication::processEvents();
  // A QPointer turns null when its widget is deleted. If the card replaced its buttons while
  // playing, the comparisons below would fail even if a new button got the old address.
  const QPointer<QAbstractButton> skip = named("Skip demo"), pause = named("Pause"), next = named("Next"),
                                  back = named("Back");
  ASSERT_TRUE(skip && pause && next && back);
  pause->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(view->focusWidget(), pause.data());
  const double before = flow.sceneProgress();
  // Thirty ticks of 0.05 make 1.5 seconds of play. Events are processed after each tick so that
  // rebuilds and deferred deletions happen as they would in the running application.
  for (int tick = 0; tick < 30; ++tick) {
    clock.advance(0.05);
    QCoreApplication::processEvents();
  }
  EXPECT_GT(flow.sceneProgress(), before) << "the demo played";
  EXPECT_EQ(named("Skip demo"), skip.data());
  EXPECT_EQ(named("Pause"), pause.data());
  EXPECT_EQ(named("Next"), next.data());
  EXPECT_EQ(view->focusWidget(), pause.data()) << "the keyboard stayed on Pause";

  // Pausing and a new scene update the same buttons.
  pause->click();
  QCoreApplication::processEvents();
  // The label changes from "Pause" to "Resume" on the same widget, so keyboard focus has no reason
  // to move.
  EXPECT_EQ(named("Resume"), pause.data());
  flow.next();
  QCoreApplication::processEvents();
  EXPECT_EQ(flow.scene(), 1);
  EXPECT_EQ(named("Skip demo"), skip.data());

  // Goes through Qt's accessibility interface instead of a mouse click, the path a screen reader
  // takes. Both the interface and its actions must exist before the press.
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(skip.data());
  ASSERT_TRUE(a && a->actionInterface());
  a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  // The press clicks the button a moment later, as a click does.
  EXPECT_TRUE(waitUntil([&] { return flow.step() == Step::connect; }, 2000));
  // Progress is stored as the step's integer value, and it is already in the store when the step
  // has changed, without a further wait.
  EXPECT_EQ(store.value(NimbarOnboarding::progressKey), nlohmann::json(static_cast<int>(Step::connect)));
}

// The connect list in its rounded box with a divider between rows; the step
// dots count the steps this tour shows; a new scene's texts cross-fade
// with the old ones in place.
TEST_F(OnboardingView, ConnectListDotsAndSceneFade) {
  flow.go(Step::connect, false);
  view->show();
  QCoreApplication::processEvents();
  auto* list = view->findChild<QWidget*>("nimbar-onboarding-agent-list");
  ASSERT_NE(list, nullptr);
  // Dividers stand only between rows, so three agents make two of them.
  EXPECT_EQ(list->findChildren<QWidget*>("nimbar-onboarding-divider").size(), 2);
  EXPECT_NE(list->findChild<QAbstractButton*>("nimbar-onboarding-agent-codex"), nullptr);

  struct Case {
    bool trusted;
    Step step;
    const char* dots;
  };
  // With access already trusted the tour leaves out the access step, which comes after connect.
  // Connect therefore stays third while the total drops from 5 to 4, and the last step moves from
  // fifth to fourth.
  for (const Case& c : {Case{false, Step::connect, "Step 3 of 5"}, Case{false, Step::first, "Step 5 of 5"},
                        Case{true, Step::connect, "Step 3 of 4"}, Case{true, Step::first, "Step 4 of 4"},
                        Case{true, Step::welcome, "Step 1 of 4"}}) {
    host.trusted = c.trusted;
    flow.go(c.step, false);
    QCoreApplication::processEvents();
    auto* dots = view->findChild<QWidget*>("nimbar-onboarding-dots");
    ASSERT_NE(dots, nullptr);
    QString shown;
    // More than one dots widget can be in the view, as the old card may still be there after a
    // change. Only the visible one's name is compared.
    for (auto* d : view->findChildren<QWidget*>("nimbar-onboarding-dots"))
      if (d->isVisibleTo(view.get())) shown = d->accessibleName();
    EXPECT_EQ(shown.toStdString(), c.dots) << c.trusted << " " << int(c.step);
  }

  flow.go(Step::connect, false);
  QCoreApplication::processEvents();
  flow.go(Step::demo, false);
  QCoreApplication::processEvents();
  auto* texts = view->findChild<QWidget*>("nimbar-onboarding-demo-texts");
  ASSERT_NE(texts, nullptr);
  // The shown labels of a text, with the alpha of their ink.
  const auto shown = [&](const std::string& text) {
    // Collects every match instead of the first, so the size checks below also catch a text that
    // is shown twice.
    std::vector<QLabel*> out;
    for (auto* l : texts->findChildren<QLabel*>())
      if (l->isVisibleTo(view.get()) && l->text() == QString::fromStdString(text)) out.push_back(l);
    return out;
  };
  // The fade is read from the label's text colour in its palette, where 1 is full ink and 0 is
  // invisible.
  const auto ink = [](QLabel* l) { return l->palette().color(QPalette::WindowText).alphaF(); };
  const std::string first = flow.demoTitle();
  ASSERT_EQ(shown(first).size(), 1u);
  EXPECT_EQ(ink(shown(first)[0]), 1);

  // Halfway through the fade both scenes' texts show, each partly, in the
  // same place.
  flow.next();
  QCoreApplication::processEvents();
  const std::string second = flow.demoTitle();
  ASSERT_NE(first, second);
  // Half of a 0.25 second fade. The flow and the view share this hand-moved clock, so the fade
  // stands still here while it is drawn and measured.
  clock.advance(0.125);
  QCoreApplication::processEvents();
  render("demo-cross-fade");
  ASSERT_EQ(shown(first).size(), 1u) << "the old text fades out, it does not vanish";
  ASSERT_EQ(shown(second).size(), 1u);
  QLabel* leaving = shown(first)[0];
  QLabel* coming = shown(second)[0];
  // The wide limits ask only that each text is partly visible, so the test does not depend on the
  // exact curve of the fade.
  EXPECT_GT(ink(leaving), 0.05);
  EXPECT_LT(ink(leaving), 0.95);
  EXPECT_GT(ink(coming), 0.05);
  EXPECT_LT(ink(coming), 0.95);
  EXPECT_EQ(leaving->mapTo(view.get(), QPoint(0, 0)), coming->mapTo(view.get(), QPoint(0, 0)));
  // Walks from the new label up to the view, because an effect on a parent would redraw the label
  // just as one on the label itself would.
  for (QWidget* w = coming; w && w != view.get(); w = w->parentWidget())
    EXPECT_EQ(w->graphicsEffect(), nullptr) << "no effect drawing the text apart: " << w->objectName().toStdString();

  // Now 0.325 seconds after the change, past the end of the fade: the old label must be gone and
  // the new one in full ink.
  clock.advance(0.2);
  QCoreApplication::processEvents();
  EXPECT_TRUE(shown(first).empty());
  ASSERT_EQ(shown(second).size(), 1u);
  EXPECT_EQ(ink(shown(second)[0]), 1);
}

}  // namespace
