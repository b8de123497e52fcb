// The focus tab offscreen over a model fed with snapshots: which state view
// shows, what each control sends, in-place ticks, and PNGs of every state
// under <build>/renders/focus/ for a person to look at.
#include "companion/plugins/plugin_surfaces.h"
#include "core/gui/colors.h"
#include "core/language.h"
#include "model/focus_flow.h"
#include "model_host.h"
#include "panel/controls/clock.h"
#include "panel/focus/duration_chips.h"
#include "panel/focus/focus_controls.h"
#include "panel/focus/focus_views.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

using json = nlohmann::json;
using test::ModelHost;

// The tests feed JSON snapshots to a real model, build the focus tab over it offscreen, press
// controls by the name a screen reader would read, and compare the messages that reach the host. A
// snapshot goes in through push(), which ends in settle() so that pending events and layout are
// done before anything is looked up. A sent action stays pending until an ack with its request id
// arrives or the test clears it, and a pending action disables the controls. Time comes from the
// host's clock, so ticks happen when a test asks for them.
QString renders() {
  const QString dir = QString(NIMBAR_BINARY_DIR) + "/renders/focus";
  QDir().mkpath(dir);
  return dir;
}

// The tab is declared after the host and so is destroyed first, while the host that made its model
// still stands.
struct FocusTabTest : ::testing::Test {
  ModelHost host;
  NimbarModel* model = nullptr;
  std::unique_ptr<FocusTab> tab;
  int captureMade = 0;

  void SetUp() override {
    model = &host.make();
    installFocusFlow(*model);
    // A fixed seed makes the choice of quote the same on each run, so the rendered pictures can be
    // compared.
    model->quoteRandom.seed(1);
  }
  // Plug-in cards are kept outside the fixture. The empty list removes them, or a card from one
  // test would turn up in the next.
  void TearDown() override { pluginSurfacesUpdate("[]"); }

  void show(json extra, FocusViewLinks links = {}) {
    // The snapshot goes in before the tab is made, so the tab is first built over the state under
    // test. On a second call the earlier tab is still up and receives it too.
    push(std::move(extra));
    if (!links.captureField)
      links.captureField = [this](NimbarModel&, QWidget* parent) -> QWidget* {
        ++captureMade;
        auto* label = new QLabel("capture slot", parent);
        label->setObjectName("capture-slot");
        return label;
      };
    tab = std::make_unique<FocusTab>(*model, std::move(links));
    tab->resize(620, 200);
    tab->show();  // offscreen: lays out every nested layout as on screen
    settle();
  }
  void push(json extra) {
    model->receive(ModelHost::snapshotJson(extra));
    settle();
  }
  void settle() {
    QCoreApplication::processEvents();
    // The first push of a test runs before there is a tab, so only the events are processed then.
    if (tab) {
      tab->settle();
      // The width stays at 620 and the height follows the content, so a render has neither cut-off
      // rows nor empty space below.
      tab->resize(620, tab->sizeHint().height());
    }
  }

  // The one showing control with this accessible name.
  QAbstractButton* control(const QString& name) const {
    QAbstractButton* found = nullptr;
    // isVisibleTo asks whether the button would show whenever the tab does, which leaves out
    // controls inside hidden views. A second match is reported as a failure, because a press by
    // name would then be ambiguous.
    for (auto* button : tab->findChildren<QAbstractButton*>())
      if (nameOf(button) == name && button->isVisibleTo(tab.get())) {
        EXPECT_EQ(found, nullptr) << "two controls named " << name.toStdString();
        found = button;
      }
    return found;
  }
  // What a screen reader reads: the accessible name, else the label.
  static QString nameOf(const QAbstractButton* button) {
    return button->accessibleName().isEmpty() ? button->text() : button->accessibleName();
  }
  bool has(const QString& name) const { return control(name) != nullptr; }
  // Matching goes by the placeholder, which stays the same whatever has been typed. The first
  // showing match is returned, or null.
  QLineEdit* field(const QString& placeholder) const {
    for (auto* edit : tab->findChildren<QLineEdit*>())
      if (edit->placeholderText() == placeholder && edit->isVisibleTo(tab.get())) return edit;
    return nullptr;
  }
  // The whole text of a single label must match; a part of a longer text does not count.
  bool shows(const QString& text) const {
    for (auto* label : tab->findChildren<QLabel*>())
      if (label->text() == text && label->isVisibleTo(tab.get())) return true;
    return false;
  }
  // Presses the control and returns what went to the host.
  json press(const QString& name) {
    host.clearSent();
    // An earlier action without an ack would leave the controls disabled, and click() does nothing
    // on a disabled button. The settle() that follows lets the tab enable them again before the
    // click.
    model->pending = std::nullopt;
    settle();
    QAbstractButton* button = control(name);
    EXPECT_NE(button, nullptr) << name.toStdString();
    if (!button) return json();
    button->click();
    settle();
    // A null value means the press sent nothing, which is the expected result for controls that
    // only change the model, such as "Switch task".
    return host.sent().empty() ? json() : host.lastSent();
  }

