/*
 * Hashes text and paints pixel art from rows of characters. The UTF-8 overloads of hash convert to
 * QString first, so the same text gives the same hash in either form. drawPixels looks up
 * printable ASCII rows letter by letter in a small table and splits the other rows into graphemes,
 * one cell each.
 */
#include "core/gui/pixels.h"

#include "core/text_count.h"

#include <QPainter>

#include <algorithm>
#include <array>

namespace nimbar {

uint32_t hash(const QString& text) {
  uint32_t h = 7;
  // "A" gives 7 * 31 + 65 = 282.
  for (QChar unit : text) h = h * 31 + unit.unicode();
  return h;
}

uint32_t hash(std::string_view utf8) {
  return hash(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

uint32_t hash(const char* utf8) { return hash(std::string_view(utf8)); }

namespace {

// Printable ASCII: each letter is a character of its own.
bool plainRow(const QString& row) {
  return std::all_of(row.begin(), row.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

}  // namespace

void drawPixels(QPainter& painter, const QStringList& rows, const QHash<QString, QColor>& palette,
                QPointF origin, double px) {
  // The palette's one-letter ASCII keys by letter, for rows of such letters.
  std::array<const QColor*, 0x80> letters{};
  // The table points into `palette`, which must stay unchanged during the call. plainRow admits
  // only units below 0x7f, so indexing with them stays inside the 0x80 entries.
  for (auto it = palette.constBegin(); it != palette.constEnd(); ++it)
    if (it.key().size() == 1 && it.key()[0].unicode() < 0x80) letters[it.key()[0].unicode()] = &it.value();
  const auto fill = [&](qsizetype i, qsizetype j, const QColor& color) {
    painter.fillRect(QRectF(origin.x() + j * px, origin.y() + i * px, px, px), color);
  };
  for (qsizetype i = 0; i < rows.size(); ++i) {
    if (plainRow(rows[i])) {
      for (qsizetype j = 0; j < rows[i].size(); ++j)
        if (const QColor* color = letters[rows[i][j].unicode()]) fill(i, j, *color);
      continue;
    }
    const auto cells = graphemes(rows[i]);
    for (qsizetype j = 0; j < cells.size(); ++j) {
      auto it = palette.constFind(cells[j]);
      if (it != palette.constEnd()) fill(i, j, *it);
    }
  }
}

}  // namespace nimbar
