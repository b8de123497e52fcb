// The map tab offscreen over a snapshot fixture: the next-task bar's states
// and every action it sends, the completion strip, the step chooser, the
// map's nodes, drag and wheel. Pictures go to <build>/renders/map/.
#include "map/map_scene.h"
#include "map_fixture.h"
#include "model/nimbar_model.h"
#include "model_host.h"
#include "tabs/map/map_scene_view.h"
#include "tabs/map/map_tab.h"
#include "tabs/map/map_view.h"
#include "tabs/map/step_chooser.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

using test::ModelHost;
using json = nlohmann::json;

// Visibility is asked relative to root, so a child hidden anywhere below it is left out whether or
// not root itself is on screen. Widgets with a true "dying" property are skipped too, though they
// are still children.
template <typename W>
std::vector<W*> showing(QWidget* root) {
  std::vector<W*> out;
  for (auto* w : root->findChildren<W*>())
    if (w->isVisibleTo(root) && !w->property("dying").toBool()) out.push_back(w);
  return out;
}

// Returns the first match, or null if none shows; the absent-button checks rely on that null. The
// text counts only when the accessible name is empty.
QAbstractButton* button(QWidget* root, const QString& name) {
  // The painted buttons' label is their accessible name.
  for (auto* b : showing<QAbstractButton>(root))
    if ((b->accessibleName().isEmpty() ? b->text() : b->accessibleName()) == name) return b;
  return nullptr;
}

QStringList texts(QWidget* root) {
  QStringList out;
  for (auto* l : showing<QLabel>(root)) out << l->text();
  return out;
}

// Deferred deletions are sent explicitly because processEvents alone does not run them outside an
// event loop. The second round picks up deletions and events that the first one posted.
void settle() {
  for (int i = 0; i < 2; ++i) {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
}

// A move names no changed button, yet still lists the held ones in buttons. A release has to pass
// NoButton there, since nothing is held any more. sendEvent runs the handlers before it returns.
void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons = Qt::LeftButton,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QMouseEvent event(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                    modifiers);
  QApplication::sendEvent(w, &event);
}