  QImage render(const QString& name, bool light) {
    settle();
    QImage image(tab->size(), QImage::Format_ARGB32);
    image.fill(light ? QColor(0xFF, 0xFF, 0xFF) : QColor(0, 0, 0));
    QPainter painter(&image);
    // DrawChildren alone leaves out the tab's own window background, so the colour filled in above
    // stays behind the controls. The flag picks that fill and the file name; the tone itself has
    // to be set by the caller.
    tab->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    image.save(renders() + "/" + name + (light ? "-light" : "-dark") + ".png");
    return image;
  }
  void renderBoth(const QString& name) {
    // Dark comes first and light second, so the model is left in the light tone for the rest of
    // the test.
    for (bool light : {false, true}) {
      NimbarPreferences p = model->pref;
      p.light = light;
      model->pref = p;
      model->applyTone();
      render(name, light);
    }
  }

  json timer(const std::string& status, const std::string& mode, double leftMs, const std::string& task = "t1",
             const std::string& title = "Write the report") {
    // The deadline is counted from the host's clock, so advancing that clock runs the round down.
    // The length is fixed at 25 minutes: with 300000 ms left, 1200000 ms or 20 minutes have been
    // focused.
    json t = {{"id", "timer-7"}, {"title", title},        {"status", status},          {"mode", mode},
              {"deadline", host.clock.nowMs() + leftMs}, {"remainingMs", leftMs}, {"durationMs", 1500000}};
    // An empty task id leaves the target out altogether, which is how a free round or a break is
    // described.
    if (!task.empty()) t["target"] = {{"taskId", task}};
    return t;
  }
  static json tasks() {
    // The first task has three steps, a project and an estimate for the step and ready cards.
    // Further down, t4 has an empty project to bring out the fallback name, and t5 is done so that
    // lists have something to leave out.
    return {ModelHost::task("t1", {{"title", "Write the report"}, {"priority", 3}, {"steps", {"Outline", "Draft", "Edit"}},
                                   {"stepIds", {"s1", "s2", "s3"}}, {"project", "Work"}, {"estimate", 50}}),
            ModelHost::task("t2", {{"title", "Call the bank"}}), ModelHost::task("t3", {{"title", "Tidy desk"}}),
            ModelHost::task("t4", {{"title", "Plan trip"}, {"project", ""}}),
            ModelHost::task("t5", {{"title", "Old chore"}, {"done", true}})};
  }
};

