// Every kind of checkable button the views build acts on a screen reader's
// Toggle as on a click: the `clicked` the view's code listens to comes,
// whether the button is one of ours or one of Qt's and whether it was made
// checkable before or after a screen reader first asked for it.
#include "panel/controls/checkable_accessible.h"
#include "panel/controls/panel_button.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace nimbar {
namespace {

TEST(CheckableAccessible, EveryCheckableButtonActsOnToggleAsOnAClick) {
  nimbarUseCheckableAccessible();
  QWidget window;
  QButtonGroup group;
  const struct {
    const char* kind;
    std::function<QAbstractButton*()> make;
  } kinds[] = {
      {"a button of ours", [&] { return new NimbarButton("Ours", false, &window); }},
      {"a push button", [&] { return new QPushButton("Segment", &window); }},
      {"a push button in an exclusive group",
       [&] {
         auto* b = new QPushButton("Grouped", &window);
         group.addButton(b);
         return b;
       }},
      {"a check box", [&] { return new QCheckBox("Box", &window); }},
      {"a radio button", [&] { return new QRadioButton("Radio", &window); }},
  };
  for (const auto& kind : kinds) {
    for (const bool askedFirst : {true, false}) {
      SCOPED_TRACE(std::string(kind.kind) + (askedFirst ? ", asked for before made checkable" : ""));
      std::unique_ptr<QAbstractButton> button(kind.make());
      if (askedFirst) QAccessible::queryAccessibleInterface(button.get());
      button->setCheckable(true);
      int clicks = 0;
      QObject::connect(button.get(), &QAbstractButton::clicked, [&] { ++clicks; });
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button.get());
      ASSERT_TRUE(a && a->actionInterface());
      EXPECT_TRUE(a->state().checkable);
      ASSERT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
      a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
      QApplication::processEvents();  // the click comes on the next turn
      EXPECT_EQ(clicks, 1);
      EXPECT_TRUE(button->isChecked());
      EXPECT_TRUE(a->state().checked);
      a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
      QApplication::processEvents();
      EXPECT_EQ(clicks, 2);
    }
  }
}

// A push button that gets a menu after a screen reader first asked for it
// is a menu button, whose action opens the menu.
TEST(CheckableAccessible, APushButtonWithAMenuOpensIt) {
  nimbarUseCheckableAccessible();
  QPushButton button("Options");
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&button);
  ASSERT_TRUE(a && a->actionInterface());
  QMenu menu;
  menu.addAction("Row");
  button.setMenu(&menu);
  EXPECT_EQ(a->role(), QAccessible::ButtonMenu);
  EXPECT_TRUE(a->state().hasPopup);
  EXPECT_EQ(a->actionInterface()->actionNames().first(), QAccessibleActionInterface::showMenuAction());
  bool opened = false;
  QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&] {
    opened = true;
    QTimer::singleShot(0, &menu, &QMenu::close);  // the menu runs its own loop until closed
  });
  a->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
  QApplication::processEvents();
  EXPECT_TRUE(opened);
}

}  // namespace
}  // namespace nimbar
