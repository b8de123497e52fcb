// The keep-awake views over a model with a fake power layer: controls,
// their names and actions, and PNGs under <build>/renders/keepawake/ for a
// person to look at.
#include "core/gui/colors.h"
#include "model/clock_text.h"
#include "model/model_keepawake.h"
#include "model_host.h"
#include "panel/controls/panel_button.h"
#include "platform/power_assertions_fake.h"
#include "panel/controls/checkable_accessible.h"
#include "panel/views/collapsed_bar.h"
#include "panel/views/header_buttons.h"
#include "tabs/keepawake/coffee_cup.h"
#include "tabs/keepawake/coffee_panel.h"
#include "tabs/keepawake/keepawake_button.h"
#include "tabs/keepawake/keepawake_views.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

namespace nimbar {
namespace {

using Hold = PowerAssertions::Hold;

QString renders() {
  const QString dir = QString(NIMBAR_BINARY_DIR) + "/renders/keepawake";
  QDir().mkpath(dir);
  return dir;
}

// Renders a widget on the panel's dark surface and saves it.
QImage render(QWidget& w, const QString& name) {
  QCoreApplication::processEvents();
  QImage image(w.size(), QImage::Format_ARGB32);
  image.fill(QColor(0x1C, 0x1C, 0x1E));
  QPainter p(&image);
  w.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  p.end();
  image.save(renders() + "/" + name + ".png");
  return image;
}

struct Views : ::testing::Test {
  test::ModelHost host;
  NimbarModel* model = nullptr;
  FakePowerAssertions* power = nullptr;

