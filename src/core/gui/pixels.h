#pragma once

#include <QColor>
#include <QHash>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string_view>

class QPainter;

namespace nimbar {

// Stable string hash over UTF-16 code units: h = 7, then h = h * 31 + unit,
// wrapping in 32 bits. The same in every run and process.
uint32_t hash(const QString& text);
uint32_t hash(std::string_view utf8);
uint32_t hash(const char* utf8);

// Pixel art: for row i and the user-perceived character at column j, fills
// the square (origin.x + j*px, origin.y + i*px, px, px) with the palette's
// colour for that character; characters not in the palette stay empty.
void drawPixels(QPainter& painter, const QStringList& rows, const QHash<QString, QColor>& palette,
                QPointF origin, double px);

}  // namespace nimbar
