// The menu-bar panel's measures, colours and caption.
#include "core/language.h"
#include "menubar/menubar_panel_rules.h"
#include "menubar_fakes.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

// Only the size matters to the width rule, so the frame sits at the origin.
NimbarMenuBarItem sized(double w, double h) {
  NimbarMenuBarItem item;
  item.frame = QRectF(0, 0, w, h);
  return item;
}

TEST(MenuBarPanelRules, IconWidth) {
  // The width is scaled to a height of 24: 10 by 2 becomes 10 * 24 / 2 = 120, then is cut to the
  // limit if there is one. Results below 24 are raised to 24, as for 10 by 20, which would give
  // 12, and a height of zero also gives 24 instead of dividing by it.
  struct Case {
    double w, h;
    std::optional<double> limit;
    double expected;
  } cases[] = {{30, 0, 200, 24}, {10, 2, 200, 120}, {10, 2, 100, 100}, {10, 20, 200, 24},
               {22, 22, 200, 24}, {48, 24, 200, 48}, {1000, 24, 188, 188}, {1000, 24, std::nullopt, 1000}};
  for (const auto& c : cases)
    EXPECT_EQ(nimbarMenuBarIconWidth(sized(c.w, c.h), c.limit), c.expected) << c.w << "x" << c.h;
}

// When the two flags agree the strip is opaque. When they differ it is a faint tint, white at
// alpha 15 or black at alpha 13 out of 255.
TEST(MenuBarPanelRules, StripColours) {
  EXPECT_EQ(nimbarMenuBarStripColor(true, true), QColor(0x1C, 0x1C, 0x1E));
  EXPECT_EQ(nimbarMenuBarStripColor(true, false), QColor(255, 255, 255, 15));
  EXPECT_EQ(nimbarMenuBarStripColor(false, false), QColor(0xE8, 0xE8, 0xED));
  EXPECT_EQ(nimbarMenuBarStripColor(false, true), QColor(0, 0, 0, 13));
}

StatusItemProperties titled(const std::string& title, bool passive = false) {
  StatusItemProperties p;
  p.title = title;
  p.status = passive ? "Passive" : "Active";
  return p;
}

TEST(MenuBarPanelRules, Height) {
  setNimbarEnglish(true);
  test::MenuBarRig rig;
  auto& bar = *rig.bar;
  auto& items = *rig.items;
  const double row = 200;
  // A strip with one row takes 59, which is 35 plus an icon row of 24; the 10 and the 16 are added
  // below it.
  EXPECT_EQ(nimbarMenuBarContentHeight(bar, row), 59 + 10 + 16) << "before the first scan: one hidden row";
  bar.scan();
  EXPECT_EQ(nimbarMenuBarContentHeight(bar, row), 38 + 10 + 16) << "no service: its line in place of the strips";
  items.watcher = std::vector<std::string>{"a", "b"};
  items.answers = {{"a", titled("A", true)}, {"b", titled("B")}};
  bar.scan();
  // Two strips of one row each: 59 + 10 + 59 + 10 + 16 = 154.
  EXPECT_EQ(nimbarMenuBarContentHeight(bar, row), 154) << "one hidden row, one visible row";
  items.answers["b"].status = "Passive";
  items.change("b");
  bar.scan();
  EXPECT_EQ(nimbarMenuBarContentHeight(bar, row), 59 + 10 + 16) << "no visible icon: no visible strip";
  // Eight icons that never answered (so visible) of 24 in 200 wrap into
  // two rows of seven and one; nothing hidden still counts one row.
  items.watcher = std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"};
  bar.scan();
  // The second strip has two rows with 4 between them, so it takes 35 + 24 + 4 + 24 = 87, and the
  // total is 182.
  EXPECT_EQ(nimbarMenuBarContentHeight(bar, row), 59 + 10 + (24 * 2 + 4 + 35) + 10 + 16);

  test::MenuBarRig locked;
  // No item source is set, so after the scan this manager shows the 38-high line in place of the
  // strips, with the permission rows on top: 76 + 38 + 10 + 16 = 140.
  NimbarMenuBarOptions options;
  options.accessibility = [] { return false; };
  options.screenRecording = [] { return false; };
  NimbarMenuBar without(std::move(options));
  without.scan();
  EXPECT_EQ(nimbarMenuBarContentHeight(without, row), 76 + 38 + 10 + 16) << "both permissions missing add 76";
  EXPECT_EQ(nimbarMenuBarCaption(without, std::nullopt), "After allowing Accessibility, click an icon to open its menu");
}

TEST(MenuBarPanelRules, Caption) {
  setNimbarEnglish(true);
  test::MenuBarRig rig;
  rig.items->watcher = std::vector<std::string>{"a", "b"};
  // Only "a" answers, so icon 2 exists without a title and gets the general wording, unlike id 9,
  // which matches no item at all.
  rig.items->answers = {{"a", titled("Mail")}};
  rig.bar->scan();
  EXPECT_EQ(nimbarMenuBarCaption(*rig.bar, std::nullopt), "Click to open its menu");
  EXPECT_EQ(nimbarMenuBarCaption(*rig.bar, 1u), "Mail");
  EXPECT_EQ(nimbarMenuBarCaption(*rig.bar, 2u), "This icon") << "no name";
  EXPECT_EQ(nimbarMenuBarCaption(*rig.bar, 9u), "Click to open its menu") << "not an item";
  // A drag without a drop candidate is enough to replace the hovered name with the release hint.
  rig.bar->setDrag(NimbarMenuBarDrag{1, {}, {}, std::nullopt});
  EXPECT_EQ(nimbarMenuBarCaption(*rig.bar, 1u), "Release to place it here; drop it in “In the menu bar” to unhide it")
      << "the drag over the hovered name";
  setNimbarEnglish(false);
  EXPECT_EQ(nimbarMenuBarCaption(*rig.bar, 1u), "松开放到这里；拖到「菜单栏里」就不再被挡住");
  rig.bar->setDrag(std::nullopt);
  EXPECT_EQ(nimbarMenuBarCaption(*rig.bar, std::nullopt), "点一下打开它的菜单");
  // This rig has a desk that moves icons, which alone adds the Ctrl-drag hint; no scan is needed
  // for it.
  test::MenuBarRig moving{true, true};
  EXPECT_EQ(nimbarMenuBarCaption(*moving.bar, std::nullopt), "点一下打开它的菜单，按住 Ctrl 拖动调整位置");
  setNimbarEnglish(true);
  EXPECT_EQ(nimbarMenuBarCaption(*moving.bar, std::nullopt), "Click to open its menu; Ctrl-drag to rearrange");
}

}  // namespace
}  // namespace nimbar
