#pragma once

#include <QFont>

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

class QImage;

namespace nimbar {

// The visible ink of a symbol image: its horizontal extent, and how far
// its centre lies right of the image's centre (negative when left).
struct NimbarSymbolInk {
  double width = 14;
  double offset = 0;
  bool operator==(const NimbarSymbolInk&) const = default;
};

// The ink of a bitmap drawn at `scale` pixels per point: a column is
// inked when any of its pixels has an alpha above 0.2. With first and
// last the outermost inked columns, width = (last - first + 1) / scale
// and offset = ((first + last + 1) / 2 - bitmap width / 2) / scale.
// None when no column is inked.
std::optional<NimbarSymbolInk> nimbarInkOfBitmap(const QImage& bitmap, double scale = 4);

// The measured ink of a symbol at pt points and the given weight, rendered
// once at four times its size and then served from nimbarSymbolInkCache.
// An unknown symbol, an image that cannot be made and an image without ink
// all give (14, 0), and that answer is cached like a measurement.
// Main thread only.
NimbarSymbolInk nimbarSymbolInk(const std::string& symbol, double pt = 14,
                                QFont::Weight weight = QFont::Medium);

// The process-wide cache of every measurement, keyed "<symbol>|<pt>|<weight>"
// with both numbers in the shortest decimal form of a double that keeps a
// fraction ("map.fill|14.0|500.0"). Only nimbarSymbolInk adds to it.
const std::unordered_map<std::string, NimbarSymbolInk>& nimbarSymbolInkCache();
std::string nimbarSymbolInkKey(const std::string& symbol, double pt, QFont::Weight weight);

// How many measurements nimbarSymbolInk has made (cache misses).
std::size_t nimbarSymbolInkMeasurements();

}  // namespace nimbar