TEST_F(FocusTabTest, TheStateViewFollowsTimerPhaseReadyAndSwap) {
  struct Case {
    std::string name;
    json snapshot;
    bool ready, swap, help;
    std::optional<std::string> selected;
    FocusState state;
    bool stepCard, capture;
  };
  const json base = {{"tasks", tasks()}};
  // update() replaces whole top-level keys, so an empty "tasks" list takes the place of the base
  // list instead of being merged into it.
  auto with = [&](json extra) {
    json s = base;
    s.update(extra);
    return s;
  };
  const Case cases[] = {
      {"running round", with({{"timer", timer("running", "focus", 600000)}}), false, false, false, "t1", FocusState::Round, false, true},
      {"complete with a timer", with({{"timer", timer("running", "focus", 0)}}), false, false, false, "t1", FocusState::Result, false, true},
      {"end without a timer", with({{"lastResult", {{"id", "r1"}, {"mode", "focus"}}}}), false, false, false, "t1", FocusState::Result, false, true},
      {"ready with a task", base, true, false, true, "t1", FocusState::Ready, true, true},
      {"ready without a task", with({{"tasks", json::array()}}), true, false, true, std::nullopt, FocusState::Pick, false, true},
      {"swap over a round", with({{"timer", timer("paused", "focus", 600000)}}), false, true, true, "t1", FocusState::Swap, false, false},
  };
  // One tab serves all the rows, so each row also tests the change from the state before it.
  show(base);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The swap flag of the previous row is cleared before the new snapshot arrives, so that the
    // push is not handled with the swap panel open.
    model->swap = false;
    push(c.snapshot);
    // The selection follows the push because the task must be in the model's list first. The flags
    // come after both, so the row's values are the last ones written before the tick.
    if (c.selected) model->select(*c.selected, false);
    model->ready = c.ready;
    model->help = c.help;
    model->swap = c.swap;
    model->tick();
    settle();
    EXPECT_EQ(tab->state(), c.state);
    // A card that was never built and one that exists but is hidden both count as not shown.
    EXPECT_EQ(tab->findChild<QWidget*>("nimbar-focus-step-card") != nullptr &&
                  tab->findChild<QWidget*>("nimbar-focus-step-card")->isVisibleTo(tab.get()),
              c.stepCard);
    bool capture = false;
    // Several views may hold a slot of their own, so one showing slot among all those found is
    // enough.
    for (auto* slot : tab->findChildren<QWidget*>("capture-slot")) capture = capture || slot->isVisibleTo(tab.get());
    EXPECT_EQ(capture, c.capture);
  }
  model->swap = false;
  model->ready = false;
  push(base);
  model->phase = "Complete";  // letter case selects nothing special
  settle();
  EXPECT_EQ(tab->state(), FocusState::Pick);
}

