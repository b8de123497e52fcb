/*
 * Drives the panel and auxiliary windows with synthetic input and checks what they report and
 * draw. Presses go straight to widgets hosted in the panel, which turns its no-focus state off
 * only for an editable field. The shell state shared with the panel sets the body's size and
 * offset, and the drawn pixels are compared with it.
 */
#include "panel/nimbar_panel_window.h"
#include "panel/shell_state.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

// sendEvent delivers the press before it returns, so callers can check its effect on the next
// line. No release follows.
void press(QWidget* target) {
  QMouseEvent event(QEvent::MouseButtonPress, QPointF(2, 2), target->mapToGlobal(QPointF(2, 2)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

TEST(NimbarPanel, TakesTheFocusOnlyForAnEditableTextField) {
  NimbarShellState shell;
  NimbarPanel panel(shell);
  int focused = 0;
  panel.textInputFocused = [&] { ++focused; };
  auto* root = new QWidget;
  auto* label = new QLabel("x", root);
  auto* field = new QLineEdit(root);
  auto* readOnly = new QLineEdit(root);
  readOnly->setReadOnly(true);
  panel.hostingView()->setRootView(root);
  panel.show();
  EXPECT_FALSE(panel.takesFocus());
  EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));

  press(label);
  press(readOnly);
  EXPECT_FALSE(panel.takesFocus());
  EXPECT_EQ(focused, 0);
  press(field);
  EXPECT_TRUE(panel.takesFocus());
  EXPECT_EQ(focused, 1);
  panel.setTakesFocus(false);
  EXPECT_FALSE(panel.takesFocus());
}

TEST(NimbarPanel, PlainBodyFollowsTheShell) {
  NimbarShellState shell;
  NimbarPanel panel(shell);
  panel.resize(742, 834);
  panel.show();
  shell.setBodySize({246, 30});
  shell.setBodyOffset(-10);
  // The panel's centre is 742 / 2 = 371. Moved by -10 and less half of 246, the body spans x 238
  // to 484, so the pixel at 361 lies inside it and the one at 100 outside.
  EXPECT_EQ(panel.hostingView()->bodyRect(), QRectF(371 - 10 - 123, 0, 246, 30));
  auto image = panel.hostingView()->grab().toImage();
  EXPECT_EQ(qGray(image.pixel(371 - 10, 10)), 0);   // the body is drawn black
  EXPECT_EQ(qAlpha(image.pixel(100, 10)), 0);       // beside it nothing is drawn
}

TEST(NimbarAuxiliaryWindow, CtrlWClosesClosableWindowsOnly) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    bool closable;
    bool taken;
  };
  const Case cases[] = {
      {Qt::Key_W, Qt::ControlModifier, true, true},
      {Qt::Key_W, Qt::ControlModifier, false, false},
      {Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, true, false},
      {Qt::Key_W, Qt::AltModifier, true, false},
      {Qt::Key_A, Qt::ControlModifier, true, false},
  };
  for (const auto& c : cases) {
    NimbarAuxiliaryWindow window;
    window.setWindowFlag(Qt::WindowCloseButtonHint, c.closable);
    window.show();
    EXPECT_EQ(window.handleKey(c.key, c.modifiers), c.taken);
    EXPECT_EQ(window.isVisible(), !c.taken);
    // This asks about auxiliary windows in general, so each case's window must be gone before the
    // next; being local to the loop, it is.
    EXPECT_EQ(nimbarAuxiliaryWindowVisible(), !c.taken);
  }
}

}  // namespace
}  // namespace nimbar
