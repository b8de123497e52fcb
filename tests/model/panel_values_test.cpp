/*
 * Checks values that the panel and the compact bar work out from model state: tab layouts after a
 * drop, extras, volume, the collapsed glyph and the size of saved sessions. The drop tests climb
 * in three stages: nimbarLayoutAfterDrop() on bare values, dropTab() with icon frames and stored
 * preferences, and commandDragEvent() with a whole press, drag and release. Frames must be set
 * before a drop can move anything.
 */
#include "model_host.h"

#include "agents/hub/agent_store.h"
#include "agents/hub/envelope.h"
#include "model/compact_layout.h"
#include "model/tab_drop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace nimbar;
using nimbar::test::ModelHost;
using Tabs = std::vector<int>;

namespace {

// The "count" extra is there so the drop cases can check that a drop carries the extras over
// unchanged.
NimbarLayout layoutOf(Tabs left, Tabs right) { return NimbarLayout{std::move(left), std::move(right), {"count"}, {}}; }

}  // namespace

TEST(TabDrop, LayoutAfterDrop) {
  struct Case {
    const char* name;
    NimbarLayout layout;
    int tab;
    double x;
    std::map<int, double> mids;
    bool removed;
    Tabs visible;
    std::optional<std::pair<Tabs, Tabs>> expected;
  };
  const Tabs movable = {5, 8};
  const Tabs all = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  // The notch's middle is 50 in each case: a smaller x drops on the left, 50 itself on the right.
  // In the second row x 130 is past tab 8's middle at 120, so the order becomes 8, 5. A side with
  // three visible tabs refuses another, but in the fifth row 0 and 2 are hidden, so they go and 8
  // lands ahead of 5, whose middle is 30. An icon without a known middle stays ahead of the
  // dropped one.
  const std::vector<Case> cases = {
      {"git onto a full left side is refused", layoutOf({0, 1, 2}, {8}), 8, 10, {}, false, all, std::nullopt},
      {"same side, between two icons", layoutOf({}, {5, 8}), 5, 130, {{5, 100}, {8, 120}}, false, movable,
       std::pair(Tabs{}, Tabs{8, 5})},
      {"to the other side", layoutOf({}, {5, 8}), 5, 10, {{5, 100}, {8, 120}}, false, movable,
       std::pair(Tabs{5}, Tabs{8})},
      {"dragged off the bar", layoutOf({5}, {8}), 5, 10, {}, true, movable, std::pair(Tabs{}, Tabs{8})},
      {"a hidden entry of a full side gives way", layoutOf({0, 2, 5}, {8}), 8, 10, {{5, 30}}, false, movable,
       std::pair(Tabs{8, 5}, Tabs{})},
      {"a tab listed twice stays once", layoutOf({8, 8}, {5}), 8, 10, {}, false, movable, std::pair(Tabs{8}, Tabs{5})},
      {"the notch's middle goes right", layoutOf({}, {}), 5, 50, {}, false, movable, std::pair(Tabs{}, Tabs{5})},
      {"other tabs of the side stay ahead", layoutOf({}, {0}), 5, 51, {}, false, all, std::pair(Tabs{}, Tabs{0, 5})},
  };
  for (const auto& c : cases) {
    auto out = nimbarLayoutAfterDrop(c.layout, c.tab, c.x, 50, c.mids, c.removed, c.visible);
    ASSERT_EQ(out.has_value(), c.expected.has_value()) << c.name;
    if (!out) continue;
    EXPECT_EQ(out->left, c.expected->first) << c.name;
    EXPECT_EQ(out->right, c.expected->second) << c.name;
    EXPECT_EQ(out->extras, c.layout.extras) << c.name;
  }
}

