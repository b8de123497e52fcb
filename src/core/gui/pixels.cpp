#include "core/gui/pixels.h"

#include "core/text_count.h"

#include <QPainter>

namespace nimbar {

uint32_t hash(const QString& text) {
  uint32_t h = 7;
  for (QChar unit : text) h = h * 31 + unit.unicode();
  return h;
}

uint32_t hash(std::string_view utf8) {
  return hash(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

uint32_t hash(const char* utf8) { return hash(std::string_view(utf8)); }

void drawPixels(QPainter& painter, const QStringList& rows, const QHash<QString, QColor>& palette,
                QPointF origin, double px) {
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const auto cells = graphemes(rows[i]);
    for (qsizetype j = 0; j < cells.size(); ++j) {
      auto it = palette.constFind(cells[j]);
      if (it == palette.constEnd()) continue;
      painter.fillRect(QRectF(origin.x() + j * px, origin.y() + i * px, px, px), *it);
    }
  }
}

}  // namespace nimbar
