/*
 * Splits, cuts and trims UTF-8 text, mostly by way of QString, because Qt knows the character
 * boundaries and white space of Unicode. Text that is plain ASCII skips that conversion when it is
 * cut. cutToCharacters builds on firstCharacters and compares sizes to see whether something was
 * dropped.
 */
#include "agents/sources/text_units.h"

#include <QTextBoundaryFinder>

#include <optional>

namespace nimbar {

namespace {

bool isLineBreak(QChar c) {
  switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
      return true;
    default:
      return false;
  }
}

bool isAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Byte length of the first `limit` characters, or none when the text is not
// longer than that.
std::optional<qsizetype> cutPoint(const QString& text, int limit) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  while (finder.toNextBoundary() != -1) {
    // Ending exactly at the limit counts as fitting: "abc" with limit 3 gives none, with limit 2
    // it gives 2.
    if (finder.position() == text.size()) return std::nullopt;
    if (++count == limit) return finder.position();
  }
  return std::nullopt;
}

}  // namespace

QStringList splitLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!isLineBreak(text[i])) continue;
    lines.append(text.mid(start, i - start));
    // CR and LF together are one break, so "a\r\nb" gives two lines without an empty one between.
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  // A text that ends in a break gets a last empty line, and an empty text gives one empty line.
  lines.append(text.mid(start));
  return lines;
}

std::string firstCharacters(const std::string& text, int limit) {
  if (limit <= 0) return {};
  // ASCII without CR-LF pairs has one character a byte.
  if (isAscii(text) && text.find("\r\n") == std::string::npos) {
    return text.size() <= static_cast<size_t>(limit) ? text : text.substr(0, static_cast<size_t>(limit));
  }
  const QString wide = QString::fromUtf8(text);
  const auto cut = cutPoint(wide, limit);
  return cut ? wide.left(*cut).toStdString() : text;
}

std::string cutToCharacters(const std::string& text, int limit) {
  const std::string head = firstCharacters(text, limit);
  return head.size() == text.size() ? text : head + "\u2026";
}

std::string trimText(const std::string& text) {
  return QString::fromUtf8(text).trimmed().toStdString();
}

std::string lastPathComponent(const std::string& path) {
  const auto end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? path : "/";
  const auto slash = path.rfind('/', end);
  // For "/a/b/" `end` is 3 and `slash` is 2, so one byte from 3 is taken: "b".
  return path.substr(slash == std::string::npos ? 0 : slash + 1, end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

}  // namespace nimbar
