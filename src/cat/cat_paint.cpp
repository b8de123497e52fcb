/*
 * Turns the session summary, the clock and the wardrobe into a scene, and paints that scene as a
 * pixel cat or a worn picture. A scene is a plain value, so two of them can be compared to find
 * out whether, where and when a redraw is needed. The pixel cat is built in an image of its own,
 * with body first, water over it and the mouth last, and is placed at the frame's offset only when
 * drawn. AgentCatPictures keeps such images for reuse.
 */
#include "cat/cat_paint.h"

#include "agents/list/agent_status_text.h"
#include "cat/cat_mood.h"
#include "cat/cat_wardrobe.h"
#include "companion/water/water.h"
#include "core/gui/pixels.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

// 2001-01-01 00:00 UTC in seconds since 1970.
constexpr double kReferenceDate = 978307200.0;
constexpr int kLookSide = 14;
constexpr double kPixelArtSide = 64;

// Entries in `over` win where both palettes have a key. The base is taken by value, so the
// caller's palette stays as it was.
QHash<QString, QColor> merged(QHash<QString, QColor> base, const QHash<QString, QColor>& over) {
  for (auto it = over.begin(); it != over.end(); ++it) base.insert(it.key(), it.value());
  return base;
}

double ratioOf(QPainter& painter) {
  const QPaintDevice* device = painter.device();
  return device ? std::max(1.0, device->devicePixelRatioF()) : 1.0;
}

// A partial water surface waves with the clock while the cat is animated;
// a full or empty one lies still.
bool waving(const AgentCatScene& scene) {
  return scene.animated && scene.fill > 0 && scene.fill < static_cast<int>(scene.frame.rows.size());
}

