/*
 * Animates a sky of stars and works out which pixels of it changed. frame() first advances the
 * clocks, then lists a disc for each star and, while the requested speed is above zero, the
 * meteor; paint() just reads that list, and draw() joins the two. changed() compares two such
 * lists index by index, which works because an unseen star keeps its slot. One random state feeds
 * both the stars made at construction and the later meteors, so a seed and the same calls give the
 * same sky.
 */
#include "onboarding/views/starfield.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>

namespace nimbar {

namespace {

// A white disc of a radius in tenths of a point, drawn once and reused:
// blending a small prepared image is much cheaper than filling an
// antialiased ellipse.
const QImage& disc(int tenths) {
  static std::map<int, QImage> discs;
  // A map keeps its nodes in place as it grows, so a reference returned earlier stays valid when
  // another size is added.
  auto it = discs.find(tenths);
  if (it != discs.end()) return it->second;
  const double r = tenths / 10.0;
  // Two spare pixels leave room for the antialiased rim: radius 1.3 gives ceil(2.6) + 2 = 5 pixels
  // a side.
  const int side = int(std::ceil(2 * r)) + 2;
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawEllipse(QPointF(side / 2.0, side / 2.0), r, r);
  // The painter has to let go of the image before the image is moved into the map.
  painter.end();
  return discs.emplace(tenths, std::move(image)).first->second;
}

void dot(QPainter& p, QPointF at, double radius, double alpha) {
  // Rounding to tenths keeps the number of prepared images small, and the floor of 1 keeps a tiny
  // disc drawable: radius 0.04 is drawn as 0.1.
  const QImage& image = disc(std::max(1, int(std::lround(radius * 10))));
  p.setOpacity(std::clamp(alpha, 0.0, 1.0));
  p.drawImage(QPointF(at.x() - image.width() / 2.0, at.y() - image.height() / 2.0), image);
}

}  // namespace

NimbarStarfield::NimbarStarfield(uint64_t seed) : random_(seed) {
  for (int s = 0; s < sheetCount; ++s) {
    std::vector<Star> sheet;
    for (int i = 0; i < perSheet; ++i) {
      Star star;
      // Sheet stars lie around zero, from -0.5 to 0.5, so that multiplying by the zoom spreads
      // them out from the centre.
      star.x = next() - 0.5;
      star.y = next() - 0.5;
      star.size = 1.0 + 0.7 * next();
      star.alpha = 0.45 + 0.45 * next();
      sheet.push_back(star);
    }
    sheets_.push_back(std::move(sheet));
  }
  for (int i = 0; i < 170; ++i) {
    Star star;
    // Field stars are fractions of the whole picture, from 0 up to 1, and so follow any resize.
    star.x = next();
    star.y = next();
    star.size = 1.0 + 0.5 * next();
    star.alpha = 0.45 + 0.25 * next();
    field_.push_back(star);
  }
}

// A linear congruential step modulo 2^64. The low bits of such a generator repeat soonest, so the
// top 53 are kept, and scaling by 2^-53 gives a value from 0 to just under 1.
double NimbarStarfield::next() {
  random_ = random_ * 6364136223846793005ULL + 1442695040888963407ULL;
  return double(random_ >> 11) * 0x1.0p-53;
}

void NimbarStarfield::advance(double now, double requested) {
  double dt = 0;
  // The first call moves nothing. Later steps stay within 0 to 0.1 s, so a five-second pause
  // advances the sky by a tenth of a second and a clock set back does not reverse it.
  if (last_) dt = std::clamp(now - *last_, 0.0, 0.1);
  last_ = now;
  // The speed closes a share of its gap to the request: a 0.02 s step covers 5% of it.
  speed_ += std::min(2.5 * dt, 1.0) * (requested - speed_);
  travel_ += dt * speed_ / period;
  // With a request of 0 the twinkle and meteor clock stops at once, while travel_ coasts on until
  // speed_ has died away.
  if (requested > 0) clock_ += dt;
}

// Climbs to 0.8 at 0.18, sinks to 0.55 at 0.65 and reaches 0 at 1. Being 0 at both ends hides the
// jump when a sheet wraps back to its start.
double NimbarStarfield::sheetFade(double p) {
  if (p < 0.18) return 0.8 * p / 0.18;
  if (p < 0.65) return 0.8 - 0.25 * (p - 0.18) / 0.47;
  return 0.55 * (1 - p) / 0.35;
}

// Hides the middle and the rim of a sheet, with ramps between: 0.14 gives 0.5, 0.5 gives 1 and
// 0.85 gives 0.5.
double NimbarStarfield::ringFactor(double rel) {
  if (rel < 0.06) return 0;
  if (rel < 0.22) return (rel - 0.06) / 0.16;
  if (rel < 0.74) return 1;
  return std::max(0.0, (0.96 - rel) / 0.22);
}

void NimbarStarfield::draw(QPainter& p, QSizeF size, double now, double requested) {
  paint(p, frame(size, now, requested));
}

NimbarStarfield::Frame NimbarStarfield::frame(QSizeF size, double now, double requested) {
  // Has to come first, since the steps below read the clocks it moves.
  advance(now, requested);
  Frame frame;
  frame.discs.reserve(field_.size() + sheetCount * perSheet);
  addField(frame, size);
  addSheets(frame, size);
  // Standing still drops a flying meteor instead of freezing it; nextMeteor_ keeps its time.
  if (requested > 0) frame.meteor = meteorNow(size);
  else meteor_.reset();
  return frame;
}

void NimbarStarfield::paint(QPainter& p, const Frame& frame) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (const Disc& d : frame.discs)
    if (d.radius > 0) dot(p, d.at, d.radius, d.alpha);
  // Each dot leaves its own opacity on the painter, which would otherwise dim the trail.
  p.setOpacity(1);
  if (const auto& m = frame.meteor) {
    const double e = m->envelope;
    QLinearGradient trail(m->trail.p1(), m->trail.p2());
    trail.setColorAt(0, QColor(152, 176, 224, 0));
    trail.setColorAt(0.55, QColor::fromRgbF(152 / 255.0, 176 / 255.0, 224 / 255.0, 0.5 * e));
    trail.setColorAt(1, QColor::fromRgbF(214 / 255.0, 228 / 255.0, 1, 0.95 * e));
    p.setPen(QPen(QBrush(trail), 1.3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(m->trail);
    p.setPen(Qt::NoPen);
    dot(p, m->trail.p2(), 1.3, 0.95 * e);
    p.setOpacity(1);
  }
  p.restore();
}

void NimbarStarfield::addField(Frame& frame, QSizeF size) const {
  // One phase for the whole field, repeating every 15 s of clock_: a star of alpha 0.6 swings
  // between 0.27 and 0.6.
  const double twinkle = std::sin(2 * M_PI * clock_ / 15);
  for (const Star& s : field_)
    frame.discs.push_back({{size.width() * s.x, size.height() * s.y}, s.size / 2,
                           s.alpha * (0.725 + 0.275 * twinkle)});
}

void NimbarStarfield::addSheets(Frame& frame, QSizeF size) const {
  const double w = size.width(), h = size.height();
  const double scale = std::min(0.9 * h, 0.96 * w);
  const double diag = std::hypot(w, h);
  const QPointF c(0.5 * w, 0.46 * h);
  for (int i = 0; i < sheetCount; ++i) {
    // The sheets fly a third of a flight apart: at travel 0.5 the last one stands at 1.167, which
    // wraps to 0.167.
    const double raw = travel_ + i / 3.0;
    const double prog = raw - std::floor(raw);
    const double fade = sheetFade(prog);
    const double zoom = 0.45 + 2.25 * prog;
    // Stars grow with the zoom up to 1.8, reached at prog 0.6; after that they only spread apart.
    const double starScale = std::min(zoom, 1.8);
    for (const Star& s : sheets_[i]) {
      const QPointF q = c + QPointF(s.x, s.y) * (zoom * scale);
      const double dist = std::hypot(q.x() - c.x(), q.y() - c.y());
      // Scale and zoom cancel out, so a star keeps its ring factor for the whole flight: one at
      // (0.25, 0) stays at 0.5.
      const double rel = dist / (0.5 * scale * zoom);
      const double a = dist > diag / 2 ? 0 : fade * s.alpha * ringFactor(rel);
      // A star too faint to see still takes a slot, as changed() pairs discs by index.
      frame.discs.push_back(a > 0.01 ? Disc{q, starScale * s.size / 2, a} : Disc{});
    }
  }
}

std::optional<NimbarStarfield::Meteor> NimbarStarfield::meteorNow(QSizeF size) {
  if (!meteor_) {
    if (clock_ < nextMeteor_) return std::nullopt;
    const double x = 0.55 + 0.4 * next();
    const double y = 0.06 + 0.3 * next();
    meteor_ = Flight{clock_, x, y};
    // Counted from this start, so starts are at least 12 and less than 20 clock seconds apart.
    nextMeteor_ = clock_ + 12 + 8 * next();
  }
  const double t = (clock_ - meteor_->start) / 1.1;
  if (t >= 1) {
    meteor_.reset();
    return std::nullopt;
  }
  const double w = size.width(), h = size.height();
  // The head flies left and down: from x 0.8 in a width of 1000 it goes from 800 towards 480 in
  // 1.1 s.
  const QPointF head(w * (meteor_->x - 0.32 * t), h * (meteor_->y + 0.11 * t));
  const double length = std::min(0.11 * w, 170.0);
  const QPointF tail = head + QPointF(0.95 * length, -0.33 * length);
  // The envelope peaks at 1 when t is 0.15 and falls to 0 as the flight ends.
  return Meteor{QLineF(tail, head), t < 0.15 ? t / 0.15 : (1 - t) / 0.85};
}

namespace {

// A disc as the painter draws it: its image's place, its size and its
// opacity as the raster painter keeps it (in 256ths).
struct Drawn {
  QPointF at;
  int tenths = 0, alpha = 0;
  bool operator==(const Drawn&) const = default;
};

// Reduces a disc to what reaches the screen. Unseen discs all become the same empty value,
// wherever they are, and alphas 0.5 and 0.501 both become 128, so neither case counts as a change.
Drawn drawn(const NimbarStarfield::Disc& d) {
  if (d.radius <= 0) return {};
  const int alpha = int(std::lround(std::clamp(d.alpha, 0.0, 1.0) * 256));
  if (alpha == 0) return {};
  return {d.at, std::max(1, int(std::lround(d.radius * 10))), alpha};
}

// The cells of a grid of `cell` pixels that a region of pixels touches,
// marked in a row-major mask of `columns` columns.
void mark(std::vector<char>& cells, int columns, int rows, int cell, QRectF area) {
  // Clamping leaves an empty loop for an area well outside the grid. With 8-pixel cells, 10 to
  // 17.5 marks columns 1 and 2.
  const int left = std::max(0, int(std::floor(area.left())) / cell);
  const int top = std::max(0, int(std::floor(area.top())) / cell);
  const int right = std::min(columns - 1, int(std::ceil(area.right())) / cell);
  const int bottom = std::min(rows - 1, int(std::ceil(area.bottom())) / cell);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) cells[size_t(y) * columns + x] = 1;
}

QRectF discArea(const NimbarStarfield::Disc& d) {
  // The disc's image is its diameter plus two pixels, centred.
  const double half = d.radius + 2;
  return QRectF(d.at.x() - half, d.at.y() - half, 2 * half, 2 * half);
}

// The tail lies right of the head, hence normalized(); three pixels cover the pen and the head's
// dot, whose image reaches 2.5 from its centre.
QRectF meteorArea(const NimbarStarfield::Meteor& m) { return QRectF(m.trail.p1(), m.trail.p2()).normalized().adjusted(-3, -3, 3, 3); }

}  // namespace

QRegion NimbarStarfield::changed(const Frame& before, const Frame& after, QSize size, int cell) {
  // Rounded up so that a partial last cell counts: 100 pixels in cells of 8 make 13 columns.
  // `cell` must be above zero.
  const int columns = (size.width() + cell - 1) / cell, rows = (size.height() + cell - 1) / cell;
  if (columns <= 0 || rows <= 0) return {};
  std::vector<char> cells(size_t(columns) * rows, 0);
  const size_t count = std::max(before.discs.size(), after.discs.size());
  for (size_t i = 0; i < count; ++i) {
    const Disc none;
    const Disc& a = i < before.discs.size() ? before.discs[i] : none;
    const Disc& b = i < after.discs.size() ? after.discs[i] : none;
    const Drawn da = drawn(a), db = drawn(b);
    if (da == db) continue;
    // The old place needs repainting to erase the disc, the new one to show it.
    if (da.alpha) mark(cells, columns, rows, cell, discArea(a));
    if (db.alpha) mark(cells, columns, rows, cell, discArea(b));
  }
  if (before.meteor != after.meteor) {
    if (before.meteor) mark(cells, columns, rows, cell, meteorArea(*before.meteor));
    if (after.meteor) mark(cells, columns, rows, cell, meteorArea(*after.meteor));
  }
  // Runs of marked cells, one band a row of cells: the bands come out
  // sorted and apart, as a region wants its rectangles.
  std::vector<QRect> rects;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns;) {
      if (!cells[size_t(y) * columns + x]) {
        ++x;
        continue;
      }
      int end = x;
      while (end < columns && cells[size_t(y) * columns + end]) ++end;
      rects.emplace_back(x * cell, y * cell, (end - x) * cell, cell);
      x = end;
    }
  }
  QRegion region;
  region.setRects(rects.data(), int(rects.size()));
  // Cells at the right and bottom may reach past the picture, so the region is cut to it.
  return region & QRect(QPoint(0, 0), size);
}

}  // namespace nimbar
