/*
 * Checks the translation of Qt's keys and modifiers into stored key codes, event flags and hot-key
 * bits against tables of fixed values. The last test also feeds translated flags into
 * commandAlone, so the two are shown to agree.
 */
#include "platform/key_layer.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

TEST(KeyLayer, QtKeysMapToStoredCodesAndBack) {
  struct Case {
    int qt;
    int code;
  };
  // The codes follow no order that could be computed: 5 is 23 but 6 is 22. Each row is checked in
  // both directions, so a key or a code may stand here only once.
  const Case cases[] = {
      {Qt::Key_A, 0},        {Qt::Key_S, 1},        {Qt::Key_W, 13},      {Qt::Key_Q, 12},
      {Qt::Key_1, 18},       {Qt::Key_5, 23},       {Qt::Key_6, 22},      {Qt::Key_0, 29},
      {Qt::Key_Return, 36},  {Qt::Key_Tab, 48},     {Qt::Key_Space, 49},  {Qt::Key_Escape, 53},
      {Qt::Key_Backspace, 51}, {Qt::Key_F1, 122},   {Qt::Key_F12, 111},   {Qt::Key_Left, 123},
      {Qt::Key_Right, 124},  {Qt::Key_Down, 125},   {Qt::Key_Up, 126},    {Qt::Key_Comma, 43},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(storedKeyCode(c.qt), c.code) << c.qt;
    EXPECT_EQ(qtKeyForStoredCode(c.code), c.qt) << c.code;
  }
  // A key without a code must give nullopt and not 0, because 0 is the stored code of A.
  EXPECT_EQ(storedKeyCode(Qt::Key_Launch0), std::nullopt);
  EXPECT_EQ(qtKeyForStoredCode(0x0A), std::nullopt);  // ISO section key: none here
}

TEST(KeyLayer, CtrlPlaysCommandAltPlaysOption) {
  struct Case {
    Qt::KeyboardModifiers qt;
    uint32_t flags;
    int hot;
  };
  // The sum 256 + 512 is written out so that Ctrl+Shift is held to the number 768, whatever the
  // constants are called.
  const Case cases[] = {
      {Qt::NoModifier, 0, 0},
      {Qt::ControlModifier, kFlagCommand, hotKeyCommand},
      {Qt::AltModifier, kFlagOption, hotKeyOption},
      {Qt::ShiftModifier, kFlagShift, hotKeyShift},
      {Qt::MetaModifier, kFlagControl, hotKeyControl},
      {Qt::ControlModifier | Qt::ShiftModifier, kFlagCommand | kFlagShift, 256 + 512},
      {Qt::KeypadModifier, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(storedEventFlags(c.qt), c.flags);
    EXPECT_EQ(storedHotKeyModifiers(c.qt), c.hot);
  }
}

TEST(KeyLayer, CommandAloneIgnoresCapsLockAndFunctionBits) {
  const uint32_t capsLock = 0x10000, function = 0x800000;
  EXPECT_TRUE(commandAlone(kFlagCommand));
  EXPECT_TRUE(commandAlone(kFlagCommand | capsLock | function));
  EXPECT_FALSE(commandAlone(kFlagCommand | kFlagShift));
  EXPECT_FALSE(commandAlone(kFlagOption));
  EXPECT_FALSE(commandAlone(0));
  EXPECT_TRUE(commandAlone(storedEventFlags(Qt::ControlModifier)));
}

}  // namespace
}  // namespace nimbar
