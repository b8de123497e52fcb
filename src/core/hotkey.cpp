/*
 * Checks whether a key code and modifier mask can form a hot key, and turns such a pair into a
 * readable label. The key's name comes from one of two fixed tables, each built on first use. The
 * label does not depend on the check: a pair that nimbarHotKeyValid refuses still gets one.
 */
#include "core/hotkey.h"

#include <map>

namespace nimbar {

namespace {

const std::map<int64_t, std::string>& specialKeys() {
  static const std::map<int64_t, std::string> keys{
      {49, "Space"}, {36, "Return"}, {48, "Tab"}, {51, "Backspace"}, {53, "Esc"}, {123, "Left"},
      {124, "Right"}, {125, "Down"}, {126, "Up"},  {122, "F1"}, {120, "F2"}, {99, "F3"},
      {118, "F4"},    {96, "F5"},  {97, "F6"},  {98, "F7"},  {100, "F8"}, {101, "F9"},
      {109, "F10"},   {103, "F11"}, {111, "F12"}};
  return keys;
}

// The keys of the ANSI layout that print a character.
const std::map<int64_t, std::string>& characterKeys() {
  static const std::map<int64_t, std::string> keys{
      {0, "A"},  {1, "S"},  {2, "D"},  {3, "F"},  {4, "H"},  {5, "G"},  {6, "Z"},  {7, "X"},
      {8, "C"},  {9, "V"},  {11, "B"}, {12, "Q"}, {13, "W"}, {14, "E"}, {15, "R"}, {16, "Y"},
      {17, "T"}, {18, "1"}, {19, "2"}, {20, "3"}, {21, "4"}, {22, "6"}, {23, "5"}, {24, "="},
      {25, "9"}, {26, "7"}, {27, "-"}, {28, "8"}, {29, "0"}, {30, "]"}, {31, "O"}, {32, "U"},
      {33, "["}, {34, "I"}, {35, "P"}, {37, "L"}, {38, "J"}, {39, "'"}, {40, "K"}, {41, ";"},
      {42, "\\"}, {43, ","}, {44, "/"}, {45, "N"}, {46, "M"}, {47, "."}, {50, "`"}};
  return keys;
}

}  // namespace

bool nimbarHotKeyValid(int64_t code, int64_t modifiers) {
  constexpr int64_t allowed = hotKeyCommand | hotKeyShift | hotKeyOption | hotKeyControl;
  if (code < 0 || code > 127) return false;
  // The four flags add up to 0x1B00, and a bit outside them, such as 0x400, refuses the mask.
  // 0x200 passes here and fails the next test.
  if ((modifiers & ~allowed) != 0) return false;
  return (modifiers & (hotKeyCommand | hotKeyOption | hotKeyControl)) != 0;
}

// Linux names of the keys: Command is Ctrl, Option Alt, Control Super.
std::string nimbarHotKeyLabel(int64_t code, int64_t modifiers) {
  // The order of the tests fixes the order of the names: code 49 with 0x900 gives
  // "Ctrl+Alt+Space".
  std::string label;
  if (modifiers & hotKeyCommand) label += "Ctrl+";
  if (modifiers & hotKeyOption) label += "Alt+";
  if (modifiers & hotKeyShift) label += "Shift+";
  if (modifiers & hotKeyControl) label += "Super+";
  // The two tables share no code, so the order of the look-ups does not affect the result.
  if (auto it = specialKeys().find(code); it != specialKeys().end()) return label + it->second;
  if (auto it = characterKeys().find(code); it != characterKeys().end()) return label + it->second;
  // Code 10 is in neither table, so with 0x100 it gives "Ctrl+#10".
  return label + "#" + std::to_string(code);
}

}  // namespace nimbar