// Each control's press and the exact message it sends.
TEST_F(FocusTabTest, EachControlSendsItsAction) {
  struct Case {
    std::string name;
    std::function<void()> setup;
    QString control;
    json expected;  // the keys besides requestId and revision
  };
  // Each call returns a setup function holding its own copy of the snapshot and flags. Running it
  // resets whatever an earlier row's press may have changed, so the rows do not depend on each
  // other.
  auto state = [this](json snapshot, bool ready = false, bool help = false) {
    return [this, snapshot, ready, help] {
      model->swap = false;
      push(snapshot);
      model->select("t1", false);
      // Steps count from zero, so 1 is the second step. This is why the expected messages carry
      // "s2".
      model->step = 1;
      model->ready = ready;
      model->help = help;
      model->emptyText = "";
      model->duration = 25;
      model->tick();
      settle();
    };
  };
  json all = {{"tasks", tasks()}};
  json running = all, paused = all, ended = all, pausedBreak = all;
  running["timer"] = timer("running", "focus", 600000);
  paused["timer"] = timer("paused", "focus", 600000);
  pausedBreak["timer"] = timer("paused", "short-break", 200000, "", "Break");
  // The target gives the ended round an active task. Without one the result view has no "Complete
  // task" button to press.
  ended["lastResult"] = {{"id", "r1"}, {"mode", "focus"}, {"target", {{"taskId", "t1"}}}};
  const json tid = "timer-7";
  const Case cases[] = {
      {"pause", state(running), "Pause", {{"action", "pause"}, {"timerId", tid}}},
      {"stuck", state(running), "I'm stuck", {{"action", "pause"}, {"timerId", tid}}},
      {"end early", state(running), "End early", {{"action", "finish"}, {"timerId", tid}}},
      {"lengthen", state(running), "45", {{"action", "duration"}, {"minutes", 45}, {"timerId", tid}}},
      {"resume", state(paused), "Resume this task", {{"action", "resume"}, {"timerId", tid}}},
      {"just five", state(paused), "Just 5 minutes", {{"action", "short"}, {"taskId", "t1"}, {"step", "s2"}, {"timerId", tid}}},
      {"end break", state(pausedBreak), "End break", {{"action", "finish"}, {"timerId", tid}}},
      {"complete", state(ended), "Complete task", {{"action", "complete"}, {"taskId", "t1"}, {"step", "s2"}}},
      {"another", state(ended), "Another round",
       {{"action", "start"}, {"taskId", "t1"}, {"step", "s2"}, {"text", ""}, {"minutes", 25}, {"mode", "focus"}}},
      {"break", state(ended), "Break 5 min", {{"action", "start"}, {"text", ""}, {"minutes", 5}, {"mode", "short-break"}}},
      {"free", state(all), "Free focus 25 min", {{"action", "start"}, {"text", ""}, {"minutes", 25}, {"mode", "focus"}}},
      {"row", state(all), "Write the report",
       {{"action", "start"}, {"taskId", "t1"}, {"step", "s2"}, {"text", ""}, {"minutes", 25}, {"mode", "focus"}}},
      {"ready start", state(all, true), "Start 25 min",
       {{"action", "start"}, {"taskId", "t1"}, {"step", "s2"}, {"text", ""}, {"minutes", 25}, {"mode", "focus"}}},
      {"no task", state(all, true), "No task", {{"action", "start"}, {"text", ""}, {"minutes", 25}, {"mode", "focus"}}},
  };
  show(all);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    json sent = press(c.control);
    // A press that sent nothing gives a null value, and erasing a key from null throws, so the
    // test has to stop here in that case.
    ASSERT_TRUE(sent.is_object());
    sent.erase("requestId");
    sent.erase("revision");
    // Whole objects are compared once the two varying keys are gone, so a key too many fails as
    // surely as a wrong value.
    EXPECT_EQ(sent, c.expected);
  }
  EXPECT_FALSE(model->ready);  // "No task" cleared it

  // The starting-step card: a step closes it and is sent with the task.
  state(all, true, true)();
  // "Edit" is the third step of t1 and so sets index 2.
  press("Edit");
  EXPECT_EQ(*model->step, 2);
  EXPECT_FALSE(*model->help);
}

TEST_F(FocusTabTest, TheSwapPanelOffersThreeOtherTasksFreeFocusAndANewTask) {
  json snapshot = {{"tasks", tasks()}, {"timer", timer("paused", "focus", 600000, "t2")}};
  // With t2 in the round and t5 done, the open tasks left are t1, t3, t4 and t6. The first three
  // fill the panel and t6 is the one cut off.
  snapshot["tasks"].push_back(ModelHost::task("t6", {{"title", "Fifth open"}}));
  show(snapshot);
  json sent = press("Switch task");
  EXPECT_TRUE(sent.is_null());
  EXPECT_TRUE(*model->swap);
  EXPECT_EQ(tab->state(), FocusState::Swap);
  EXPECT_TRUE(has("Write the report"));
  EXPECT_TRUE(has("Tidy desk"));
  EXPECT_TRUE(has("Plan trip"));
  EXPECT_FALSE(has("Call the bank"));  // the active task
  EXPECT_FALSE(has("Old chore"));      // done
  EXPECT_FALSE(has("Fifth open"));     // beyond three
  renderBoth("swap");

  // Sending a swap does not close the panel by itself: the next press still finds its control
  // there.
  sent = press("Tidy desk");
  EXPECT_EQ(sent["action"], "swap");
  EXPECT_EQ(sent["taskId"], "t3");
  EXPECT_FALSE(sent.contains("minutes"));
  sent = press("No task, free focus 25 min");
  EXPECT_EQ(sent["action"], "swap");
  // The minutes go along with a swap to free focus only, and the task id with a swap to a task
  // only.
  EXPECT_EQ(sent["minutes"], 25);
  EXPECT_FALSE(sent.contains("taskId"));

  model->pending = std::nullopt;
  QLineEdit* edit = field("Or write down what you want to do now");
  ASSERT_NE(edit, nullptr);
  host.clearSent();
  // The signal is invoked by name and runs the connected handlers at once, without a key event.
  // The empty text is still sent as a new task here, unlike in the pick view, where an empty field
  // starts free focus.
  QMetaObject::invokeMethod(edit, "returnPressed");
  EXPECT_EQ(host.lastSent()["action"], "new-task");
  EXPECT_EQ(host.lastSent()["text"], "");
  EXPECT_EQ(host.lastSent()["mode"], "swap");

  model->pending = std::nullopt;
  press("Back");
  EXPECT_FALSE(*model->swap);
  EXPECT_EQ(tab->state(), FocusState::Round);
}

