// The menu-bar tab's icon drag through the model's pointer entry, with a
// desk that moves icons (simulated) and with the desktop's, which does not.
#include "core/language.h"
#include "menubar/menubar_drag.h"
#include "menubar/menubar_move.h"
#include "menubar/menubar_panel_rules.h"
#include "menubar_fakes.h"
#include "model_host.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

using E = NimbarMenuBarPointer;
using S = NimbarMenuBarSide;

// Builds the answer an icon gives to a property query. Passive is the status given to the icon
// that the fixture treats as hidden.
StatusItemProperties named(const std::string& title, bool passive = false) {
  StatusItemProperties p;
  p.title = title;
  p.status = passive ? "Passive" : "Active";
  return p;
}

// Items 1 (hidden) and 2, 3, 4 (shown), their panel frames in one row.
struct Drag : ::testing::Test {
  // Items and a desk are present and moves are not held, so a release has finished its whole move
  // by the time the event call returns.
  test::MenuBarRig rig{true, true};
  bool onTab = true;

  void SetUp() override {
    setNimbarEnglish(true);
    // Ids follow the order of this list, starting from 1, so "h" becomes 1 and "c" becomes 4. The
    // frames and the desk order below rely on those numbers.
    rig.items->watcher = std::vector<std::string>{"h", "a", "b", "c"};
    rig.items->answers = {{"h", named("H", true)}, {"a", named("A")}, {"b", named("B")}, {"c", named("C")}};
    rig.bar->start();
    // Hidden icon 1 has its own row at y 10. The shown icons sit at y 60 with their centres at x
    // 22, 50 and 78, the values that decide the drop side in the tests.
    rig.bar->iconFrames = {{1, {10, 10, 24, 24}}, {2, {10, 60, 24, 24}}, {3, {38, 60, 24, 24}}, {4, {66, 60, 24, 24}}};
    rig.desk->order = {{1, 20}, {2, 20}, {3, 20}, {4, 20}};
    rig.desk->hiddenCount = 1;
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with icons
    // that lack a frame.
    ASSERT_EQ(rig.bar->dropFrames().size(), 4u);
  }
  // The result has two meanings: nullopt leaves the event to the icon or panel beneath, and true
  // says the drag has consumed it.
  std::optional<bool> event(E type, QPointF at, bool ctrl = true) {
    return nimbarMenuBarDragEvent(*rig.bar, type, at, ctrl, onTab);
  }
};

TEST_F(Drag, DropFramesListHiddenIconsFirstAndOnlyLaidOutOnes) {
  // The item still exists; without a frame in the panel it cannot be hit or serve as a drop
  // target.
  rig.bar->iconFrames.erase(3);
  std::vector<uint32_t> ids;
  for (const auto& [id, frame] : rig.bar->dropFrames()) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 4}));
}

TEST_F(Drag, APressStartsADragOnlyWhereItMay) {
  EXPECT_EQ(event(E::down, {20, 70}, false), std::nullopt) << "a plain click reaches the icon";
  EXPECT_EQ(event(E::down, {200, 200}), std::nullopt) << "outside every icon";
  onTab = false;
  EXPECT_EQ(event(E::down, {20, 70}), std::nullopt) << "a closed panel or another tab";
  onTab = true;
  EXPECT_EQ(event(E::dragged, {30, 70}), std::nullopt) << "no drag recorded";
  EXPECT_EQ(event(E::up, {30, 70}), std::nullopt);
  EXPECT_EQ(event(E::down, {20, 70}), true);
  EXPECT_TRUE(rig.bar->busy());
  EXPECT_EQ(rig.bar->drag()->item, 2u);
  // A lost mouse up: a second press starts afresh.
  EXPECT_EQ(event(E::down, {45, 70}), true);
  EXPECT_EQ(rig.bar->drag()->item, 3u);
  EXPECT_EQ(rig.bar->drag()->start, QPointF(45, 70));
}

