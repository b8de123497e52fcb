#pragma once

#include "core/hotkey.h"

#include <QKeyCombination>

#include <cstdint>
#include <optional>

namespace nimbar {

// The one place where keyboard input meets the stored key codes. Stored key
// codes and modifier masks keep the values of the original desktop (virtual
// key codes, event flags and hot-key masks); on Linux Ctrl plays the role of
// Command, Alt that of Option, and the Super (Meta) key that of Control.

// Event flag bits, as modifier tests read them.
inline constexpr uint32_t kFlagShift = 0x20000;
inline constexpr uint32_t kFlagControl = 0x40000;
inline constexpr uint32_t kFlagOption = 0x80000;
inline constexpr uint32_t kFlagCommand = 0x100000;
inline constexpr uint32_t kFlagMask = 0x1E0000;

// Virtual key codes named by the panel's key handling.
inline constexpr int kKeyReturn = 36;
inline constexpr int kKeyTab = 48;
inline constexpr int kKeySpace = 49;
inline constexpr int kKeyEscape = 53;
inline constexpr int kKeyLeft = 123;
inline constexpr int kKeyRight = 124;
inline constexpr int kKeyDown = 125;
inline constexpr int kKeyUp = 126;

// The virtual key code of a Qt key (letters, digits, punctuation of the US
// layout, editing and function keys); none for keys without one.
std::optional<int> storedKeyCode(int qtKey);
// The Qt key of a virtual key code; none when the code names no known key.
std::optional<int> qtKeyForStoredCode(int code);

// The virtual key code of an X key (its key code, not its symbol): the key's
// unshifted symbol in the current keyboard map. None off X11 and for keys
// without a code. Lives with the X11 hot keys.
std::optional<int> storedKeyCodeForX11Key(uint32_t keycode);

// Event flags of Qt modifiers.
uint32_t storedEventFlags(Qt::KeyboardModifiers modifiers);
// Hot-key mask of Qt modifiers.
int storedHotKeyModifiers(Qt::KeyboardModifiers modifiers);

// Modifier test of the panel: of Shift, Control, Option and Command exactly
// `flag` is held.
inline bool onlyModifier(uint32_t flags, uint32_t flag) { return (flags & kFlagMask) == flag; }
inline bool commandAlone(uint32_t flags) { return onlyModifier(flags, kFlagCommand); }

}  // namespace nimbar