TEST_F(FocusTabTest, PendingDisablesEveryControlPlugInCardsToo) {
  // The card is registered before the tab is built, so the first layout already has it.
  pluginSurfacesUpdate(R"([{"id":"a","instance":"i","workspaceEpoch":1,"revision":1,"projection":{"surface":"nimbar",
      "title":"Standup notes","text":"Share before 10:30","actions":[{"command":"done","label":"Done"}]}}])");
  show({{"tasks", tasks()}, {"timer", timer("running", "focus", 600000)}});
  model->select("t1", false);
  renderBoth("round-with-card");
  model->send("pause");
  // The request id is saved now because the ack further down must name this very action to end the
  // pending state.
  const json ack = {{"requestId", host.lastSent()["requestId"]}};
  settle();
  EXPECT_FALSE(tab->isEnabled());
  // Qt reports a child of a disabled widget as disabled, so the one switch on the tab reaches the
  // plug-in card's button as well.
  for (auto* button : tab->findChildren<QAbstractButton*>()) EXPECT_FALSE(button->isEnabled()) << button->accessibleName().toStdString();
  renderBoth("round-pending");
  model->ack(ack.dump());
  settle();
  EXPECT_TRUE(control("Done")->isEnabled());
}

TEST_F(FocusTabTest, RoundDetailsSegmentsAndChips) {
  show({{"tasks", tasks()}, {"timer", timer("running", "focus", 300000)}});  // 20 of 25 minutes focused
  EXPECT_TRUE(shows("Focused 20 min · round"));
  EXPECT_TRUE(shows("→ Outline"));
  // With 20 minutes already focused, 5 and 15 would end in the past and are off, while 25 and 45
  // are still ahead.
  EXPECT_FALSE(control("5")->isEnabled());
  EXPECT_FALSE(control("15")->isEnabled());
  EXPECT_TRUE(control("25")->isEnabled());
  EXPECT_TRUE(control("45")->isEnabled());
  renderBoth("round");

  // Lit segments, counted in pixels along the bar's middle.
  auto* bar = tab->findChild<FocusSegments*>();
  ASSERT_NE(bar, nullptr);
  // The bar has 30 segments, so half the progress lights 15. The value is written straight to the
  // model, and no tick runs before the bar is drawn, which would work it out from the timer again.
  for (const auto& [progress, lit] : std::vector<std::pair<double, int>>{{0, 0}, {0.5, 15}, {1, 30}}) {
    model->progress = progress;
    QImage image(bar->size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    bar->render(&image);
    const QColor accent = model->stateColor();
    int segments = 0;
    bool inside = false;
    for (int x = 0; x < image.width(); ++x) {
      const bool on = QColor(image.pixel(x, image.height() / 2)) == accent;
      // A segment is counted where the accent colour starts after any other pixel, so its width
      // does not matter. The gaps between segments are what keeps two neighbours from counting as
      // one.
      if (on && !inside) ++segments;
      inside = on;
    }
    EXPECT_EQ(segments, lit) << progress;
  }

  // A refused length says so and sends nothing.
  host.clearSent();
  // 15 minutes is less than the 20 already focused, so the model refuses it before anything goes
  // to the host.
  model->setRoundMinutes(15);
  EXPECT_TRUE(host.sent().empty());
  EXPECT_EQ(*model->message, "The new duration must be longer than the time already focused this round.");

  // A timer without a target, with an empty title; remaining above duration.
  json free = timer("running", "focus", 300000, "", "");
  // 300000 ms left of a 200000 ms round would make the focused time negative; the view has to show
  // 0 minutes.
  free["durationMs"] = 200000;
  push({{"tasks", tasks()}, {"timer", free}});
  EXPECT_TRUE(shows("Free focus"));
  EXPECT_TRUE(shows("→ No task. Just focus on what's in front of you"));
  EXPECT_TRUE(shows("Focused 0 min · round"));

  // A paused break: gray clock, only the two break controls, no finder.
  int finders = 0;
  FocusViewLinks links;
  // The counter tells whether the view asked for a finder at all, which a search for a visible
  // label could not.
  links.taskFinder = [&](NimbarModel&, QWidget* parent) -> QWidget* {
    ++finders;
    return new QLabel("finder", parent);
  };
  show({{"tasks", tasks()}, {"timer", timer("paused", "short-break", 200000, "", "Break")}}, links);
  EXPECT_EQ(finders, 0);
  EXPECT_TRUE(shows("Take a break"));
  EXPECT_TRUE(shows("Paused"));
  EXPECT_TRUE(shows("25 min this round"));
  std::vector<std::string> names;
  for (auto* button : tab->findChildren<QAbstractButton*>())
    if (button->isVisibleTo(tab.get())) names.push_back(nameOf(button).toStdString());
  // The list is compared as a whole, so a duration chip or a swap button left showing during a
  // break would fail here.
  EXPECT_EQ(names, (std::vector<std::string>{"End break", "End early"}));
  renderBoth("break-paused");
  // The same tab moves from the break to a focus round, and the finder is made at that point,
  // once.
  push({{"tasks", tasks()}, {"timer", timer("running", "focus", 300000)}});
  EXPECT_EQ(finders, 1);
}

TEST_F(FocusTabTest, ATickUpdatesInPlaceAndATypedFieldKeepsItsText) {
  show({{"tasks", json::array()}});
  // The build counter and the field's pointer together tell an update in place from a rebuild that
  // merely looks the same.
  const int builds = tab->builds();
  QLineEdit* edit = field("Write down one thing you want to do");
  ASSERT_NE(edit, nullptr);
  edit->setText("Draft");
  // setText() does not emit textEdited, which Qt keeps for edits by the user, so the signal is
  // sent by hand to carry the text to the model.
  emit edit->textEdited("Draft");
  // The cursor is put in the middle on purpose: writing the text again with setText() would move
  // it to the end, position 5.
  edit->setCursorPosition(2);
  EXPECT_EQ(*model->emptyText, "Draft");
  for (int i = 0; i < 5; ++i) {
    model->tick();
    settle();
  }
  EXPECT_EQ(tab->builds(), builds);
  EXPECT_EQ(field("Write down one thing you want to do"), edit);
  EXPECT_EQ(edit->cursorPosition(), 2);

  // A running round: ticks move the clock without rebuilding.
  push({{"tasks", tasks()}, {"timer", timer("running", "focus", 600000)}});
  // The new snapshot brings up another view, so the baseline is taken again after it.
  const int roundBuilds = tab->builds();
  auto* clock = tab->findChild<NimbarClock*>();
  // Ten minutes less three seconds gives 09:57. The test does not call tick() here; moving the
  // host's clock has to be enough.
  host.clock.advance(3.0);
  settle();
  EXPECT_EQ(tab->builds(), roundBuilds);
  EXPECT_EQ(tab->findChild<NimbarClock*>(), clock);
  EXPECT_EQ(clock->clock(), "09:57");
}

TEST_F(FocusTabTest, PickViewReadyCardAndDurations) {
  show({{"tasks", json::array()}});
  EXPECT_TRUE(shows("Or skip it and start a free focus session"));
  QLineEdit* edit = field("Write down one thing you want to do");
  host.clearSent();
  QMetaObject::invokeMethod(edit, "returnPressed");
  EXPECT_EQ(host.lastSent()["action"], "start");
  model->pending = std::nullopt;
  // A single space is not empty: Return now makes a new task, and the text is sent as it stands,
  // without trimming.
  model->emptyText = " ";
  EXPECT_EQ(edit->text(), " ");  // the model's text shows in the field
  QMetaObject::invokeMethod(edit, "returnPressed");
  EXPECT_EQ(host.lastSent()["action"], "new-task");
  EXPECT_EQ(host.lastSent()["mode"], "start");
  EXPECT_EQ(host.lastSent()["text"], " ");
  model->pending = std::nullopt;
  model->emptyText = "";
  renderBoth("pick-empty");

  // The text depends on the focused time, so three rounds with 0 ms still read "No focus yet
  // today". The marks follow the round count, held between 0 and 12: 20 rounds give 12 and -2
  // gives none.
  const std::pair<json, std::pair<std::string, int>> rows[] = {
      {{{"rounds", 3}, {"focusMs", 0}}, {"No focus yet today", 3}},
      {{{"rounds", 1}, {"focusMs", 1500000}}, {"Focused 25 min today · 1 round", 1}},
      {{{"rounds", 20}, {"focusMs", 3000000}}, {"Focused 50 min today · 20 rounds", 12}},
      {{{"rounds", -2}, {"focusMs", 60000}}, {"Focused 1 min today · -2 rounds", 0}},
  };
  for (const auto& [extra, expected] : rows) {
    json s = {{"tasks", tasks()}};
    s.update(extra);
    push(s);
    EXPECT_TRUE(shows(QString::fromStdString(expected.first))) << expected.first;
    EXPECT_EQ(tab->findChild<FocusSquares*>("nimbar-focus-marks")->count(), expected.second);
  }
  model->select("t1", false);
  settle();
  renderBoth("pick");

  // Durations: chip 25 is highlighted, a custom 30 shows on the custom chip.
  EXPECT_TRUE(static_cast<DurationChip*>(control("25"))->selected());
  EXPECT_TRUE(has("Custom"));
  press("Custom");
  EXPECT_TRUE(*model->customDuration);
  QLineEdit* minutes = field("min");
  ASSERT_NE(minutes, nullptr);
  // The field opens with the current length in it.
  EXPECT_EQ(minutes->text(), "25");
  minutes->setText("30");
  emit minutes->textEdited("30");
  QMetaObject::invokeMethod(minutes, "returnPressed");
  settle();
  // Return takes the typed length, closes the field and sets the idle clock, all in the model. The
  // custom chip then shows the number in place of "Custom" and takes the highlight from 25.
  EXPECT_EQ(*model->duration, 30);
  EXPECT_EQ(*model->clock, "30:00");
  EXPECT_FALSE(*model->customDuration);
  EXPECT_TRUE(has("30"));
  EXPECT_TRUE(static_cast<DurationChip*>(control("30"))->selected());
  EXPECT_FALSE(static_cast<DurationChip*>(control("25"))->selected());
  EXPECT_TRUE(has("Free focus 30 min"));
  // No round is running, so no focused time rules this shorter length out.
  press("15");
  EXPECT_EQ(*model->duration, 15);

  // The ready card: step 5 of 3 shows the third; an empty project reads "Tasks".
  model->ready = true;
  model->step = 5;
  model->tick();
  settle();
  EXPECT_EQ(tab->state(), FocusState::Ready);
  EXPECT_TRUE(shows("→ Edit"));
  EXPECT_TRUE(shows("From Work · est. 50 min"));
  EXPECT_FALSE(has("Switch task"));  // the map tab is never shown
  renderBoth("ready");
  // A step below the range shows the first one, just as one above it shows the last.
  model->step = -1;
  settle();
  EXPECT_TRUE(shows("→ Outline"));
  // This task has an empty project and is given no estimate, so the card falls back to "Tasks" and
  // 30 minutes.
  model->select("t4", false);
  settle();
  EXPECT_TRUE(shows("From Tasks · est. 30 min"));
  press("Help me pick a step");
  EXPECT_TRUE(*model->help);
  EXPECT_TRUE(has("Spend two minutes getting started"));
  renderBoth("ready-step-card");
}

TEST_F(FocusTabTest, TheStepCardOffersTheCalendarSlotAndItsUndo) {
  std::optional<std::string> slot = "14:00–14:50 Write the report";
  FocusViewLinks links;
  // The link reads the test's variable by reference, so resetting it later changes what the same
  // tab is told.
  links.calendarPreview = [&](const NimbarTask&) { return slot; };
  show({{"tasks", tasks()}}, links);
  model->select("t1", false);
  model->ready = true;
  model->help = true;
  model->tick();
  settle();
  EXPECT_TRUE(shows("Pending · a real time block is created only after you confirm"));
  renderBoth("step-card-slot");
  json sent = press("Add to calendar");
  EXPECT_EQ(sent["action"], "schedule");
  EXPECT_EQ(sent["taskId"], "t1");
  // The ack names the created calendar entry, and the model keeps that id: the undo below has to
  // send "cal-5" back.
  model->ack(json{{"requestId", sent["requestId"]}, {"entityId", "cal-5"}}.dump());
  settle();
  EXPECT_TRUE(*model->help);  // the card stays open
  sent = press("Undo scheduling");
  EXPECT_EQ(sent["action"], "undo-schedule");
  EXPECT_EQ(sent["entityId"], "cal-5");
  model->ack(json{{"requestId", sent["requestId"]}}.dump());
  settle();
  EXPECT_FALSE(has("Undo scheduling"));
  press("No thanks");
  EXPECT_FALSE(*model->help);

  // The card is closed at this point, so setting help again opens it afresh and the missing slot
  // shows as the refusal text.
  slot.reset();
  model->help = true;
  settle();
  EXPECT_TRUE(shows("Not enough free time before 19:00 today"));
  EXPECT_FALSE(has("Add to calendar"));
}

TEST_F(FocusTabTest, TheResultViewNamesWhatEnded) {
  show({{"tasks", tasks()},
        {"lastResult", {{"id", "r1"}, {"mode", "focus"}, {"durationMs", 1500000}, {"title", "<img src=x>"}}}});
  EXPECT_TRUE(shows("Round complete"));
  EXPECT_TRUE(shows("<img src=x>"));  // drawn as text
  for (auto* label : tab->findChildren<QLabel*>())
    if (label->text() == "<img src=x>") {
      // A QLabel left at its default format would guess that this title is markup and draw it as
      // rich text.
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
  EXPECT_TRUE(shows("25 min this round · not marked done yet"));
  EXPECT_FALSE(has("Complete task"));  // no active task
  renderBoth("result");
  // This result has neither title nor length of its own. Both come from the record with the same
  // id, and its length of 0 reads as 0 minutes.
  push({{"tasks", tasks()}, {"lastResult", {{"id", "r1"}, {"mode", "focus"}}},
        {"lastRecord", {{"id", "r1"}, {"title", "From the record"}, {"durationMs", 0}}}});
  EXPECT_TRUE(shows("From the record"));
  EXPECT_TRUE(shows("0 min this round · not marked done yet"));
  // With no title in the result and no record sent, the view falls back to "Free focus", even for
  // a break.
  push({{"tasks", tasks()}, {"lastResult", {{"id", "r1"}, {"mode", "short-break"}}}});
  EXPECT_TRUE(shows("Break is over"));
  EXPECT_TRUE(shows("Free focus"));
  press("End focus");
  // The dismissal is remembered by the result's id. The snapshot still holds r1, yet the tab goes
  // back to picking.
  EXPECT_EQ(model->dismissedResult, std::optional<std::string>("r1"));
  EXPECT_EQ(tab->state(), FocusState::Pick);
}

TEST_F(FocusTabTest, TheRoundViewInChinese) {
  // The language is switched before the tab is built, so its texts are made in Chinese from the
  // start.
  setNimbarEnglish(false);
  show({{"tasks", tasks()}, {"timer", timer("running", "focus", 600000)}});
  EXPECT_TRUE(has("暂停"));
  EXPECT_TRUE(has("做不下去"));
  EXPECT_TRUE(has("自定"));
  renderBoth("round-zh");
  // The language is not part of the fixture and would stay Chinese for later tests, which look
  // controls up by English names. The checks above do not end the test on failure, so this line is
  // still reached.
  setNimbarEnglish(true);
}

}  // namespace
}  // namespace nimbar