TEST(TabDrop, DropStoresTheLayoutOrBeeps) {
  ModelHost host;
  int beeps = 0, resized = 0;
  NimbarModelHooks hooks;
  hooks.alertSound = [&] { ++beeps; };
  auto& model = host.make(std::move(hooks));
  // Has to follow make(), which installs the host's own counter; from here host.sizeChanges no
  // longer counts.
  model.sizeChanged = [&] { ++resized; };
  NimbarPreferences pref = *model.pref;
  pref.showGit = pref.showCoffee = pref.showAgents = true;
  pref.layoutCompactLeft = "";
  pref.layoutCompactRight = "coffee,git";
  model.pref = pref;

  // No notch reported for the row: nothing happens.
  EXPECT_TRUE(model.dropTab(8, QPointF(10, 10), true));
  EXPECT_EQ(model.pref->layoutCompactRight, "coffee,git");

  // The "c-" frames belong to the compact row and the "e-" frames to the header. This notch runs
  // from x 100 to 150, so its middle is 125 and a drop at x 20 goes to the left side.
  model.iconFrames = {{"c-notch", QRectF(100, 0, 50, 30)}, {"c-5", QRectF(160, 8, 14, 14)},
                      {"c-8", QRectF(190, 8, 14, 14)}};
  EXPECT_TRUE(model.dropTab(8, QPointF(20, 15), true));
  EXPECT_EQ(model.pref->layoutCompactLeft, "git");
  EXPECT_EQ(model.pref->layoutCompactRight, "coffee");
  EXPECT_EQ(resized, 1);

  // 25 points below the notch takes it off the bar; the header never does.
  EXPECT_TRUE(model.dropTab(5, QPointF(20, 30 + 25), true));
  EXPECT_EQ(model.pref->layoutCompactRight, "");
  model.iconFrames["e-notch"] = QRectF(100, 0, 50, 32);
  // Tab 5 was taken off the bar just before; x 200 lies right of the middle at 125, so it returns
  // on the right.
  EXPECT_TRUE(model.dropTab(5, QPointF(200, 30 + 25), false));
  EXPECT_EQ(model.pref->layoutCompactRight, "coffee");

  // Only keep awake, Git and the agents can show in this version, so a
  // side full of other stored tabs gives way rather than refusing.
  pref = *model.pref;
  pref.layoutCompactLeft = "map,focus,journal";
  model.pref = pref;
  EXPECT_TRUE(model.dropTab(8, QPointF(20, 15), true));
  EXPECT_EQ(model.pref->layoutCompactLeft, "git");
  EXPECT_EQ(beeps, 0);
}

TEST(PanelValues, CompactExtrasShowTheCupWhileKeptAwake) {
  const NimbarLayout placed{{}, {}, {"count", "awake"}, {}}, unplaced{{}, {}, {"count"}, {}};
  using Extras = std::vector<std::string>;
  // The second argument tells whether the machine is kept awake, and without it there is no cup.
  // The third is false for the simple bar, which shows the cup even when the layout lacks "awake";
  // otherwise the layout must list it.
  EXPECT_EQ(nimbarCompactExtras(placed, false, false), Extras{});
  EXPECT_EQ(nimbarCompactExtras(placed, false, true), Extras{});
  EXPECT_EQ(nimbarCompactExtras(unplaced, true, false), Extras{"awake"});  // simple: always the cup
  EXPECT_EQ(nimbarCompactExtras(unplaced, true, true), Extras{});
  EXPECT_EQ(nimbarCompactExtras(placed, true, true), Extras{"awake"});
}

TEST(SoundVolume, StoresRoundedClampedValues) {
  ModelHost host;
  auto& model = host.make();
  struct Case {
    double value;
    double volume;
    bool sound;
  };
  // Sound follows the stored volume, not the raw value: 0.4 is above zero but rounds to 0 and so
  // turns sound off. 42.5 rounds up to 43, and 250 is capped at 100.
  for (const Case& c : std::vector<Case>{{42.5, 43, true}, {0.4, 0, false}, {-5, 0, false}, {250, 100, true}}) {
    model.setSoundVolume(c.value);
    EXPECT_EQ(model.pref->volume, c.volume) << c.value;
    EXPECT_EQ(model.pref->sound, c.sound) << c.value;
  }
  model.setSoundVolume(61);
  int saves = 0;
  // Counts writes of the preferences, because a value that is not finite must be turned away
  // before anything is stored, not stored as the old volume again. The signal hands over a C
  // string, so it is wrapped to compare text and not pointers.
  QObject::connect(&model, &NimbarModel::fieldChanged, [&](const char* f) { saves += std::string(f) == "pref"; });
  model.setSoundVolume(std::numeric_limits<double>::quiet_NaN());
  model.setSoundVolume(std::numeric_limits<double>::infinity());
  EXPECT_EQ(saves, 0);
  EXPECT_EQ(model.pref->volume, 61);
}