  void SetUp() override {
    // 2026-06-01 09:40 on the local clock.
    const double at = static_cast<double>(QDateTime(QDate(2026, 6, 1), QTime(9, 40)).toMSecsSinceEpoch());
    host.clock.advance((at - host.clock.nowMs()) / 1000);
    model = &host.make();
    auto fake = std::make_unique<FakePowerAssertions>();
    power = fake.get();
    installKeepAwake(*model, std::move(fake));
    model->keepAwake->readApps = [] { return std::vector<NimbarRunningApp>{}; };
    model->keepAwake->readPower = [] { return NimbarPowerState{}; };
    setCoffeeAdvanced(*model, true);
  }
  std::optional<NimbarCoffeeUntil::Kind> runningKind() const {
    const auto* s = keepAwakeServices(*model);
    return s && s->coffee ? std::optional(s->coffee->until.kind) : std::nullopt;
  }
  void agentsRunning() {
    AgentSession a;
    a.id = "a";
    a.status = AgentStatus::working;
    model->setAgent(a);
  }
  template <class T>
  T* find(QWidget& root, const QString& name) {
    return root.findChild<T*>(name);
  }
  static std::vector<QString> menuTexts(QMenu* menu) {
    std::vector<QString> out;
    for (auto* a : menu->actions())
      out.push_back(a->isSeparator() ? "-" : (a->isChecked() ? "[x] " : "") + a->text());
    return out;
  }
};

TEST_F(Views, PanelControlsNamesAndChoices) {
  model->receive(test::ModelHost::snapshotJson(
      {{"events", {{{"id", "e1"}, {"title", "Quarterly planning with the whole team"}, {"startMin", 540}, {"endMin", 600}}}}}));
  CoffeePanel panel(*model);
  panel.resize(620, static_cast<int>(nimbarCoffeePanelHeight));
  panel.show();
  render(panel, "panel-idle");

  // Every control is its own widget named by its visible text.
  for (auto* b : panel.findChildren<QAbstractButton*>()) {
    EXPECT_FALSE(b->accessibleName().isEmpty()) << b->objectName().toStdString();
    EXPECT_EQ(b->accessibleName(), b->text()) << b->objectName().toStdString();
  }
  auto* stop = find<QAbstractButton>(panel, "nimbar-coffee-stop");
  EXPECT_FALSE(stop->isVisible());
  auto* event = find<QAbstractButton>(panel, "nimbar-coffee-until-event");
  EXPECT_EQ(event->text(), "\u201cQuarterly pl\u2026\u201d ends");
  EXPECT_TRUE(event->isEnabled());
  EXPECT_FALSE(find<QAbstractButton>(panel, "nimbar-coffee-until-focus")->isEnabled());
  EXPECT_FALSE(find<QAbstractButton>(panel, "nimbar-coffee-until-agents")->isEnabled());
  EXPECT_EQ(find<QAbstractButton>(panel, "nimbar-coffee-for-120")->text(), "2 h");
  EXPECT_EQ(find<QAbstractButton>(panel, "nimbar-coffee-for-30")->text(), "30 min");

  // The 2-hour button ends 7,200 s after the press; nothing is highlighted.
  find<QAbstractButton>(panel, "nimbar-coffee-for-120")->click();
  const auto* s = keepAwakeServices(*model);
  ASSERT_TRUE(s->coffee);
  EXPECT_EQ(s->coffee->until.timeMs, host.clock.nowMs() + 7'200'000);
  auto* always = find<NimbarButton>(panel, "nimbar-coffee-always");
  EXPECT_FALSE(always->primary());
  EXPECT_TRUE(stop->isVisible());

  // The event button starts a session with the whole title until 10:00.
  event->click();
  EXPECT_EQ(s->coffee->event, "Quarterly planning with the whole team");
  EXPECT_EQ(nimbarClockText(NimbarMoment{s->coffee->until.timeMs}), "10:00");
  render(panel, "panel-event");

  always->click();
  EXPECT_TRUE(always->primary());
  EXPECT_EQ(power->held(Hold::System), 1);
  render(panel, "panel-always");

  // The clock menu offers the half hours after 09:40; one starts a session.
  std::unique_ptr<QMenu> clock(coffeeClockMenu(*model));
  ASSERT_EQ(clock->actions().size(), 28);
  EXPECT_EQ(clock->actions().front()->text(), "10:00");
  EXPECT_EQ(clock->actions().back()->text(), "23:30");
  clock->actions()[1]->trigger();
  EXPECT_EQ(nimbarClockText(NimbarMoment{s->coffee->until.timeMs}), "10:30");
  EXPECT_FALSE(always->primary());

  stop->click();
  EXPECT_FALSE(s->coffee);
  EXPECT_EQ(power->held(Hold::System), 0);
}

TEST_F(Views, SwitchesSummaryAndTheMenu) {
  CoffeePanel panel(*model);
  panel.resize(620, static_cast<int>(nimbarCoffeePanelHeight));
  auto toggles = panel.findChildren<CoffeeToggle*>();
  ASSERT_EQ(toggles.size(), 5);
  EXPECT_EQ(toggles[0]->accessibleName(), "Awake with lid closed");
  ASSERT_TRUE(toggles[2]->on());  // "While AI runs"
  toggles[2]->click();
  EXPECT_FALSE(model->pref->agentKeepAwake);

  NimbarPreferences p;
  p.awakeBatteryFloor = 0;
  EXPECT_EQ(coffeeRulesSummary(p), "More in Settings");
  p.awakeApps = "vlc\uFF0Cmpv";
  p.awakeBatteryFloor = 20;
  EXPECT_EQ(coffeeRulesSummary(p), "While these apps run: vlc, mpv · Stops below 20% battery · More in Settings");

  std::unique_ptr<QMenu> idle(keepAwakeMenu(*model));
  EXPECT_EQ(menuTexts(idle.get()),
            (std::vector<QString>{"Not keeping awake", "-", "Keep awake for 1 hour", "Keep awake for 3 hours",
                                  "Keep awake until turned off", "-", "[x] Stay awake with the lid closed",
                                  "Keep awake while AI runs"}));
  model->receive(test::ModelHost::snapshotJson(
      {{"timer", {{"id", "t"}, {"title", "x"}, {"status", "running"}, {"mode", "focus"}, {"remainingMs", 1000},
                  {"durationMs", 1500000}, {"deadline", 1.0e15}}}}));
  startCoffee(*model, NimbarCoffeeUntil::focusEnd());
  std::unique_ptr<QMenu> focus(keepAwakeMenu(*model));
  const auto texts = menuTexts(focus.get());
  EXPECT_EQ(texts[4], "[x] Keep awake until turned off");
  EXPECT_EQ(texts[5], "Turn off");
  focus->actions()[5]->trigger();
  EXPECT_FALSE(keepAwakeServices(*model)->coffee);
}

TEST_F(Views, ButtonColoursAndClicks) {
  setCoffeeAdvanced(*model, false);
  AgentKeepAwakeButton button(*model);
  button.resize(button.sizeHint());
  EXPECT_EQ(button.accessibleName(), "Keep awake");
  EXPECT_EQ(agentKeepAwakeColor(*model), QColor(142, 142, 147));
  EXPECT_EQ(button.symbol(), "cup.and.saucer");
  render(button, "button-grey");

  button.click();  // advanced off: a session until turned off
  EXPECT_TRUE(keepAwakeServices(*model)->coffee);
  EXPECT_EQ(button.symbol(), "cup.and.saucer.fill");
  EXPECT_EQ(agentKeepAwakeColor(*model), nimbarColors().orange);
  EXPECT_EQ(button.accessibleDescription(), "Keeping awake: Until you stop it, lid can close, display on");
  render(button, "button-orange");
  button.click();
  EXPECT_FALSE(keepAwakeServices(*model)->coffee);
  EXPECT_EQ(button.accessibleDescription(), "Not keeping awake");

  setCoffeeAdvanced(*model, true);
  agentsRunning();
  updateKeepAwake(*model, host.clock.nowMs());
  QColor fg = model->fg();
  fg.setAlphaF(0.7f);
  EXPECT_EQ(agentKeepAwakeColor(*model), fg);
  EXPECT_EQ(button.accessibleDescription(), "Kept awake automatically: An AI session is running");
  render(button, "button-automatic");

  // The collapsed bar's cup: a button without the advanced switch.
  NimbarCompactCoffeeCup cup(*model);
  cup.resize(cup.sizeHint());
  EXPECT_EQ(cup.accessibleName(), "Keep awake");
  EXPECT_TRUE(cup.testAttribute(Qt::WA_TransparentForMouseEvents));
  setCoffeeAdvanced(*model, false);
  EXPECT_EQ(cup.accessibleName(), "Stop keeping awake");
  render(cup, "compact-cup");
}

// A screen reader sees the button's on/off state, and its Toggle acts as a
// click: the state always agrees with keep-awake.
TEST_F(Views, ButtonTogglesForAScreenReaderAsAClickDoes) {
  nimbarUseCheckableAccessible();
  setCoffeeAdvanced(*model, false);
  AgentKeepAwakeButton button(*model);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&button);
  ASSERT_TRUE(a && a->actionInterface());
  EXPECT_TRUE(a->state().checkable);
  EXPECT_FALSE(a->state().checked);
  EXPECT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
  for (bool on : {true, false}) {
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QCoreApplication::processEvents();  // the click comes on the next turn
    EXPECT_EQ(keepAwakeServices(*model)->coffee.has_value(), on);
    EXPECT_EQ(a->state().checked, on);
    EXPECT_EQ(button.isChecked(), on);
  }
  // Turned on elsewhere (the menu, the tab): the state follows.
  setManualAwake(*model, std::numeric_limits<double>::infinity());
  EXPECT_TRUE(a->state().checked);
  // With the advanced switch a click opens the menu, which needs the panel:
  // nothing changes here, and the state keeps agreeing.
  setCoffeeAdvanced(*model, true);
  button.click();
  EXPECT_TRUE(button.isChecked());
  setManualAwake(*model, std::nullopt);
  EXPECT_FALSE(button.isChecked());
}

// Every button that turns keep-awake on or off, on the bar and in the
// header, tells a screen reader whether it is on, and its Toggle acts as a
// click; with the advanced switch they open the tab or are pictures, and
// nothing is checkable.
TEST_F(Views, EveryKeepAwakeToggleTellsAScreenReaderWhetherItIsOn) {
  nimbarUseCheckableAccessible();
  // Each with how the views above re-read it when the model changes.
  const struct {
    const char* name;
    std::function<QAbstractButton*()> make;
    std::function<void(QAbstractButton*)> refresh;
    bool startsOn;
  } buttons[] = {
      {"the header's keep-awake tab", [&] { return new NimbarHeaderTab(*model, nimbarCoffeeTab); },
       [](QAbstractButton* b) { static_cast<NimbarHeaderTab*>(b)->refresh(); }, false},
      {"the bar's keep-awake glyph", [&] { return new NimbarCompactTabGlyph(*model, nimbarCoffeeTab); },
       [](QAbstractButton* b) { static_cast<NimbarCompactTabGlyph*>(b)->refresh(); }, false},
      {"the bar's cup", [&] { return new NimbarCompactCoffeeCup(*model); },
       [](QAbstractButton* b) { static_cast<NimbarCompactCoffeeCup*>(b)->refresh(); }, true},
  };
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.name);
    setCoffeeAdvanced(*model, false);
    setManualAwake(*model, b.startsOn ? std::optional(std::numeric_limits<double>::infinity()) : std::nullopt);
    std::unique_ptr<QAbstractButton> button(b.make());
    auto refresh = [&] {
      QCoreApplication::processEvents();  // the click comes on the next turn
      b.refresh(button.get());
    };
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button.get());
    ASSERT_TRUE(a && a->actionInterface());
    EXPECT_TRUE(a->state().checkable);
    EXPECT_EQ(a->state().checked, b.startsOn);
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    refresh();
    EXPECT_EQ(keepingAwake(*model), !b.startsOn);
    EXPECT_EQ(a->state().checked, !b.startsOn);
    setCoffeeAdvanced(*model, true);
    refresh();
    EXPECT_FALSE(a->state().checkable);
  }
}