QImage transparentImage(QSizeF size, double ratio) {
  // The size is in points: 11 x 8 cells at px 2 and ratio 1.5 give 33 x 24 pixels. At least one
  // pixel is kept, as an empty size would make a null image that cannot be painted on.
  QImage image((size * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  // A new QImage holds undefined pixels until it is filled.
  image.fill(Qt::transparent);
  return image;
}

// The rows below the water surface in the water colour (accessories keep
// their own colours), masked to the water body.
void paintWater(QPainter& cat, const AgentCatScene& scene, double px, double ratio, QSizeF size) {
  const auto& rows = scene.frame.rows;
  int columns = 0;
  for (const auto& row : rows) columns = std::max(columns, static_cast<int>(row.size()));
  const int count = static_cast<int>(rows.size());
  // The surface lies `fill` rows above the bottom: with 8 rows and a fill of 3 it starts at row 5.
  const QPainterPath body = nimbarWaterPath(count - scene.fill, columns, count, px, scene.time, waving(scene));
  QImage mask = transparentImage(size, ratio);
  {
    QPainter m(&mask);
    m.setRenderHint(QPainter::Antialiasing);
    // Only the mask's opacity matters, so the colour is arbitrary.
    m.fillPath(body, Qt::black);
  }
  QImage layer = transparentImage(size, ratio);
  QPainter p(&layer);
  drawPixels(p, rows, merged(agentCatPalette(scene.water), catOutfitPalette(scene.outfit)), QPointF(0, 0), px);
  // Keeps the layer where the water is: the whole mask is drawn, so the
  // layer clears above the surface too.
  p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
  p.drawImage(QPointF(0, 0), mask);
  // Painting on the layer must end before it is drawn as an image.
  p.end();
  cat.drawImage(QPointF(0, 0), layer);
}

QImage pixelCatImage(const AgentCatScene& scene, double px, double ratio) {
  const QSizeF size(px * agentCatColumns, px * agentCatRows);
  QImage image = transparentImage(size, ratio);
  QPainter p(&image);
  drawPixels(p, scene.frame.rows, merged(agentCatPalette(scene.body), catOutfitPalette(scene.outfit)), QPointF(0, 0),
             px);
  if (scene.fill > 0) paintWater(p, scene, px, ratio, size);
  // Drawn after the water, so that the water does not cover the mouth.
  drawAgentCatMouth(p, scene.frame, scene.mood, px);
  return image;
}

}  // namespace

double catReferenceSeconds(double unixSeconds) { return unixSeconds - kReferenceDate; }

AgentCatScene agentCatScene(const AgentCatSummary& sessions, double now, bool animated, bool light,
                            CatWardrobe* wardrobe) {
  AgentCatScene scene;
  scene.mood = agentCatMood(sessions, now);
  scene.time = catReferenceSeconds(now);
  scene.animated = animated;
  if (wardrobe) scene.outfit = wardrobe->outfit();
  // Needs the mood, time and outfit set above.
  scene.frame = agentCatFrame(scene.mood, scene.time, animated, scene.outfit);
  scene.fill = sessions.fill;
  const QColor calm = nimbarCatCalmColor(scene.outfit, light);
  // A done cat with water in it keeps the calm fur; without water it takes the mood's colour.
  const bool calmBody = scene.mood == AgentCatMood::calm || (scene.mood == AgentCatMood::done && scene.fill > 0);
  scene.body = calmBody ? calm : agentCatColor(scene.mood, scene.outfit);
  scene.water = agentStatusColor(AgentStatus::ready);
  if (wardrobe) scene.look = wardrobe->show(scene.mood, scene.time, animated);
  return scene;
}

// Testing waving on `a` alone is enough: by then everything it depends on has compared equal in
// both scenes.
bool agentCatSamePicture(const AgentCatScene& a, const AgentCatScene& b) {
  return a.mood == b.mood && a.frame == b.frame && a.fill == b.fill && a.outfit == b.outfit && a.body == b.body &&
         a.water == b.water && a.animated == b.animated && a.look == b.look && (!waving(a) || a.time == b.time);
}

// Having no result does not by itself tell "nothing changed" from "repaint it all";
// agentCatSamePicture tells the two apart.
std::optional<QRect> agentCatChangedCells(const AgentCatScene& a, const AgentCatScene& b) {
  const QStringList &ra = a.frame.rows, &rb = b.frame.rows;
  // Still water is the same mask over both pictures: it only recolours the
  // cells under it.
  if (a.look || b.look || waving(a) || waving(b) || a.fill != b.fill || a.water != b.water || a.mood != b.mood ||
      a.outfit != b.outfit || a.body != b.body || a.frame.dx != b.frame.dx || a.frame.dy != b.frame.dy ||
      ra.size() != rb.size() || ra.isEmpty() || agentCatSquashed(a.frame) != agentCatSquashed(b.frame))
    return std::nullopt;
  // Grows to the smallest rectangle around all changed cells, unchanged ones between them
  // included: changes at column 2, row 1 and column 5, row 3 give (2, 1, 4, 3).
  QRect cells;
  for (qsizetype row = 0; row < ra.size(); ++row) {
    if (ra[row].size() != rb[row].size()) return std::nullopt;
    for (qsizetype column = 0; column < ra[row].size(); ++column)
      if (ra[row][column] != rb[row][column]) cells |= QRect(int(column), int(row), 1, 1);
  }
  if (cells.isEmpty()) return std::nullopt;
  return cells;
}

// Looks ahead by trying each tick in turn. With an interval of 0.1 and a frame that changes 0.35 s
// from now, the ticks at 0.1, 0.2 and 0.3 match and the result is 0.4. The sessions are taken as
// fixed, so the answer no longer holds once the summary changes.
double agentCatNextChange(const AgentCatScene& scene, const AgentCatSummary& sessions, double now, double interval,
                          double horizon) {
  if (!scene.animated || scene.look || waving(scene)) return interval;
  double ahead = interval;
  while (ahead < horizon && agentCatMood(sessions, now + ahead) == scene.mood &&
         agentCatFrame(scene.mood, scene.time + ahead, true, scene.outfit) == scene.frame)
    ahead += interval;
  return ahead;
}

double agentCatInterval(const AgentCatSummary& sessions, double now, bool animated) {
  if (!animated) return 30;
  // A fill of 0 or 8 has no moving surface and falls through to the mood's pace.
  if (sessions.fill >= 1 && sessions.fill <= 7) return 1.0 / 30;
  return agentCatMood(sessions, now) == AgentCatMood::calm ? 0.1 : 0.05;
}

// The square is larger than the frame: at px 2 and origin (0, 0) it is 28 wide and starts at (-3,
// -6), so it needs room around the sprite.
QRectF agentCatLookRect(double px, QPointF origin) {
  const QPointF centre = origin + QPointF(px * agentCatColumns / 2, px * agentCatRows / 2);
  const double side = px * kLookSide;
  return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
}

void paintAgentCat(QPainter& painter, const AgentCatScene& scene, double px, QPointF origin) {
  // The frame's offset shifts a worn picture just as it does the pixel cat.
  const QPointF at = origin + QPointF(scene.frame.dx, scene.frame.dy);
  if (const auto* image = scene.look ? std::get_if<CatSkinImageShow>(&*scene.look) : nullptr) {
    paintCatSkinImage(painter, agentCatLookRect(px, at), image->image, image->crop);
    return;
  }
  painter.drawImage(at, pixelCatImage(scene, px, ratioOf(painter)));
}

// A worn picture bypasses the store, as there are no sprite pixels to save. The device ratio is
// part of the match, so moving to a screen with another scale paints anew.
void AgentCatPictures::paint(QPainter& painter, const AgentCatScene& scene, double px, QPointF origin) {
  if (scene.look && std::holds_alternative<CatSkinImageShow>(*scene.look)) {
    paintAgentCat(painter, scene, px, origin);
    return;
  }
  constexpr std::size_t kKept = 8;
  const double ratio = ratioOf(painter);
  auto it = std::find_if(pictures_.begin(), pictures_.end(), [&](const Picture& p) {
    return p.px == px && p.ratio == ratio && agentCatSamePicture(p.scene, scene);
  });
  if (it == pictures_.end()) {
    // While water waves, each new time adds a picture and pushes out older ones. A match does not
    // move a picture forward: the one painted longest ago goes first.
    pictures_.push_front({scene, px, ratio, pixelCatImage(scene, px, ratio)});
    if (pictures_.size() > kKept) pictures_.pop_back();
    // Adding to the front of a deque invalidates its iterators, so `it` has to be set again.
    it = pictures_.begin();
  }
  painter.drawImage(origin + QPointF(scene.frame.dx, scene.frame.dy), it->image);
}

void paintCatPixels(QPainter& painter, const AgentCatFrame& frame, AgentCatMood mood, const CatOutfit& outfit,
                    double px, QPointF origin) {
  // The fill stays at its default of 0, so the unset water colour is never used.
  AgentCatScene scene;
  scene.mood = mood;
  scene.frame = frame;
  scene.outfit = outfit;
  scene.body = agentCatColor(mood, outfit);
  painter.drawImage(origin + QPointF(frame.dx, frame.dy), pixelCatImage(scene, px, ratioOf(painter)));
}

void paintCatSkinImage(QPainter& painter, const QRectF& area, const QImage& image, const std::optional<QRectF>& crop) {
  if (image.isNull() || area.isEmpty()) return;
  const QSizeF size = image.deviceIndependentSize();
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, std::max(size.width(), size.height()) > kPixelArtSide);
  // A crop without width or height falls back to the fitted picture, which also keeps the
  // divisions below from dividing by zero.
  if (!crop || crop->width() <= 0 || crop->height() <= 0) {
    // A 100 x 50 picture in a 40 x 40 area is drawn 40 x 20, centred.
    const QSizeF fitted = size.scaled(area.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRectF(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), image);
  } else {
    const double side = std::min(area.width(), area.height());
    const QRectF square(area.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    // The crop is in fractions of the picture. With a side of 40 and a crop at x 0.25 of width
    // 0.5, the whole picture is drawn 80 wide and starts 20 left of the square; the clip leaves
    // its middle half.
    const double w = side / crop->width(), h = side / crop->height();
    // Intersecting keeps any clip the caller has set, and restore brings it back.
    painter.setClipRect(square, Qt::IntersectClip);
    painter.drawImage(QRectF(square.x() - w * crop->x(), square.y() - h * crop->y(), w, h), image);
  }
  painter.restore();
}

}  // namespace nimbar