TEST_F(Drag, TheDeadZoneAndTheCandidates) {
  ASSERT_EQ(event(E::down, {20, 70}), true);
  EXPECT_EQ(event(E::dragged, {23, 70}, false), true) << "Ctrl let go: the drag goes on";
  EXPECT_EQ(rig.bar->drag()->drop, std::nullopt) << "3 points: inside the dead zone";
  // The offset follows the pointer even inside the dead zone; only the drop candidate is withheld.
  EXPECT_EQ(rig.bar->drag()->offset, QSizeF(3, 0));
  // x 60 is past icon 3's centre at 50 but short of icon 4's at 78, so the gap is named by icon
  // 4's left side rather than icon 3's right.
  EXPECT_EQ(event(E::dragged, {60, 70}), true);
  EXPECT_EQ(rig.bar->drag()->drop, (NimbarMenuBarDrop{4, S::left}));
  // The distance is measured from the press point each time: (1, 2) is about 2.2 points away, so a
  // candidate already found is dropped again.
  EXPECT_EQ(event(E::dragged, {21, 72}), true);
  EXPECT_EQ(rig.bar->drag()->drop, std::nullopt) << "back within 4 points";
  // This is about 7.2 points from the start and still over icon 2's own frame. Icon 2 is skipped,
  // so the next centre to the right, icon 3's, gives the candidate.
  EXPECT_EQ(event(E::dragged, {14, 66}), true);
  EXPECT_EQ(rig.bar->drag()->drop, (NimbarMenuBarDrop{3, S::left})) << "never its own target";
  EXPECT_EQ(nimbarMenuBarCaption(*rig.bar, std::nullopt),
            "Release to place it here; drop it in “In the menu bar” to unhide it");
  // y 20 falls in the hidden row, where icon 1 is the only entry. x 30 is past its centre at 22,
  // hence its right side and the caption about hiding.
  EXPECT_EQ(event(E::dragged, {30, 20}), true);
  EXPECT_EQ(rig.bar->drag()->drop, (NimbarMenuBarDrop{1, S::right}));
  EXPECT_EQ(nimbarMenuBarCaption(*rig.bar, std::nullopt),
            "Hiding it frees room; the nearest hidden icon may move into the menu bar");
}

TEST_F(Drag, ReleasedInTheDeadZoneMovesNothing) {
  ASSERT_EQ(event(E::down, {20, 70}), true);
  event(E::dragged, {23, 70});
  // The release is consumed although nothing moves; otherwise it would reach the icon without its
  // press.
  EXPECT_EQ(event(E::up, {23, 70}), true);
  EXPECT_FALSE(rig.bar->busy());
  // Not even a cursor warp is recorded, so the move procedure was never entered.
  EXPECT_TRUE(rig.desk->events.empty());
}

TEST_F(Drag, AReleaseBesideAnIconMovesItInTheBar) {
  ASSERT_EQ(event(E::down, {20, 70}), true);
  // x 88 is past the last centre, 78, so no icon remains whose left side could name the place and
  // the last one's right side is used.
  event(E::dragged, {88, 70});
  ASSERT_EQ(rig.bar->drag()->drop, (NimbarMenuBarDrop{4, S::right}));
  EXPECT_EQ(event(E::up, {88, 70}), true);
  EXPECT_EQ(rig.desk->ids(), (std::vector<uint32_t>{1, 3, 4, 2}));
  EXPECT_FALSE(rig.bar->moving());
  EXPECT_EQ(rig.bar->notice(), std::nullopt) << "placed, nothing pushed or revealed";
}

TEST(MenuBarDrag, NoNewDragOrMoveWhileAMoveRuns) {
  setNimbarEnglish(true);
  // The third argument queues the move's work in heldMoves instead of running it, which keeps the
  // bar in its moving state until the test calls that work.
  test::MenuBarRig rig{true, true, true};
  rig.items->watcher = std::vector<std::string>{"a", "b", "c"};
  rig.bar->start();
  rig.bar->iconFrames = {{1, {10, 60, 24, 24}}, {2, {38, 60, 24, 24}}, {3, {66, 60, 24, 24}}};
  rig.desk->order = {{1, 20}, {2, 20}, {3, 20}};
  rig.bar->move(1, {3, S::right});
  EXPECT_EQ(rig.bar->moving(), 1u);
  EXPECT_TRUE(rig.bar->busy());
  // Icon 2 is hovered, but a running move takes precedence over its name.
  EXPECT_EQ(nimbarMenuBarCaption(*rig.bar, 2u), "Moving in the menu bar…");
  rig.bar->move(2, {3, S::right});
  EXPECT_EQ(rig.heldMoves.size(), 1u) << "a second move is ignored";
  EXPECT_EQ(nimbarMenuBarDragEvent(*rig.bar, E::down, {45, 70}, true, true), std::nullopt) << "no drag while moving";
  // Calls made by start are cleared, so what is recorded from here on can only come from the scan
  // below or from the move's end.
  rig.items->calls.clear();
  rig.bar->scan();
  EXPECT_TRUE(rig.items->calls.empty()) << "no scan while moving";
  // toMain also runs at once in the rig, so this one call carries out the move, clears the moving
  // state and starts the follow-up scan.
  rig.heldMoves.front()();
  EXPECT_FALSE(rig.bar->moving());
  EXPECT_EQ(rig.desk->ids(), (std::vector<uint32_t>{2, 3, 1}));
  EXPECT_EQ(rig.items->calls.front(), "registered") << "the move's end scans again";
}

