/*
 * Keeps task links on their words after an edit by treating everything between the common start
 * and common end of both texts as the changed span.
 */
#include "model/journal_links.h"

#include <QString>

#include <algorithm>

namespace nimbar {

std::vector<JournalLink> shiftedJournalLinks(const std::vector<JournalLink>& links, const std::string& before,
                                             const std::string& after) {
  const QString oldText = QString::fromStdString(before);
  const QString newText = QString::fromStdString(after);
  const qsizetype oldLength = oldText.size();
  const qsizetype newLength = newText.size();
  const qsizetype shorter = std::min(oldLength, newLength);

  qsizetype prefix = 0;
  while (prefix < shorter && oldText[prefix] == newText[prefix]) ++prefix;
  // Limited to what the prefix left over, so no unit counts twice.
  qsizetype suffix = 0;
  while (suffix < shorter - prefix && oldText[oldLength - 1 - suffix] == newText[newLength - 1 - suffix]) ++suffix;
  // From "abcd" to "abXcd", prefix and suffix are 2, `changedEnd` is 2 and `delta` 1, so link 2–4
  // becomes 3–5.
  const qsizetype changedEnd = oldLength - suffix;
  const std::int64_t delta = newLength - oldLength;

  std::vector<JournalLink> kept;
  for (const auto& link : links) {
    if (link.end <= prefix) {
      kept.push_back(link);
    } else if (link.start >= changedEnd) {
      JournalLink moved = link;
      moved.start += delta;
      moved.end += delta;
      kept.push_back(moved);
    }
  }
  return kept;
}

}  // namespace nimbar