TEST(PanelValues, CollapsedGlyphFollowsTheTimerPhase) {
  ModelHost host;
  auto& model = host.make();
  EXPECT_EQ(model.collapsedGlyph(), "bot");  // no timer
  model.receive(ModelHost::snapshotJson({{"timer", {{"id", "t"}, {"title", "x"}, {"status", "running"},
                                                    {"mode", "focus"}, {"remainingMs", 60000}, {"durationMs", 120000}}}}));
  ASSERT_TRUE(model.snapshot->timer);
  const std::vector<std::pair<std::string, std::string>> phases = {
      {"rest", "cup"}, {"interrupted", "pause"}, {"focus", "clock"}, {"end", "check"}, {"pick", "bot"}};
  for (const auto& [phase, glyph] : phases) {
    // Set directly, so each glyph is checked against one running timer. "pick" gives the same
    // glyph as having no timer.
    model.phase = phase;
    EXPECT_EQ(model.collapsedGlyph(), glyph) << phase;
  }
  model.remainingMs = 60000;
  ASSERT_TRUE(model.focusLevel());
  // 60000 ms left of the 120000 ms duration gives 0.5.
  EXPECT_DOUBLE_EQ(*model.focusLevel(), 0.5);
}

TEST(TabDrop, CtrlDragOfAMovableIconDropsItWhereReleased) {
  ModelHost host;
  auto& model = host.make();
  model.iconFrames = {{"c-notch", QRectF(100, 0, 50, 30)}, {"c-5", QRectF(160, 8, 14, 14)},
                      {"c-8", QRectF(190, 8, 14, 14)}, {"c-4", QRectF(10, 8, 22, 16)}};
  using E = NimbarModel::PointerEvent;
  EXPECT_FALSE(model.commandDragEvent(E::LeftDown, QPointF(195, 12), false));  // no Ctrl
  EXPECT_FALSE(model.commandDragEvent(E::LeftDown, QPointF(15, 12), true));    // not movable
  // Git's frame starts at x 190, so a slack of 4 reaches down to 186 and 186.5 still catches it.
  EXPECT_TRUE(model.commandDragEvent(E::LeftDown, QPointF(186.5, 12), true));  // within 4 of git
  ASSERT_TRUE(model.tabDrag->has_value());
  EXPECT_EQ((*model.tabDrag)->tab, 8);
  EXPECT_TRUE((*model.tabDrag)->compact);
  EXPECT_TRUE(model.commandDragEvent(E::LeftDragged, QPointF(20, 15), true));
  // The offset counts from the press point, not from the icon's corner: 20 - 186.5 = -166.5 across
  // and 15 - 12 = 3 down.
  EXPECT_EQ((*model.tabDrag)->offset, QSizeF(20 - 186.5, 3));
  EXPECT_TRUE(model.commandDragEvent(E::LeftUp, QPointF(20, 15), true));
  EXPECT_FALSE(model.tabDrag->has_value());
  EXPECT_EQ(model.pref->layoutCompactLeft, "git");
  // The release above ended the drag, so a further one is not consumed even with Ctrl held.
  EXPECT_FALSE(model.commandDragEvent(E::LeftUp, QPointF(20, 15), true));
}

// A runaway envelope (5 MiB of environment text) makes a small session file.
TEST(SessionBounds, HugeEnvelopeLeavesASmallFile) {
  ModelHost host;
  auto& model = host.make();
  // Each 1 << 20 is 1,048,576 characters, so a single field kept whole would exceed the
  // 102,400-byte limit below about ten times over.
  nlohmann::json envelope = {{"source", std::string(1 << 20, 's')}, {"bundle", std::string(1 << 20, 'b')},
                             {"term", std::string(1 << 20, 't')},   {"host", std::string(1 << 20, 'h')},
                             {"dir", "/" + std::string(1 << 20, 'd')},
                             {"payload", {{"session_id", "s1"}, {"hook_event_name", "UserPromptSubmit"},
                                          {"prompt", std::string(1 << 20, 'p')}}}};
  auto prepared = agentPreparedEnvelope(envelope);
  ASSERT_TRUE(prepared);
  model.receiveAgentEvent(*prepared);
  // Without a session to save, the small file would prove nothing.
  ASSERT_EQ(model.agents().size(), 1u);
  const auto file = host.home.path() / "sessions.json";
  saveAgentSessions(model.agents(), file);
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_LT(std::filesystem::file_size(file), 100u * 1024);
}
