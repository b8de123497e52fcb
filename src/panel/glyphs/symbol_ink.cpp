/*
 * Finds how wide a symbol's visible pixels are and how far they sit off centre, by rendering it
 * enlarged and scanning its columns for alpha. A miss is measured once and stored twice: in a
 * shelf per size and weight, which answers later calls, and in the string-keyed cache that callers
 * can read. These stores and the counter are plain statics without locking, so calls must stay on
 * one thread.
 */
#include "panel/glyphs/symbol_ink.h"

#include "panel/glyphs/symbols.h"

#include <QImage>

#include <bit>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

namespace nimbar {

namespace {

constexpr double kInkScale = 4;
// Equals 51 on the 0...255 alpha scale; the comparison is strict, so 51 is still blank and 52 is
// ink.
constexpr double kInkAlpha = 0.2 * 255;
const NimbarSymbolInk kFallbackInk{14, 0};

std::size_t measurements = 0;

// The shortest decimal form of a double, with ".0" added to whole numbers.
void appendDecimal(std::string& out, double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  out += text;
  // The letters catch exponents, "nan" and "inf", which must not gain a suffix: 14 becomes "14.0",
  // while "1e+30" stays as it is.
  if (text.find_first_of(".eni") == std::string_view::npos) out += ".0";
}

std::string keySuffix(double pt, QFont::Weight weight) {
  std::string suffix = "|";
  appendDecimal(suffix, pt);
  suffix += '|';
  appendDecimal(suffix, static_cast<double>(weight));
  return suffix;
}

std::unordered_map<std::string, NimbarSymbolInk>& cache() {
  static std::unordered_map<std::string, NimbarSymbolInk> inks;
  return inks;
}

// The cache's entries of one size and weight, by symbol. The header asks
// for inks several times per layout; this index answers without building
// the cache key.
struct Shelf {
  double pt;
  QFont::Weight weight;
  std::unordered_map<std::string, NimbarSymbolInk> inks;
};

// Sizes compare by their bits, so that even a NaN size finds its shelf.
Shelf& shelfFor(double pt, QFont::Weight weight) {
  static std::vector<Shelf> shelves;
  for (Shelf& shelf : shelves) {
    const bool samePt = std::bit_cast<uint64_t>(shelf.pt) == std::bit_cast<uint64_t>(pt);
    if (samePt && shelf.weight == weight) return shelf;
  }
  // Adding a shelf may move the others in the vector, so a returned reference must not be kept
  // past the next call.
  return shelves.emplace_back(Shelf{pt, weight, {}});
}

bool columnInked(const QImage& image, int x) {
  for (int y = 0; y < image.height(); ++y) {
    // Reading pixels as QRgb relies on the 32-bit format that nimbarInkOfBitmap converts to
    // beforehand.
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    if (qAlpha(row[x]) > kInkAlpha) return true;
  }
  return false;
}

NimbarSymbolInk measure(const std::string& symbol, double pt, QFont::Weight weight) {
  // Counted before rendering, so symbols that end in the fallback count too.
  ++measurements;
  const QImage bitmap = nimbarSymbolImage(symbol, pt, weight, kInkScale, QImage::Format_ARGB32);
  if (bitmap.isNull()) return kFallbackInk;
  return nimbarInkOfBitmap(bitmap, kInkScale).value_or(kFallbackInk);
}

}  // namespace

std::optional<NimbarSymbolInk> nimbarInkOfBitmap(const QImage& bitmap, double scale) {
  const QImage image = bitmap.format() == QImage::Format_ARGB32
                           ? bitmap
                           : bitmap.convertToFormat(QImage::Format_ARGB32);
  int first = -1;
  int last = -1;
  for (int x = 0; x < image.width(); ++x) {
    if (!columnInked(image, x)) continue;
    if (first < 0) first = x;
    last = x;
  }
  if (first < 0) return std::nullopt;
  // The + 1 takes in the last column's full width. Ink in columns 8 to 43 of a 56-pixel bitmap has
  // its centre at 26; at scale 4 that gives a width of 36 / 4 = 9 and an offset of (26 - 28) / 4 =
  // -0.5.
  const double centre = (first + last + 1) / 2.0;
  return NimbarSymbolInk{(last - first + 1) / scale, (centre - image.width() / 2.0) / scale};
}

const std::unordered_map<std::string, NimbarSymbolInk>& nimbarSymbolInkCache() { return cache(); }

std::string nimbarSymbolInkKey(const std::string& symbol, double pt, QFont::Weight weight) {
  return symbol + keySuffix(pt, weight);
}

NimbarSymbolInk nimbarSymbolInk(const std::string& symbol, double pt, QFont::Weight weight) {
  Shelf& shelf = shelfFor(pt, weight);
  if (auto it = shelf.inks.find(symbol); it != shelf.inks.end()) return it->second;
  const NimbarSymbolInk ink = measure(symbol, pt, weight);
  // Both stores are filled together, fallbacks included, so the readable cache mirrors the shelves
  // and a failing symbol is not rendered again.
  shelf.inks.emplace(symbol, ink);
  cache().emplace(nimbarSymbolInkKey(symbol, pt, weight), ink);
  return ink;
}

std::size_t nimbarSymbolInkMeasurements() { return measurements; }

}  // namespace nimbar