// The tab's five switches are check boxes whose checked state is their
// preference, Toggle flipping it as a click does; the chosen end of the
// running session ("Always", "AI sessions finish") is checked.
TEST_F(Views, TheTabsSwitchesAndChosenEndsShowTheirStateToAScreenReader) {
  nimbarUseCheckableAccessible();
  CoffeePanel panel(*model);
  const auto toggles = panel.findChildren<CoffeeToggle*>();
  ASSERT_EQ(toggles.size(), 5);
  for (CoffeeToggle* toggle : toggles) {
    SCOPED_TRACE(toggle->accessibleName().toStdString());
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(toggle);
    ASSERT_TRUE(a && a->actionInterface());
    EXPECT_EQ(a->role(), QAccessible::CheckBox);
    EXPECT_TRUE(a->state().checkable);
    const bool before = toggle->on();
    EXPECT_EQ(a->state().checked, before);
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QCoreApplication::processEvents();  // the click comes on the next turn
    EXPECT_EQ(toggle->on(), !before);
    EXPECT_EQ(a->state().checked, !before);
    toggle->click();
    EXPECT_EQ(a->state().checked, before) << "a click too";
  }

  auto* always = find<QAbstractButton>(panel, "nimbar-coffee-always");
  auto* agents = find<QAbstractButton>(panel, "nimbar-coffee-until-agents");
  QAccessibleInterface* alwaysView = QAccessible::queryAccessibleInterface(always);
  QAccessibleInterface* agentsView = QAccessible::queryAccessibleInterface(agents);
  EXPECT_TRUE(alwaysView->state().checkable);
  EXPECT_FALSE(alwaysView->state().checked);
  alwaysView->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  QCoreApplication::processEvents();
  EXPECT_TRUE(alwaysView->state().checked) << "the running session has no end";
  always->click();
  EXPECT_TRUE(alwaysView->state().checked) << "choosing it again keeps it chosen";
  agentsRunning();
  agentsView->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  QCoreApplication::processEvents();
  ASSERT_EQ(runningKind(), NimbarCoffeeUntil::Kind::AgentsDone);
  EXPECT_FALSE(alwaysView->state().checked);
  EXPECT_TRUE(agentsView->state().checkable);
  EXPECT_TRUE(agentsView->state().checked);
  startCoffee(*model, std::nullopt);
  EXPECT_FALSE(agentsView->state().checked);
}

