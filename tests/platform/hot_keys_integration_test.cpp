/*
 * Drives global key grabs on an X display with real key presses. xdotool types a combination, the
 * X server hands it to whichever client grabbed it, and the handler appends the registered id to a
 * list the tests compare. Further X clients grab the same keys to show whether they are taken or
 * free.
 */
#include "platform/hot_keys_linux.h"
#include "platform/key_layer.h"
#include "temp_home.h"
#include "x11_test_app.h"
#include "x11_test_client.h"
#include "required_tools.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <xcb/xproto.h>

#include <vector>

namespace nimbar {
namespace {

// These are codes in registerKey's numbering; the other X clients grab by keysym, such as XK_g.
constexpr uint32_t kKeyG = 5, kKeyH = 4, kKeyComma = 43, kKeyF1 = 0x7A;

class HotKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::privateDisplay().empty()) NIMBAR_SKIP_MISSING_TOOL("Xvfb not available");
    keys.setHandler([this](uint32_t id) { pressed.push_back(id); });
  }
  // Presses `keys` and waits until `id` arrived.
  void press(const std::string& combination, uint32_t id) {
    ASSERT_TRUE(test::xdotool("key " + combination));
    // Only the last id is looked at, so an equal id left from an earlier press would end the wait
    // at once. Clear the list before pressing the same key again.
    ASSERT_TRUE(test::waitUntil([&] { return !pressed.empty() && pressed.back() == id; }))
        << combination;
  }
  X11HotKeys keys;
  std::vector<uint32_t> pressed;
};

// Ctrl plays Command, Alt Option, Super Control. Each row first presses a
// near miss, which must not count, then the key itself.
TEST_F(HotKeysTest, GrabsTheKeyWithItsModifiers) {
  ASSERT_TRUE(keys.available());
  struct Row {
    uint32_t keyCode, modifiers;
    std::string nearMiss, keys;
  };
  const std::vector<Row> rows = {
      {kKeyComma, hotKeyCommand, "comma", "ctrl+comma"},
      {kKeyG, hotKeyCommand, "alt+g", "ctrl+g"},
      {kKeyG, hotKeyOption, "ctrl+g", "alt+g"},
      {kKeyG, hotKeyControl, "ctrl+g", "super+g"},
      {kKeyG, hotKeyCommand | hotKeyShift, "ctrl+g", "ctrl+shift+g"},
      {kKeySpace, hotKeyOption, "ctrl+space", "alt+space"},
      {kKeyEscape, 0, "shift+Escape", "Escape"},
      {kKeyF1, hotKeyOption, "F1", "alt+F1"},
  };
  for (const auto& row : rows) {
    pressed.clear();
    ASSERT_TRUE(keys.registerKey(3, row.keyCode, row.modifiers)) << row.keys;
    // Key events arrive in order, so a near miss that counted would be in the list before the real
    // press, making it {3, 3}.
    ASSERT_TRUE(test::xdotool("key " + row.nearMiss));
    press(row.keys, 3);
    EXPECT_EQ(pressed, std::vector<uint32_t>{3}) << row.keys;
    // Frees id 3 and its key for the next row.
    keys.unregisterKey(3);
  }
}

// An X grab matches the exact modifier state, lock bits included. Ctrl+comma with Num Lock on is
// another combination to the server, so the key has to be grabbed for each lock state.
TEST_F(HotKeysTest, NumLockAndCapsLockDoNotMatter) {
  ASSERT_TRUE(keys.registerKey(4, kKeyComma, hotKeyCommand));
  for (const std::string lock : {"Num_Lock", "Caps_Lock"}) {
    ASSERT_TRUE(test::xdotool("key " + lock));  // on
    pressed.clear();
    press("ctrl+comma", 4);
    // Each lock is undone so that the next one is tried alone and later tests find the keyboard as
    // it was.
    ASSERT_TRUE(test::xdotool("key " + lock));  // off again
  }
}

// Another client holds Alt+Space: the refusal is known at once, and the lock
// variants taken before it are given back.
TEST_F(HotKeysTest, RefusedWhenAnotherClientHoldsTheKey) {
  test::X11TestClient other(test::privateDisplay()), third(test::privateDisplay());
  // Only plain Alt+Space is taken here, so the variants with lock bits are still free for
  // registerKey to grab before it fails.
  ASSERT_TRUE(other.grabKey(XK_space, XCB_MOD_MASK_1));
  EXPECT_FALSE(keys.registerKey(1, kKeySpace, hotKeyOption));
  EXPECT_FALSE(keys.registered(1));
  // The server refuses a combination another client holds, so these grabs succeed only if
  // registerKey let go of all three.
  for (int lock : {int{XCB_MOD_MASK_2}, int{XCB_MOD_MASK_LOCK}, XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK})
    EXPECT_TRUE(third.grabKey(XK_space, static_cast<uint16_t>(XCB_MOD_MASK_1 | lock))) << lock;

  // Keys this keyboard cannot type, and one key under two ids, are refused too.
  EXPECT_FALSE(keys.registerKey(1, 127, hotKeyOption));
  ASSERT_TRUE(keys.registerKey(4, kKeyComma, hotKeyCommand));
  EXPECT_FALSE(keys.registerKey(2, kKeyComma, hotKeyCommand));
  press("ctrl+comma", 4);
  EXPECT_EQ(pressed, std::vector<uint32_t>{4});
}

TEST_F(HotKeysTest, ReplacingAndUnregisteringReleaseTheKey) {
  test::X11TestClient other(test::privateDisplay());
  ASSERT_TRUE(keys.registerKey(3, kKeyG, hotKeyCommand));
  // The same key under its own id succeeds, while under a second id it is refused.
  EXPECT_TRUE(keys.registerKey(3, kKeyG, hotKeyCommand));  // unchanged: kept
  ASSERT_TRUE(keys.registerKey(3, kKeyH, hotKeyCommand));
  EXPECT_TRUE(other.grabKey(XK_g, XCB_MOD_MASK_CONTROL));
  press("ctrl+h", 3);

  ASSERT_TRUE(keys.registerKey(2, kKeyEscape, 0));
  keys.unregisterKey(3);
  EXPECT_FALSE(keys.registered(3));
  pressed.clear();
  // The released key goes first and Escape serves as a marker: once id 2 is in, a stray 3 would
  // already stand before it.
  ASSERT_TRUE(test::xdotool("key ctrl+h"));
  press("Escape", 2);
  EXPECT_EQ(pressed, std::vector<uint32_t>{2});
  EXPECT_TRUE(other.grabKey(XK_h, XCB_MOD_MASK_CONTROL));
}

}  // namespace
}  // namespace nimbar

// xdotool's keys and the grabs affect the whole display, so the tests go through runOnPrivateX11
// rather than gtest's stock main.
int main(int argc, char** argv) { return nimbar::test::runOnPrivateX11(argc, argv); }
