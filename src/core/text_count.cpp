#include "core/text_count.h"

#include <QTextBoundaryFinder>

namespace nimbar {

qsizetype graphemeCount(std::string_view utf8) {
  return graphemeCount(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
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
    out.append(text.mid(start, end - start));
    start = end;
  }
  return out;
}

}  // namespace nimbar