TEST_F(Views, CupFramesFollowTheClock) {
  const double t0 = nimbarSeconds1970To2001 * 1000 + 349'650;  // step 999 of 0.35 s: frame 0
  const auto& steam = nimbarCoffeeSteamFrames();
  for (int i = 0; i < 4; ++i) {
    const auto rows = nimbarCoffeeCupFrame(true, t0 + i * 350 + 10);
    EXPECT_EQ(rows.mid(0, 2), steam[i % 3]) << i;
    EXPECT_EQ(rows.size(), 9);
  }
  EXPECT_EQ(nimbarCoffeeCupFrame(false, t0 + 360).mid(0, 2), steam[0]);

  NimbarCoffeeCup big(nimbarColors().orange, 3, false);
  EXPECT_EQ(big.sizeHint(), QSize(27, 27));
  big.resize(27, 27);
  const QImage image = render(big, "cup-still");
  EXPECT_EQ(image.pixelColor(1, 10), nimbarColors().orange);  // row 4 starts at the left edge
  EXPECT_NE(image.pixelColor(1, 1), nimbarColors().orange);
  NimbarCoffeeCup small(nimbarColors().orange, 1.5, true);
  EXPECT_EQ(small.sizeHint(), QSize(14, 14));
  small.resize(14, 14);
  render(small, "cup-small");
}

}  // namespace
}  // namespace nimbar
