#pragma once

#include <cstdint>
#include <string>

namespace nimbar {

// Modifier flags of a global hot key (the Carbon modifier mask).
inline constexpr int64_t hotKeyCommand = 0x100;
inline constexpr int64_t hotKeyShift = 0x200;
inline constexpr int64_t hotKeyOption = 0x800;
inline constexpr int64_t hotKeyControl = 0x1000;

// Whether a key code (a macOS virtual key code, 0 to 127) and modifier mask
// may serve as a global hot key: only the four modifier flags, and at least
// one of command, option and control (shift alone is not enough).
bool nimbarHotKeyValid(int64_t code, int64_t modifiers);

// The readable label with the Linux key names ("Alt+Space", "Ctrl+,"): the
// modifiers, then the key's name, or "#" and the code for a key without one.
std::string nimbarHotKeyLabel(int64_t code, int64_t modifiers);

}  // namespace nimbar
