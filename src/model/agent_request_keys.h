#pragma once

#include <cstdint>
#include <optional>

namespace nimbar {

class NimbarModel;
struct AgentPendingRequest;

// One key-down as the panel's key handling passes it on.
struct NimbarKeyPress {
  int qtKey = 0;            // the Qt key of the keyboard layout
  std::optional<int> code;  // its virtual key code, when it has one
  uint32_t flags = 0;       // event flags (Ctrl reported as Command)
};

// The event flag bits of the four modifiers that count; others (Caps Lock,
// the keypad) are ignored.
inline constexpr uint32_t nimbarKeyShift = 0x20000;
inline constexpr uint32_t nimbarKeyControl = 0x40000;
inline constexpr uint32_t nimbarKeyOption = 0x80000;
inline constexpr uint32_t nimbarKeyCommand = 0x100000;

// Answers keys for the request shown first on the agents tab; true when the
// key was used. Command-Y allows (a plan at once; a permission or question
// through its card), Command-N denies or skips; on a question Command-Return
// advances and the digits 1 to 9 pick an option unless a modifier is held
// or a text field is being edited (`editing`).
bool agentRequestKey(const NimbarKeyPress& key, const AgentPendingRequest& request, NimbarModel& model, bool editing);

// The agents tab's own keys, tried before the request cards': while the
// clean-up prompt shows, Return, Escape or keypad Enter dismiss it; while
// only a finished session waits (no request shows), Return opens it unless
// a text field is being edited. True when the key was used.
bool agentTabKey(const NimbarKeyPress& key, NimbarModel& model, bool editing);

}  // namespace nimbar
