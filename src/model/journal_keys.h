#pragma once

#include <cstdint>

namespace nimbar {

class NimbarModel;

// Key codes the journal tab's keys name (the desktop's virtual key codes).
inline constexpr int kJournalKeyReturn = 36;
inline constexpr int kJournalKeyTab = 48;
inline constexpr int kJournalKeyEnter = 76;
inline constexpr int kJournalKeyDown = 125;
inline constexpr int kJournalKeyUp = 126;

// The journal tab's keys while its editor has the keyboard. While a task
// reference is being typed and tasks match: Down and Up move the highlight
// (wrapping), Return, Enter or Tab insert the highlighted task. Otherwise,
// in an editable editor, Return or Enter submits the entry as "journal"
// when the submit preference's modifiers are held ("cmdEnter": Ctrl alone;
// else none of Shift, Ctrl and Alt). Nothing while an input method
// composes. True when the key was used.
bool journalTabKey(NimbarModel& model, int code, std::uint32_t flags, bool composing, bool editable);

}  // namespace nimbar
