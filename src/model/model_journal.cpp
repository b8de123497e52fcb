// The unsent journal entry: task references typed with "[[", pictures put
// in at the caret, and the journal tab's keys.
#include "model/nimbar_model.h"

#include "model/journal_keys.h"

#include <QString>

#include <algorithm>
#include <limits>

namespace nimbar {

namespace {

constexpr size_t kReferenceMatches = 5;
// Each picture is one such character in the text, and its rank among the marks is its index in
// journalImages.
constexpr char16_t kImageMark = 0xFFFC;

}  // namespace

// Yields the text after the last "[[" while that reference is still open: "see [[buy" gives "buy".
// A "[[" at the very end gives an empty query, which is not the same as none, while "]]" or a line
// break after it ends the reference.
std::optional<std::string> NimbarModel::referenceQuery() const {
  const QString text = QString::fromStdString(*journal);
  const auto opening = text.lastIndexOf(QStringLiteral("[["));
  if (opening < 0) return std::nullopt;
  const QString after = text.mid(opening + 2);
  if (after.contains(QStringLiteral("]]")) || after.contains('\n')) return std::nullopt;
  return after.toStdString();
}

std::vector<NimbarTask> NimbarModel::referenceMatches() const {
  const auto query = referenceQuery();
  if (!query) return {};
  const QString wanted = QString::fromStdString(*query);
  std::vector<NimbarTask> matches;
  for (const auto& task : snapshot->tasks) {
    if (matches.size() == kReferenceMatches) break;
    if (wanted.isEmpty() || QString::fromStdString(task.title).contains(wanted, Qt::CaseInsensitive))
      matches.push_back(task);
  }
  return matches;
}

void NimbarModel::insertReference(const NimbarTask& task) {
  const QString text = QString::fromStdString(*journal);
  const auto opening = text.lastIndexOf(QStringLiteral("[["));
  if (opening >= 0) {
    const QString token = QStringLiteral("[[") + QString::fromStdString(task.title) + QStringLiteral("]]");
    journal = (text.left(opening) + token + ' ').toStdString();
    // Offsets count QString's UTF-16 units and leave out the trailing space: "a [[b" with the
    // title Buy becomes "a [[Buy]] " and links 2 to 9.
    journalLinks.push_back({opening, opening + token.size(), "task:" + task.id});
  }
  referenceIndex = 0;
}

void NimbarModel::insertJournalImage(const QByteArray& png) {
  const QString text = QString::fromStdString(*journal);
  const int caret = journalCaret ? journalCaret() : std::numeric_limits<int>::max();
  const int location = std::clamp(caret, 0, int(text.size()));
  // Marks before the caret give the new picture's index: with one mark before it, the picture goes
  // in at index 1.
  const auto before = text.left(location).count(QChar(kImageMark));
  auto images = *journalImages;
  const size_t index = std::min(size_t(before), images.size());
  images.insert(images.begin() + std::ptrdiff_t(index), png);
  // Pictures and caret are set before the text, so that they are in place when the text change is
  // seen.
  journalImages = std::move(images);
  journalCaretAfterInsert = location + 1;
  QString changed = text;
  changed.insert(location, QChar(kImageMark));
  journal = changed.toStdString();
}

bool journalTabKey(NimbarModel& model, int code, std::uint32_t flags, bool composing, bool editable) {
  if (composing) return false;
  const auto matches = model.referenceMatches();
  if (model.referenceQuery() && !matches.empty()) {
    const auto count = std::int64_t(matches.size());
    if (code == kJournalKeyDown || code == kJournalKeyUp) {
      // Up is count - 1 steps forward: from index 0 of 5, 0 + 4 gives 4, the last match.
      const std::int64_t step = code == kJournalKeyDown ? 1 : count - 1;
      model.referenceIndex = ((*model.referenceIndex + step) % count + count) % count;
      return true;
    }
    if (code == kJournalKeyReturn || code == kJournalKeyEnter || code == kJournalKeyTab) {
      // The index may date from a longer list, so it is clamped to the current matches.
      model.insertReference(matches[size_t(std::min(std::max<std::int64_t>(*model.referenceIndex, 0), count - 1))]);
      return true;
    }
  }
  if (editable && nimbarJournalSubmits(std::uint16_t(code), flags, false, model.pref->journalSubmit)) {
    model.send("journal", nullptr, *model.journal);
    return true;
  }
  return false;
}

}  // namespace nimbar
