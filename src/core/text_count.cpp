/*
 * Counts and splits text at Qt's grapheme boundaries. The UTF-8 overload decodes and hands over to
 * the QString one, while graphemesExceed tries the byte length and then a prefix before it counts
 * everything.
 */
#include "core/text_count.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace nimbar {

qsizetype graphemeCount(std::string_view utf8) {
  return graphemeCount(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

bool graphemesExceed(std::string_view utf8, qsizetype limit) {
  if (static_cast<qsizetype>(utf8.size()) <= limit) return false;  // a character takes a byte at least
  // A limit of 10 gives a prefix of 11 * 16 = 176 bytes, or the whole text when that is shorter.
  std::size_t prefix = std::min(utf8.size(), static_cast<std::size_t>(limit + 1) * 16);
  // Cut before a continuation byte: the prefix stays whole characters.
  while (prefix < utf8.size() && prefix > 0 && (static_cast<unsigned char>(utf8[prefix]) & 0xC0) == 0x80) --prefix;
  if (graphemeCount(utf8.substr(0, prefix)) > limit) return true;
  // Clusters may take more than 16 bytes each, so a prefix within the limit settles nothing while
  // text remains; the whole is counted then.
  return prefix < utf8.size() && graphemeCount(utf8) > limit;
}

qsizetype graphemeCount(const QString& text) {
  if (text.isEmpty()) return 0;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

QStringList graphemes(const QString& text) {
  QStringList out;
  if (text.isEmpty()) return out;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
    // Boundaries are UTF-16 positions, so a piece may be several QChars long.
    out.append(text.mid(start, end - start));
    start = end;
  }
  return out;
}

}  // namespace nimbar
