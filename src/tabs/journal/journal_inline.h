#pragma once

#include <QString>

#include <vector>

namespace nimbar {

// One run of inline Markdown: its text and what it is set in.
struct JournalRun {
  QString text;
  bool emphasis = false;  // italic
  bool strong = false;    // semibold
  bool code = false;      // a code span
  bool strike = false;    // struck through
  QString link;           // the destination of a link, empty for none
  bool operator==(const JournalRun&) const = default;
};

// Reads inline Markdown in one linear pass: backslash escapes, code spans,
// "*" and "_" emphasis and strong emphasis, "~" and "~~" strikethrough,
// "[text](url)" links and "<scheme:...>" autolinks. White space is kept as
// written; a mark without a partner stays literal text. Neighbouring runs
// of equal style are joined.
std::vector<JournalRun> journalInlineRuns(const QString& text);

}  // namespace nimbar
