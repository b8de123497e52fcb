/*
 * Opens a real menu that holds the row of pause durations and checks its layout, picking and hover
 * by sending pointer events to the menu's window. The fixture finds the row's view inside the
 * menu, and its helpers turn positions in the row into menu positions, so the tests can aim at the
 * rectangles that pillRects() reports. Picks are collected by the row's callback, which also notes
 * whether the menu was still open at that moment. A separate test puts the row in a submenu to
 * check that a pick closes the whole chain.
 */
#include "controls_support.h"
#include "panel/controls/menu_item.h"
#include "panel/controls/pause_menu_row.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace nimbar {
namespace {

// A context menu wider than the row, holding the row, shown on screen.
class PauseMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    test::useEnglish(true);
    menu.addAction(new NimbarMenuItem("Settings", [] {}, &menu));
    menu.setMinimumWidth(560);
    menu.addAction(new NimbarPauseMenuRow(
        [this](int minutes) {
          picks.push_back(minutes);
          openAtPick = menu.isVisible();
        },
        &menu));
    menu.popup(QPoint(40, 40));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    view = menu.findChild<NimbarPauseRowView*>();
    ASSERT_NE(view, nullptr);
    move(QPointF(2, 2));  // the pointer starts on the row, off every pill
  }

  // The menu is the window that receives the events, so points in the row have to be mapped to it
  // and rounded to whole pixels.
  QPoint inMenu(QPointF at) const { return view->mapTo(&menu, at.toPoint()); }
  QRectF pill(int minutes) const {
    for (const auto& [m, rect] : view->pillRects()) {
      if (m == minutes) return rect;
    }
    // A duration without a pill gives an empty rectangle with its centre at (0, 0), so a click
    // aimed there misses the pills and the test's own checks have to notice.
    return {};
  }
  void click(QPointF at) {
    move(at);  // as a hand would: the pointer comes first
    QTest::mouseClick(menu.windowHandle(), Qt::LeftButton, {}, inMenu(at));
  }
  void move(QPointF at) { QTest::mouseMove(menu.windowHandle(), inMenu(at)); }

  QMenu menu;
  NimbarPauseRowView* view = nullptr;
  std::vector<int> picks;
  // Starts as true, so a pick that never comes cannot pass for one made after the menu closed.
  bool openAtPick = true;
};

TEST_F(PauseMenu, PillsStayRightAlignedInAWiderMenu) {
  EXPECT_GT(view->width(), view->sizeHint().width());
  EXPECT_EQ(view->height(), 30);
  const auto rects = view->pillRects();
  ASSERT_EQ(rects.size(), 4u);
  EXPECT_DOUBLE_EQ(rects.back().second.right(), view->width() - 16.0);
  for (size_t i = 0; i < rects.size(); ++i) {
    EXPECT_EQ(rects[i].first, NimbarPauseMenuRow::durations[i]);
    // 4 above, 22 for the pill and 4 below make up the row's height of 30.
    EXPECT_DOUBLE_EQ(rects[i].second.top(), 4);
    EXPECT_DOUBLE_EQ(rects[i].second.height(), 22);
    if (i > 0) {
      EXPECT_DOUBLE_EQ(rects[i].second.left() - rects[i - 1].second.right(), 4);
    }
  }
  // Each pill is a button of its own, named by its label, where it is drawn.
  const auto pills = view->findChildren<QAbstractButton*>();
  ASSERT_EQ(pills.size(), 4);
  for (size_t i = 0; i < rects.size(); ++i) {
    EXPECT_EQ(pills[int(i)]->text(), NimbarPauseMenuRow::label(rects[i].first));
    // Pill edges may fall between pixels. toAlignedRect() rounds outwards, so a pill from x 100.4
    // to 140.2 gets a button from 100 to 141 that covers all of it.
    EXPECT_EQ(pills[int(i)]->geometry(), rects[i].second.toAlignedRect());
  }
}

TEST_F(PauseMenu, AtItsOwnWidthTheTitleKeepsTwentyPointsBeforeThePills) {
  // The fixture's menu has stretched the row, and the pills move with its right edge, so the gap
  // after the title is exact only at the hinted width.
  view->resize(view->sizeHint());
  // 16 is the left margin, and the title's width is rounded up: a title 70.3 wide ends at 16 + 71
  // = 87, which puts the first pill at 107.
  const double titleEnd =
      16 + std::ceil(QFontMetricsF(view->font()).horizontalAdvance("Pause auto pop-ups"));
  EXPECT_DOUBLE_EQ(view->pillRects().front().second.left(), titleEnd + 20);
}

