/*
 * Draws named SVG resources as tinted icons. A paint call gets the symbol's logical size, then a
 * tinted bitmap made at the painter's device scale, and draws that bitmap into a rectangle of the
 * logical size. On a cache miss the bitmap comes from a parsed renderer whose SVG text had its
 * stroke widths rewritten for the weight. Names, renderers and bitmaps sit in function-local
 * statics without a lock, so the calls must share one thread.
 */
#include "panel/glyphs/symbols.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPaintDevice>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <string>
#include <unordered_map>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

// Resources of a static library must be registered by hand, outside any
// namespace.
static void initSymbolResources() { Q_INIT_RESOURCE(symbols); }

namespace nimbar {

namespace {

constexpr double kDesignPt = 20;
const QString kSymbolFolder = QStringLiteral(":/nimbar/symbols/");

void ensureResources() {
  // The static's initialiser registers the resources once, on the first call; until then no path
  // under the symbol folder can be opened.
  static const bool done = (initSymbolResources(), true);
  (void)done;
}

// Strokes grow with the weight: regular draws the art as written.
double strokeFactor(QFont::Weight weight) {
  // With Normal at 400, Medium (500) gives 1 + 100 / 800 = 1.125, while Black (900) would give
  // 1.625 and is held at 1.5.
  return std::clamp(1.0 + (static_cast<int>(weight) - QFont::Normal) / 800.0, 0.75, 1.5);
}

// Edits the SVG text before it is parsed: at factor 1.125 a width of "2" becomes "2.25". Only
// plain numbers in double quotes match, so a width with a unit or inside a style attribute stays
// as drawn.
QByteArray withStrokeFactor(const QByteArray& svg, double factor) {
  static const QRegularExpression width(QStringLiteral("stroke-width=\"([0-9.]+)\""));
  QString text = QString::fromUtf8(svg);
  QString out;
  qsizetype last = 0;
  for (auto it = width.globalMatch(text); it.hasNext();) {
    const auto match = it.next();
    out += QStringView(text).mid(last, match.capturedStart() - last);
    out += QStringLiteral("stroke-width=\"%1\"").arg(match.captured(1).toDouble() * factor);
    last = match.capturedEnd();
  }
  out += QStringView(text).mid(last);
  return out.toUtf8();
}

QByteArray symbolSource(const std::string& symbol) {
  ensureResources();
  QFile file(kSymbolFolder + QString::fromStdString(symbol) + QStringLiteral(".svg"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// One parsed renderer per (symbol, weight), kept for the life of the
// process; null for an unknown symbol.
QSvgRenderer* symbolRenderer(const std::string& symbol, QFont::Weight weight) {
  using Key = std::pair<std::string, int>;
  // Entries are never erased, so the raw pointers handed out stay valid. A null is stored too,
  // which spares a second file lookup for the same key.
  static auto* renderers = new std::map<Key, std::unique_ptr<QSvgRenderer>>;
  const Key key{symbol, static_cast<int>(weight)};
  if (auto it = renderers->find(key); it != renderers->end()) return it->second.get();
  std::unique_ptr<QSvgRenderer> renderer;
  const QByteArray source = symbolSource(symbol);
  if (!source.isEmpty()) {
    renderer = std::make_unique<QSvgRenderer>(withStrokeFactor(source, strokeFactor(weight)));
    if (!renderer->isValid()) renderer.reset();
  }
  return renderers->emplace(key, std::move(renderer)).first->second.get();
}

// How many device pixels one point covers under the painter's transform.
double deviceScale(const QPainter& painter) {
  const QTransform& t = painter.deviceTransform();
  // This is the length of the transformed x unit vector, so a rotation does not change it; a
  // shrinking transform still counts as 1.
  return std::max(1.0, std::hypot(t.m11(), t.m12()));
}

// SourceIn keeps the image's alpha and replaces its colour, so the image needs an alpha channel
// and a transparent ground.
void tint(QImage& image, const QColor& color) {
  QPainter painter(&image);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), color);
}

}  // namespace

const std::vector<std::string>& nimbarSymbolNames() {
  static const std::vector<std::string> names = [] {
    ensureResources();
    std::vector<std::string> list;
    const auto files = QDir(kSymbolFolder).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    for (const QString& file : files) list.push_back(file.chopped(4).toStdString());
    return list;
  }();
  return names;
}

std::optional<QSizeF> nimbarSymbolSize(const std::string& symbol, double pt) {
  if (!(pt > 0)) return std::nullopt;
  // Measured at Normal whatever weight is drawn: the rewrite changes stroke widths, not the view
  // box.
  QSvgRenderer* renderer = symbolRenderer(symbol, QFont::Normal);
  if (!renderer) return std::nullopt;
  return renderer->viewBoxF().size() * (pt / kDesignPt);
}

QImage nimbarSymbolImage(const std::string& symbol, double pt, QFont::Weight weight, double scale,
                         QImage::Format format) {
  const auto size = nimbarSymbolSize(symbol, pt);
  QSvgRenderer* renderer = symbolRenderer(symbol, weight);
  if (!size || !renderer || !(scale > 0)) return {};
  const QSize pixels(static_cast<int>(std::ceil(size->width() * scale)),
                     static_cast<int>(std::ceil(size->height() * scale)));
  QImage image(pixels, format);
  if (image.isNull()) return {};
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // Stretches the view box over the rounded-up bitmap: 16.8 points at scale 2 is 33.6, so 34
  // pixels. nimbarPaintSymbol undoes this by drawing into the unrounded size.
  renderer->render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
  return image;
}

namespace {

// Tinted symbol images already drawn, by symbol, size, weight, scale and
// colour: a panel frame draws the same few icons over and over.
const QImage& tintedSymbol(const std::string& symbol, double pt, QFont::Weight weight, double scale,
                           const QColor& color) {
  static std::unordered_map<std::string, QImage> cache;
  const std::string key = symbol + "|" + std::to_string(pt) + "|" + std::to_string(static_cast<int>(weight)) + "|" +
                          std::to_string(scale) + "|" + std::to_string(color.rgba64());
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  // The clear also frees images returned earlier, so a returned reference holds only until the
  // next call.
  if (cache.size() > 512) cache.clear();  // colours and scales come and go
  QImage image = nimbarSymbolImage(symbol, pt, weight, scale);
  if (!image.isNull()) tint(image, color);
  return cache.emplace(key, std::move(image)).first->second;
}

}  // namespace

void nimbarPaintSymbol(QPainter& painter, const std::string& symbol, const QRectF& frame, double pt,
                       QFont::Weight weight, const QColor& color) {
  const auto size = nimbarSymbolSize(symbol, pt);
  if (!size) return;
  const QImage& image = tintedSymbol(symbol, pt, weight, deviceScale(painter), color);
  if (image.isNull()) return;
  QRectF target(QPointF(0, 0), *size);
  target.moveCenter(frame.center());
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, image);
  painter.restore();
}

}  // namespace nimbar