// Through the model: the running app never shows tab 6 (the fixed tab
// order), and where icons cannot move no press starts a drag.
TEST(MenuBarDrag, TheModelAsksTheDragFirst) {
  setNimbarEnglish(true);
  // Both kinds of desk must give the same results here: the tab refuses the press, and a drag
  // already recorded is served without asking whether icons can move.
  for (bool moves : {true, false}) {
    test::ModelHost host;
    test::MenuBarRig rig{true, true};
    rig.desk->moves = moves;
    NimbarModelHooks hooks;
    hooks.menuBar = [&] { return rig.bar.get(); };
    auto& model = host.make(std::move(hooks));
    model.open = true;
    rig.items->watcher = std::vector<std::string>{"a"};
    rig.bar->start();
    rig.bar->iconFrames = {{1, {10, 60, 24, 24}}};
    EXPECT_EQ(model.menuBarDragEvent(NimbarModel::PointerEvent::LeftDown, {20, 70}, true), std::nullopt)
        << "tab " << *model.tab << " is shown, not the menu bar";
    // The drag is set directly because a press cannot start one while another tab is shown.
    rig.bar->setDrag(NimbarMenuBarDrag{1, {20, 70}, {}, std::nullopt});
    EXPECT_TRUE(model.commandDragEvent(NimbarModel::PointerEvent::LeftDragged, {40, 70}, false))
        << "a drag under way takes its events whatever the tab";
    EXPECT_TRUE(model.commandDragEvent(NimbarModel::PointerEvent::LeftUp, {40, 70}, false));
    EXPECT_FALSE(rig.bar->drag());
  }
  // This rig has items but no desk, so nothing can move an icon and the caption leaves out the
  // Ctrl-drag hint.
  test::MenuBarRig still;
  still.items->watcher = std::vector<std::string>{"a"};
  still.bar->start();
  still.bar->iconFrames = {{1, {10, 60, 24, 24}}};
  EXPECT_EQ(nimbarMenuBarDragEvent(*still.bar, E::down, {20, 70}, true, true), std::nullopt)
      << "the Ctrl-press reaches the icon as a click";
  EXPECT_EQ(nimbarMenuBarCaption(*still.bar, std::nullopt), "Click to open its menu");
}

// The move procedure on a simulated bar.
struct Move : ::testing::Test {
  test::SimulatedDesk desk;
  void SetUp() override {
    setNimbarEnglish(true);
    // With one icon hidden, the shown ones start at x 100: icon 2 spans 100 to 130, 3 to 170, 4 to
    // 220 and 5 to 240.
    desk.order = {{1, 20}, {2, 30}, {3, 40}, {4, 50}, {5, 20}};
    desk.hiddenCount = 1;
  }
  // Runs the move procedure directly, without a manager. hiddenShift is the starting correction
  // for hidden targets, and icon 3 has an empty name on purpose.
  NimbarMenuBarMoveOutcome move(uint32_t item, NimbarMenuBarDrop drop, double hiddenShift = 0) {
    return nimbarMenuBarMoveItem(desk, {item, drop, hiddenShift, {{1, "One"}, {2, "Two"}, {3, ""}, {4, "Four"}, {5, "Five"}}});
  }
};

TEST_F(Move, AnItemAlreadyInPlaceIsNotTouched) {
  const auto o = move(3, {2, S::right});
  EXPECT_TRUE(o.placed);
  EXPECT_EQ(o.gestures, 0);
  // The cursor is put back even when no gesture was needed.
  EXPECT_EQ(desk.events, (std::vector<std::string>{"warp"}));
  EXPECT_EQ(nimbarMenuBarMoveNotice(o), std::nullopt);
}

TEST_F(Move, PlacedAtOnceWhenTheDesktopDropsWhereReleased) {
  const auto o = move(2, {4, S::right});
  EXPECT_TRUE(o.placed);
  EXPECT_EQ(o.gestures, 1);
  // With icon 2 lifted, the centres of 3, 4 and 5 are at 120, 165 and 200, so a release between
  // 165 and 200 lands right of 4.
  EXPECT_EQ(desk.ids(), (std::vector<uint32_t>{1, 3, 4, 2, 5}));
  EXPECT_EQ(desk.events.front(), "press 2");
  EXPECT_EQ(desk.events.back(), "warp") << "the cursor goes back once, at the end";
  EXPECT_GE(desk.slept, 0.1) << "the settle waits at least 100 ms";
}

