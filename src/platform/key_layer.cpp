/*
 * Translates Qt keys and modifiers to and from the stored values by walking two constant tables.
 * The key table is read in both directions, while each modifier row carries an event flag and a
 * hot-key bit for the two mask functions. No state is kept, so the calls need no order.
 */
#include "platform/key_layer.h"

#include <array>
#include <utility>

namespace nimbar {

namespace {

using Pair = std::pair<int, int>;  // (Qt key, virtual key code)

// Both lookups take the first match, so a key or a code may stand here only once for the round
// trip to hold. The constants in the header must agree with these rows: kKeyReturn, 36, is 0x24
// here.
constexpr std::array kKeys = {
    Pair{Qt::Key_A, 0x00},          Pair{Qt::Key_S, 0x01},        Pair{Qt::Key_D, 0x02},
    Pair{Qt::Key_F, 0x03},          Pair{Qt::Key_H, 0x04},        Pair{Qt::Key_G, 0x05},
    Pair{Qt::Key_Z, 0x06},          Pair{Qt::Key_X, 0x07},        Pair{Qt::Key_C, 0x08},
    Pair{Qt::Key_V, 0x09},          Pair{Qt::Key_B, 0x0B},        Pair{Qt::Key_Q, 0x0C},
    Pair{Qt::Key_W, 0x0D},          Pair{Qt::Key_E, 0x0E},        Pair{Qt::Key_R, 0x0F},
    Pair{Qt::Key_Y, 0x10},          Pair{Qt::Key_T, 0x11},        Pair{Qt::Key_1, 0x12},
    Pair{Qt::Key_2, 0x13},          Pair{Qt::Key_3, 0x14},        Pair{Qt::Key_4, 0x15},
    Pair{Qt::Key_6, 0x16},          Pair{Qt::Key_5, 0x17},        Pair{Qt::Key_Equal, 0x18},
    Pair{Qt::Key_9, 0x19},          Pair{Qt::Key_7, 0x1A},        Pair{Qt::Key_Minus, 0x1B},
    Pair{Qt::Key_8, 0x1C},          Pair{Qt::Key_0, 0x1D},        Pair{Qt::Key_BracketRight, 0x1E},
    Pair{Qt::Key_O, 0x1F},          Pair{Qt::Key_U, 0x20},        Pair{Qt::Key_BracketLeft, 0x21},
    Pair{Qt::Key_I, 0x22},          Pair{Qt::Key_P, 0x23},        Pair{Qt::Key_Return, 0x24},
    Pair{Qt::Key_L, 0x25},          Pair{Qt::Key_J, 0x26},        Pair{Qt::Key_Apostrophe, 0x27},
    Pair{Qt::Key_K, 0x28},          Pair{Qt::Key_Semicolon, 0x29}, Pair{Qt::Key_Backslash, 0x2A},
    Pair{Qt::Key_Comma, 0x2B},      Pair{Qt::Key_Slash, 0x2C},    Pair{Qt::Key_N, 0x2D},
    Pair{Qt::Key_M, 0x2E},          Pair{Qt::Key_Period, 0x2F},   Pair{Qt::Key_Tab, 0x30},
    Pair{Qt::Key_Space, 0x31},      Pair{Qt::Key_QuoteLeft, 0x32}, Pair{Qt::Key_Backspace, 0x33},
    Pair{Qt::Key_Escape, 0x35},     Pair{Qt::Key_Enter, 0x4C},    Pair{Qt::Key_F5, 0x60},
    Pair{Qt::Key_F6, 0x61},         Pair{Qt::Key_F7, 0x62},       Pair{Qt::Key_F3, 0x63},
    Pair{Qt::Key_F8, 0x64},         Pair{Qt::Key_F9, 0x65},       Pair{Qt::Key_F11, 0x67},
    Pair{Qt::Key_F10, 0x6D},        Pair{Qt::Key_F12, 0x6F},      Pair{Qt::Key_Home, 0x73},
    Pair{Qt::Key_PageUp, 0x74},     Pair{Qt::Key_Delete, 0x75},   Pair{Qt::Key_F4, 0x76},
    Pair{Qt::Key_End, 0x77},        Pair{Qt::Key_F2, 0x78},       Pair{Qt::Key_PageDown, 0x79},
    Pair{Qt::Key_F1, 0x7A},         Pair{Qt::Key_Left, 0x7B},     Pair{Qt::Key_Right, 0x7C},
    Pair{Qt::Key_Down, 0x7D},       Pair{Qt::Key_Up, 0x7E},
};

struct ModifierPair {
  Qt::KeyboardModifier qt;
  uint32_t flag;
  int hot;
};

// The four flags together make 0x1E0000, which is kFlagMask. A modifier added here needs its flag
// in that mask too, or onlyModifier will not notice it.
constexpr std::array kModifiers = {
    ModifierPair{Qt::ControlModifier, kFlagCommand, hotKeyCommand},
    ModifierPair{Qt::AltModifier, kFlagOption, hotKeyOption},
    ModifierPair{Qt::ShiftModifier, kFlagShift, hotKeyShift},
    ModifierPair{Qt::MetaModifier, kFlagControl, hotKeyControl},
};

}  // namespace

// Code 0 is a real result, the A key, so callers must test the optional and not the number. A key
// without a row, such as Insert, gives none.
std::optional<int> storedKeyCode(int qtKey) {
  for (auto [key, code] : kKeys)
    if (key == qtKey) return code;
  return std::nullopt;
}

// The reverse walk: 0x76 gives F4, and a gap such as 0x0A gives none.
std::optional<int> qtKeyForStoredCode(int code) {
  for (auto [key, mac] : kKeys)
    if (mac == code) return key;
  return std::nullopt;
}

// Ctrl with Shift gives 0x100000 | 0x20000 = 0x120000. Qt modifiers without a row, such as the
// keypad one, are dropped.
uint32_t storedEventFlags(Qt::KeyboardModifiers modifiers) {
  uint32_t flags = 0;
  for (const auto& m : kModifiers)
    if (modifiers.testFlag(m.qt)) flags |= m.flag;
  return flags;
}

// The same walk with the hot-key bits; the two masks use different values and are not
// interchangeable.
int storedHotKeyModifiers(Qt::KeyboardModifiers modifiers) {
  int mask = 0;
  for (const auto& m : kModifiers)
    if (modifiers.testFlag(m.qt)) mask |= m.hot;
  return mask;
}

}  // namespace nimbar