TEST_F(PauseMenu, AReleaseOffThePillsLeavesTheMenuOpen) {
  const QPointF title(20, 15);
  // Neighbouring pills are 4 apart, so 2 past the right edge is the middle of the gap. The last
  // point, at y 1, lies outside the pills' 4 to 26.
  const QPointF gapAfter5(pill(5).right() + 2, 15);
  const QPointF gapAfter30(pill(30).right() + 2, 15);
  const QPointF belowPill(pill(10).center().x(), 1);
  for (QPointF at : {title, gapAfter5, gapAfter30, belowPill}) {
    click(at);
    EXPECT_TRUE(menu.isVisible()) << at.x() << "," << at.y();
  }
  EXPECT_TRUE(picks.empty());
}

TEST_F(PauseMenu, AReleaseOnAPillClosesTheMenuThenPicks) {
  click(pill(30).center());
  EXPECT_EQ(picks, std::vector<int>{30});
  // The flag was taken inside the callback, so false means that the menu had closed before the
  // pick was reported. The visibility check after it could not tell the two orders apart.
  EXPECT_FALSE(openAtPick);
  EXPECT_FALSE(menu.isVisible());
}

TEST_F(PauseMenu, PressingAPillButtonPicksToo) {
  // click() works the button directly, without any pointer event, so this pick does not depend on
  // where the pointer is.
  view->findChild<QAbstractButton*>("nimbar-pause-60")->click();
  EXPECT_EQ(picks, std::vector<int>{60});
  EXPECT_FALSE(menu.isVisible());
}

TEST_F(PauseMenu, RedrawsOnlyWhenThePillUnderThePointerChanges) {
  // The fixture has already moved the pointer onto the row, so redraws are counted from here and
  // not from zero.
  const int start = view->hoverRedraws();
  move(pill(5).center());
  move(pill(5).center() + QPointF(3, 2));
  EXPECT_EQ(view->hovered(), 5);
  // Two moves inside one pill cost one redraw: the first changes the hovered pill, the second
  // leaves it as it is.
  EXPECT_EQ(view->hoverRedraws(), start + 1);
  move(pill(10).center());
  move(pill(10).center() - QPointF(4, 1));
  EXPECT_EQ(view->hovered(), 10);
  EXPECT_EQ(view->hoverRedraws(), start + 2);
  test::saveRender("pause_menu_row", menu.grab().toImage());
  move(QPointF(20, 15));
  move(QPointF(30, 15));
  EXPECT_EQ(view->hovered(), std::nullopt);
  // Leaving the last pill for the title is the third change; moving on along the title adds none.
  EXPECT_EQ(view->hoverRedraws(), start + 3);
}

TEST(PauseMenuChain, APickClosesEveryMenuThatLeadsToTheRow) {
  test::useEnglish(false);
  QMenu top;
  top.addAction(new NimbarMenuItem("Other", [] {}, &top));
  QMenu* sub = top.addMenu("Agents");
  std::vector<int> picks;
  sub->addAction(new NimbarPauseMenuRow([&](int minutes) { picks.push_back(minutes); }, sub));
  top.popup(QPoint(40, 40));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
  // The submenu is opened from its parent and not with popup(), so that `top` counts as the menu
  // that led to it and belongs to the chain the pick has to close.
  top.setActiveAction(sub->menuAction());
  QTest::keyClick(&top, Qt::Key_Right);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sub));
  auto* view = sub->findChild<NimbarPauseRowView*>();
  ASSERT_NE(view, nullptr);
  test::saveRender("pause_menu_row_zh", sub->grab().toImage());
  // The first rectangle belongs to the 5 minute pill, hence the pick expected below. It is given
  // in the view's coordinates and mapped to the submenu, whose window gets the click.
  const QPoint at = view->mapTo(sub, view->pillRects()[0].second.center().toPoint());
  QTest::mouseClick(sub->windowHandle(), Qt::LeftButton, {}, at);
  EXPECT_EQ(picks, std::vector<int>{5});
  EXPECT_FALSE(sub->isVisible());
  EXPECT_FALSE(top.isVisible());
}

}  // namespace
}  // namespace nimbar