void click(QWidget* w, QPointF at) {
  mouse(w, QEvent::MouseButtonPress, at);
  mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

// Follows the order Qt delivers: a whole click, then the double-click event in place of a second
// press, then a release. The widget therefore handles a single click first.
void doubleClick(QWidget* w, QPointF at) {
  click(w, at);
  mouse(w, QEvent::MouseButtonDblClick, at);
  mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

// The pixel delta stays empty, so only the angle counts, as with a notched mouse wheel where 120
// is one notch.
void wheel(QWidget* w, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWheelEvent event(QPointF(100, 100), w->mapToGlobal(QPointF(100, 100)), QPoint(), angle, Qt::NoButton, modifiers,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &event);
}

// The tab works on the model that host made, so TearDown drops the tab while both are still alive.
// The host's clock moves only when a test or save advances it.
struct MapTab : ::testing::Test {
  ModelHost host;
  NimbarModel* model = nullptr;
  std::unique_ptr<NimbarMapTab> tab;

  void SetUp() override {
    model = &host.make();
    model->receive(test::mapSnapshot(8));
    tab = std::make_unique<NimbarMapTab>(*model);
    tab->resize(560, 288);
    tab->show();
    settle();
  }
  void TearDown() override { tab.reset(); }

  // The host's answer to the last action, so the next one is not held back.
  void ack() {
    json last = host.lastSent();
    model->ack(json{{"requestId", last["requestId"]}}.dump());
    settle();
  }
  // Removes the two bookkeeping keys, so that a test can compare the rest of the message as a
  // whole.
  json sentLast() {
    json last = host.lastSent();
    for (const char* k : {"requestId", "revision"}) last.erase(k);
    return last;
  }
  // A failed ASSERT leaves only this helper, not the calling test, so the test carries on after a
  // missing button.
  void press(const QString& name) {
    auto* b = button(tab.get(), name);
    ASSERT_NE(b, nullptr) << name.toStdString() << " is not showing";
    b->click();
    settle();
  }
  // Reads the position from the current layout, so call it again after anything that moves the
  // map. It returns a value, which rules out ASSERT; an unknown id records a failure and gives the
  // point (0, 0).
  QPointF nodeCentre(const std::string& id) {
    auto* scene = tab->map()->scene();
    for (const auto& n : scene->layout().nodes)
      if (n.task.id == id) return scene->nodeTarget(n).center();
    ADD_FAILURE() << id << " is not on the map";
    return {};
  }
  void save(const QString& name) {
    // Past any glide, on the panel's own background.
    host.clock.advance(1);
    settle();
    QPalette palette = tab->palette();
    palette.setColor(QPalette::Window, model->pref->light ? Qt::white : Qt::black);
    tab->setPalette(palette);
    tab->setAutoFillBackground(true);
    const QString dir = QStringLiteral(NIMBAR_BINARY_DIR "/renders/map");
    QDir().mkpath(dir);
    tab->grab().save(dir + "/" + name + ".png");
  }
};

TEST_F(MapTab, TheBarShowsItsFourStates) {
  struct Case {
    const char* name;
    std::function<void(NimbarModel&)> setUp;
    QStringList labels;   // texts that show
    QStringList buttons;  // buttons that show
    QStringList absent;   // buttons that do not
  } cases[] = {
      {"nothing to recommend",
       [](NimbarModel& m) { m.selected = std::nullopt; },
       {"Not feeling any of these?"},
       {"Pick again", "Free focus 25 min"},
       {"Show another"}},
      {"a recommendation",
       [](NimbarModel& m) { m.select("t0", false); },
       {"Write the release notes", "→ Open the draft · 15 min"},
       {"Show another", "Do this one"},
       {"Start from this step"}},
      {"due and without steps",
       [](NimbarModel& m) { m.select("t1", false); },
       {"→ Spend two minutes getting started · due Fri"},
       {"Do this one"},
       {}},
      {"the step chooser open",
       [](NimbarModel& m) {
         // The fixture gives t2 15 + 15 * 2 = 45 minutes and three steps, so the last one is "Send
         // it".
         m.select("t2", true);
         m.step = 7;  // beyond the last step: the last one shows
       },
       {"→ Send it · 45 min"},
       {"Start from this step"},
       {"Show another", "Do this one"}},
      {"a done task, the journal hidden",
       [](NimbarModel& m) { m.select("t6", false); },
       {"Done · focused under 1 min"},
       {},
       {"Show another", "Do this one", "Start from this step"}},
  };
  // The cases share one model and run in order, so each sets its own selection instead of relying
  // on a fresh start.
  for (const auto& c : cases) {
    c.setUp(*model);
    settle();
    const QStringList shown = texts(tab.get());
    for (const auto& l : c.labels) EXPECT_TRUE(shown.contains(l)) << c.name << ": " << l.toStdString() << " in " << shown.join(" | ").toStdString();
    for (const auto& b : c.buttons) EXPECT_NE(button(tab.get(), b), nullptr) << c.name << ": " << b.toStdString();
    for (const auto& b : c.absent) EXPECT_EQ(button(tab.get(), b), nullptr) << c.name << ": " << b.toStdString();
  }
}

TEST_F(MapTab, EveryStartCarriesItsTaskStepTextMinutesAndMode) {
  // The text goes along with every start below, also when a task is chosen.
  model->emptyText = "deep work";
  model->selected = std::nullopt;
  settle();
  press("Free focus 25 min");
  EXPECT_EQ(sentLast(), (json{{"action", "start"}, {"text", "deep work"}, {"minutes", 25}, {"mode", "focus"}}));
  ack();
  model->select("t0", false);
  settle();
  press("Do this one");
  // The step is the first one's id, as no other was chosen. The minutes are 25 although t0's own
  // estimate is 15.
  EXPECT_EQ(sentLast(), (json{{"action", "start"}, {"taskId", "t0"}, {"step", "s0a"}, {"text", "deep work"},
                              {"minutes", 25}, {"mode", "focus"}}));
  ack();
  model->select("t4", true);
  model->step = 2;
  settle();
  press("Start from this step");
  // Step is an index from 0, so 2 picks the third id, "s4c".
  EXPECT_EQ(sentLast(), (json{{"action", "start"}, {"taskId", "t4"}, {"step", "s4c"}, {"text", "deep work"},
                              {"minutes", 25}, {"mode", "focus"}}));
}

TEST_F(MapTab, SwapSkipsTheTaskAndPickAgainForgetsTheSkips) {
  model->recommend();
  settle();
  std::set<std::string> seen;
  // The limit of 10 exceeds the fixture's 8 tasks, so skipping one task per press runs out of
  // tasks first. If skips were forgotten, the check after the loop would fail.
  for (int i = 0; i < 10 && model->selected->has_value(); ++i) {
    // Copied before the press, which replaces the selection.
    const std::string before = **model->selected;
    seen.insert(before);
    press("Show another");
    EXPECT_TRUE(model->rejected.count(before));
  }
  EXPECT_FALSE(model->selected->has_value());
  EXPECT_GE(seen.size(), 2u);
  press("Pick again");
  EXPECT_TRUE(model->rejected.empty());
  EXPECT_TRUE(model->selected->has_value());
}

TEST_F(MapTab, TheCompletionStripOffersUndo) {
  EXPECT_EQ(tab->sizeHint().height(), 288);
  model->completedTask = "t3";
  model->snapshot = model->snapshot.get();  // what an acknowledgement's change does
  settle();
  EXPECT_TRUE(texts(tab.get()).contains(QStringLiteral("Completed “Call the bank”")));
  // The strip adds 36 points to the height of 288.
  EXPECT_EQ(tab->sizeHint().height(), 324);
  save("tab-strip");
  press("Undo");
  EXPECT_EQ(sentLast(), (json{{"action", "undo-complete"}, {"taskId", "t3"}}));
}

TEST_F(MapTab, TheStepChooserChoosesStartsAndGoesBack) {
  model->select("t2", true);
  settle();
  auto* chooser = tab->chooser();
  ASSERT_TRUE(chooser->isVisible());
  EXPECT_TRUE(texts(chooser).contains("Step 1 of 3"));
  // From the fixture: 1 + (2 * 3) % 4 = 3.
  EXPECT_TRUE(texts(chooser).contains("Priority 3"));
  // These pointers are used again after the step has changed, so the chooser has to keep its row
  // widgets through such a change.
  auto rows = showing<NimbarEntryStep>(chooser);
  ASSERT_EQ(rows.size(), 3u);
  click(rows[1], QPointF(20, 10));
  settle();
  EXPECT_EQ(*model->step, 1);
  EXPECT_TRUE(texts(chooser).contains("Step 2 of 3"));
  // A single click only chooses a step; a double click chooses it and also sends the start.
  doubleClick(rows[2], QPointF(20, 10));
  settle();
  EXPECT_EQ(*model->step, 2);
  EXPECT_EQ(sentLast()["step"], "s2c");
  EXPECT_EQ(sentLast()["action"], "start");
  save("chooser");
  // Neither caption nor zoom controls while it is open.
  EXPECT_FALSE(tab->map()->caption()->isVisible());
  EXPECT_EQ(button(tab.get(), "Zoom in (pinch out)"), nullptr);
  // Going back closes the chooser and also resets the zoom, which brings the ordinary map back.
  press(QStringLiteral("‹ P"));
  EXPECT_FALSE(*model->entry);
  EXPECT_EQ(*model->zoom, 1.0);
  EXPECT_FALSE(chooser->isVisible());
}

TEST_F(MapTab, NodesTakeClicksAndDoubleClicksAndTheMapDragsAndScrolls) {
  auto* scene = tab->map()->scene();
  model->select("t0", false);
  settle();
  click(scene, nodeCentre("t3"));
  EXPECT_EQ(*model->selected, std::optional<std::string>("t3"));
  EXPECT_FALSE(*model->entry);
  doubleClick(scene, nodeCentre("t3"));
  EXPECT_TRUE(*model->entry);
  EXPECT_EQ(*model->zoom, 2.8);
  // Undoes what the double click opened, so the drag and wheel below act on the plain map at zoom
  // 1.
  model->entry = false;
  model->zoom = 1.0;
  settle();
  // A drag of 3 points is a click; from 4 on it pans, without a limit.
  model->pan = QSizeF(5, 5);
  const QPointF start(60, 200);
  mouse(scene, QEvent::MouseButtonPress, start);
  mouse(scene, QEvent::MouseMove, start + QPointF(3, 0));
  EXPECT_EQ(*model->pan, QSizeF(5, 5));
  mouse(scene, QEvent::MouseMove, start + QPointF(30, -10));
  mouse(scene, QEvent::MouseMove, start + QPointF(3000, -10));
  mouse(scene, QEvent::MouseButtonRelease, start + QPointF(3000, -10), Qt::NoButton);
  // The pan is its value at the press plus the whole distance from there: 5 + 3000 and 5 - 10.
  // Adding up the moves one by one would count the earlier ones again.
  EXPECT_EQ(*model->pan, QSizeF(3005, -5));
  // The clock has not advanced since the drag, so a glide would still be short of the target here.
  EXPECT_EQ(tab->map()->driver().camera(), tab->map()->target()) << "a drag follows without easing";
  // The wheel pans within the world (a notch is 15 points), Ctrl zooms.
  model->pan = QSizeF(0, 0);
  const int revision = model->mapDirectInputRevision;
  wheel(scene, QPoint(0, -120));
  EXPECT_EQ(*model->pan, QSizeF(0, -15));
  wheel(scene, QPoint(0, 120), Qt::ControlModifier);
  // One notch is 15 points here as well, giving a factor of exp(0.18), about 1.197.
  EXPECT_NEAR(*model->zoom, std::exp(15 * 0.012), 1e-9);
  // Both the pan and the zoom count as direct input, one revision each. A new revision is what
  // makes the camera driver jump instead of glide.
  EXPECT_EQ(model->mapDirectInputRevision, revision + 2);
}

TEST_F(MapTab, ZoomAndLocateButtons) {
  model->select("t3", false);
  model->pan = QSizeF(100, 0);
  settle();
  press("Zoom out (pinch in)");
  EXPECT_NEAR(*model->zoom, 1 / 1.3, 1e-9);
  // The pan shrinks with the zoom, from 100 to about 76.9, so the same spot of the map stays in
  // the middle. The comparisons allow for rounding in the division.
  EXPECT_NEAR(model->pan->width(), 100 / 1.3, 1e-9);
  press("Zoom in (pinch out)");
  EXPECT_NEAR(*model->zoom, 1.0, 1e-9);
  press("Locate current task");
  EXPECT_EQ(*model->pan, QSizeF(0, 0));
}

TEST_F(MapTab, RendersAtSeveralSizesInBothAppearances) {
  for (int count : {0, 5, 40, 500}) {
    // The revisions 10, 15, 50 and 510 rise with the count and lie above the 1 from SetUp, so each
    // snapshot is newer than the one before.
    model->receive(test::mapSnapshot(count, 10 + count));
    model->recommend();
    for (bool light : {false, true}) {
      // This is a copy: the model sees the change only when the whole value is assigned back.
      auto pref = model->pref.get();
      pref.light = light;
      model->pref = pref;
      settle();
      const QString caption = tab->map()->caption()->text();
      EXPECT_TRUE(caption.endsWith(QString(" · %1 %2").arg(count).arg(count == 1 ? "place" : "places"))) << caption.toStdString();
      // The picture name holds count and appearance, so the eight pictures do not overwrite each
      // other.
      save(QString("tab-%1-%2").arg(count).arg(light ? "light" : "dark"));
    }
  }
}

}  // namespace
}  // namespace nimbar
