/*
 * Sends real keys and clicks to menus and rows on screen, and checks which closures run and which
 * widgets get the events. The menu item tests compare a process-wide count of fired items before
 * and after a dismissal and a click. The right-click test lays a catcher over a row that counts
 * its own events, so a click that gets past the catcher shows up in the row's or the button's
 * count.
 */
#include "controls_support.h"
#include "panel/controls/menu_item.h"
#include "panel/controls/right_click.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

QPoint centre(QMenu& menu, QAction* action) { return menu.actionGeometry(action).center(); }

// popup() returns at once, where exec() would block in a loop of its own, so the test can go on to
// send input.
void open(QMenu& menu) {
  menu.popup(QPoint(40, 40));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
}

TEST(NimbarMenuItem, FiresOnceBeforeItsClosureAndNotWhenTheMenuIsDismissed) {
  QMenu menu;
  int seen = -1;
  auto* item = new NimbarMenuItem("Rename", [&] { seen = NimbarMenuItem::fired(); }, &menu);
  auto* other = new NimbarMenuItem("Remove", [] {}, &menu);
  menu.addAction(item);
  menu.addAction(other);
  // The count is static and other tests in the process may have raised it, so only the difference
  // from this value means anything.
  const int before = NimbarMenuItem::fired();

  open(menu);
  QTest::keyClick(&menu, Qt::Key_Escape);
  EXPECT_FALSE(menu.isVisible());
  EXPECT_EQ(NimbarMenuItem::fired(), before);
  EXPECT_EQ(seen, -1);

  open(menu);
  QTest::mouseClick(menu.windowHandle(), Qt::LeftButton, {}, centre(menu, item));
  EXPECT_FALSE(menu.isVisible());
  EXPECT_EQ(seen, before + 1);  // the closure already saw the new count
  EXPECT_EQ(NimbarMenuItem::fired(), before + 1);
}

TEST(NimbarMenuItem, ShowsAnAmpersandInItsTitleAsItIs) {
  QMenu menu;
  // In the text of a QAction a single ampersand marks a shortcut letter and is not shown, so the
  // title has to be escaped on its way in for the name to read back whole.
  menu.addAction(new NimbarMenuItem("Tom & Jerry", [] {}, &menu));
  auto* face = QAccessible::queryAccessibleInterface(&menu);
  ASSERT_NE(face, nullptr);
  ASSERT_EQ(face->childCount(), 1);
  EXPECT_EQ(face->child(0)->text(QAccessible::Name), "Tom & Jerry");
}

// A row that records what reaches it.
class RecordingRow : public QWidget {
 public:
  int presses = 0;
  int contextMenus = 0;

 protected:
  // Counts presses that reach the row itself. The push button accepts a left press on it, so that
  // one does not arrive here.
  void mousePressEvent(QMouseEvent*) override { ++presses; }
  void contextMenuEvent(QContextMenuEvent*) override { ++contextMenus; }
};

TEST(NimbarRightClick, TakesRightClicksAndLetsEveryOtherClickThrough) {
  RecordingRow row;
  row.setGeometry(60, 60, 240, 40);
  auto* button = new QPushButton("Open", &row);
  button->setGeometry(10, 5, 80, 30);
  QSignalSpy clicked(button, &QPushButton::clicked);
  std::vector<Qt::MouseButton> caught;
  auto* catcher = NimbarRightClick::attach(
      &row, [&](QMouseEvent* event) { caught.push_back(event->button()); }, "nimbar-agent-row");
  row.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
  QWindow* window = row.windowHandle();
  const QPoint onButton = button->geometry().center();
  // The button covers x 10 to 89 of the row, so x 180 hits the row alone.
  const QPoint onRow(180, 20);

  QTest::mouseClick(window, Qt::LeftButton, {}, onButton);
  QTest::mouseClick(window, Qt::LeftButton, {}, onRow);
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(row.presses, 1);
  EXPECT_TRUE(caught.empty());

  QTest::mouseClick(window, Qt::RightButton, {}, onRow);
  QTest::mouseClick(window, Qt::RightButton, {}, onButton);
  EXPECT_EQ(caught, (std::vector<Qt::MouseButton>{Qt::RightButton, Qt::RightButton}));
  EXPECT_EQ(row.presses, 1);       // nothing underneath saw the right clicks
  EXPECT_EQ(row.contextMenus, 0);  // nor a context menu
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(catcher->objectName(), "nimbar-agent-row");

  // Attaching again replaces the action of the same catcher.
  int replaced = 0;
  // No name is passed this time, and the catcher's object name becomes empty again. The old
  // closure is dropped as well: `caught` stays at 2 while `replaced` goes to 1.
  EXPECT_EQ(NimbarRightClick::attach(&row, [&](QMouseEvent*) { ++replaced; }), catcher);
  QTest::mouseClick(window, Qt::RightButton, {}, onRow);
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(caught.size(), 2u);
  EXPECT_TRUE(catcher->objectName().isEmpty());
}

}  // namespace
}  // namespace nimbar