TEST_F(Move, CorrectsTheReleasePointUntilPlaced) {
  desk.bias = 45;  // the desktop places it as if released 45 further left
  // The place left of icon 5 needs an effective x above 165 and up to 200. With the bias of 45 the
  // real release has to be between 210 and 245, which the first try misses.
  const auto o = move(2, {5, S::left});
  EXPECT_TRUE(o.placed);
  EXPECT_GT(o.gestures, 1);
  EXPECT_LE(o.gestures, 4);
  EXPECT_EQ(desk.ids(), (std::vector<uint32_t>{1, 3, 4, 2, 5}));
}

TEST_F(Move, GivesUpAfterFourTries) {
  // Landing right of icon 5, centred at 200, would take a release beyond x 1200, while the screen
  // is only 1000 wide, so no correction can succeed.
  desk.bias = 1000;
  const auto o = move(2, {5, S::right});
  EXPECT_FALSE(o.placed);
  EXPECT_EQ(o.gestures, 4);
  EXPECT_EQ(nimbarMenuBarMoveNotice(o), "The desktop didn't place it there; try another spot");
  // The notice is worded when it is asked for, so one outcome can be read in both languages. SetUp
  // restores English before each test of this fixture.
  setNimbarEnglish(false);
  EXPECT_EQ(nimbarMenuBarMoveNotice(o), "系统没让它放在那里，换个位置试试");
}

TEST_F(Move, NoEventsMeansNotPlaced) {
  desk.posts = false;
  const auto o = move(2, {4, S::right});
  EXPECT_FALSE(o.placed);
  // The attempt is counted although no press reached the desk, and it is not repeated.
  EXPECT_EQ(o.gestures, 1);
  EXPECT_EQ(desk.events, (std::vector<std::string>{"warp"}));
}

TEST(MenuBarMove, Notices) {
  setNimbarEnglish(true);
  NimbarMenuBarMoveOutcome o;
  o.placed = true;
  o.itemHidden = o.targetShown = true;
  EXPECT_EQ(nimbarMenuBarMoveNotice(o), "Not enough room in the menu bar; it is still hidden");
  o.itemHidden = false;
  // The English text counts all three icons, while the Chinese one names those with a title and
  // falls back to a general phrase when none has one.
  o.pushed = {"Mail", "", ""};
  EXPECT_EQ(nimbarMenuBarMoveNotice(o), "Not enough room; 3 icon(s) moved to Hidden");
  setNimbarEnglish(false);
  EXPECT_EQ(nimbarMenuBarMoveNotice(o), "菜单栏放不下，「Mail」被挤到了被挡住的里");
  o.pushed = {"", ""};
  EXPECT_EQ(nimbarMenuBarMoveNotice(o), "菜单栏放不下，有图标被挤到了被挡住的里");
  o.pushed.clear();
  o.revealed = {"A", "B"};
  EXPECT_EQ(nimbarMenuBarMoveNotice(o), "它腾出了位置，「A」、「B」从被挡住的里露了出来");
  setNimbarEnglish(true);
  EXPECT_EQ(nimbarMenuBarMoveNotice(o), "It freed up room; 2 hidden icon(s) moved into the menu bar");
}

TEST(MenuBarMove, OntoAHiddenTargetTheOffsetIsLearnt) {
  setNimbarEnglish(true);
  test::MenuBarRig rig{true, true};
  auto& desk = *rig.desk;
  desk.order = {{1, 20}, {2, 20}, {3, 20}, {4, 20}};
  desk.hiddenCount = 2;
  // Beside a hidden target, a release counts as 30 further left. Going left of icon 2 needs an
  // effective x between -290 and -270, so the real release must be between -260 and -240, beyond
  // icon 2's own frame.
  desk.hiddenBias = 30;
  rig.items->watcher = std::vector<std::string>{"a", "b", "c", "d"};
  rig.bar->start();
  rig.bar->move(4, {2, S::left});
  EXPECT_EQ(desk.ids(), (std::vector<uint32_t>{1, 4, 2, 3}));
  // Each gesture logs one press, so counting presses counts tries. More than one shows that the
  // offset had to be found.
  const auto firstTry = std::count_if(desk.events.begin(), desk.events.end(), [](auto& e) { return e.rfind("press", 0) == 0; });
  EXPECT_GT(firstTry, 1);
  // The next move onto a hidden target starts from the learnt offset.
  desk.events.clear();
  // The same manager is used again, because the offset learnt by the first move has to carry over
  // to this one.
  rig.bar->move(3, {1, S::left});
  EXPECT_EQ(desk.ids().front(), 3u);
  EXPECT_EQ(std::count_if(desk.events.begin(), desk.events.end(), [](auto& e) { return e.rfind("press", 0) == 0; }), 1);
}

}  // namespace
}  // namespace nimbar
