#include "core/gui/shadows.h"

#include <QHash>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace nimbar {

namespace {

constexpr int kCacheCap = 600;
constexpr double kLargestPiece = 4e6;  // pixels

struct ShadowCache {
  QHash<QString, QImage> pieces;  // blurred and tinted shadows, pictures
};

ShadowCache& cache() {
  static ShadowCache c;
  return c;
}

// One box blur of width 2r+1 along rows (horizontal) or columns.
void boxBlur(std::vector<float>& a, int w, int h, int r, bool horizontal) {
  if (r <= 0) return;
  const int n = horizontal ? w : h, lines = horizontal ? h : w;
  std::vector<float> line(n);
  const float scale = 1.0f / float(2 * r + 1);
  for (int l = 0; l < lines; ++l) {
    auto at = [&](int i) -> float& { return horizontal ? a[size_t(l) * w + i] : a[size_t(i) * w + l]; };
    for (int i = 0; i < n; ++i) line[i] = at(i);
    float sum = 0;
    for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < n) ? line[i] : 0;
    for (int i = 0; i < n; ++i) {
      at(i) = sum * scale;
      const int out = i - r, in = i + r + 1;
      if (out >= 0) sum -= line[out];
      if (in < n) sum += line[in];
    }
  }
}

// Three box blurs approximate a gaussian whose spread matches `radius`.
QImage blurAlpha(const QImage& source, double radius) {
  const int w = source.width(), h = source.height();
  std::vector<float> a(size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    for (int x = 0; x < w; ++x) a[size_t(y) * w + x] = float(qAlpha(row[x]));
  }
  const double sigma = radius / 2;
  const int r = std::max(0, int(std::lround(std::sqrt(12 * sigma * sigma / 3 + 1) / 2 - 0.5)));
  for (int pass = 0; pass < 3; ++pass) {
    boxBlur(a, w, h, r, true);
    boxBlur(a, w, h, r, false);
  }
  QImage out(w, h, QImage::Format_Alpha8);
  for (int y = 0; y < h; ++y) {
    uchar* row = out.scanLine(y);
    for (int x = 0; x < w; ++x) row[x] = uchar(std::clamp(a[size_t(y) * w + x], 0.0f, 255.0f));
  }
  return out;
}

QImage tinted(const QImage& alpha, const QColor& color) {
  QImage out(alpha.size(), QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.drawImage(0, 0, alpha);
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(out.rect(), color);
  return out;
}

}  // namespace

namespace {

// Paints `draw` into a piece the size of `bounds` (grown by `margin`) under
// the painter's transform, snapped to whole pixels, cached under `key` with
// the transform's linear part; `finish` turns the painted shape into the
// piece kept. Then lays the piece under the painter's clip and opacity.
bool cachedPiece(QPainter& painter, const QRectF& bounds, double margin, const QString& key,
                 const std::function<void(QPainter&)>& draw, const std::function<QImage(QImage)>& finish) {
  const QTransform t = painter.worldTransform();
  const QRectF grown = bounds.adjusted(-margin, -margin, margin, margin);
  const QRectF device = t.mapRect(grown);
  if (device.isEmpty() || !std::isfinite(device.width()) || device.width() * device.height() > kLargestPiece) return false;
  // The piece does not depend on where it lands: the drawing is moved by
  // less than a pixel so that its corner falls on a whole pixel.
  const QPointF corner = t.map(grown.topLeft());
  const QPoint snapped(int(std::lround(corner.x())), int(std::lround(corner.y())));
  const QString full = QStringLiteral("%1|%2,%3,%4,%5")
                           .arg(key)
                           .arg(t.m11(), 0, 'f', 3).arg(t.m12(), 0, 'f', 3).arg(t.m21(), 0, 'f', 3).arg(t.m22(), 0, 'f', 3);
  auto& c = cache();
  auto found = c.pieces.constFind(full);
  QImage piece;
  if (found != c.pieces.constEnd()) {
    piece = *found;
  } else {
    QImage shape(int(std::ceil(device.width())) + 2, int(std::ceil(device.height())) + 2,
                 QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
      QPainter p(&shape);
      p.setRenderHint(QPainter::Antialiasing);
      p.setTransform(t * QTransform::fromTranslate(-corner.x(), -corner.y()));
      draw(p);
    }
    piece = finish(std::move(shape));
    if (c.pieces.size() >= kCacheCap) c.pieces.clear();
    c.pieces.insert(full, piece);
  }
  painter.save();
  painter.resetTransform();
  painter.drawImage(snapped, piece);
  painter.restore();
  return true;
}

}  // namespace

void nimbarShadow(QPainter& painter, const QRectF& bounds, double radius, const QColor& color, const QString& key,
                  const std::function<void(QPainter&)>& draw) {
  if (color.alpha() == 0) return;
  const double scale = std::sqrt(std::abs(painter.worldTransform().determinant()));
  const QString full = QStringLiteral("shadow|%1|%2|%3").arg(key).arg(radius * scale, 0, 'f', 2).arg(color.rgba(), 0, 16);
  cachedPiece(painter, bounds, radius * 1.5 + 2, full, draw,
              [&](QImage shape) { return tinted(blurAlpha(shape, radius * scale), color); });
}

void nimbarCachedPicture(QPainter& painter, const QRectF& bounds, const QString& key,
                         const std::function<void(QPainter&)>& draw) {
  // A piece too large to keep (a tall zone zoomed in) is drawn as it is.
  if (!cachedPiece(painter, bounds, 1, "picture|" + key, draw, [](QImage shape) { return shape; })) draw(painter);
}

}  // namespace nimbar
