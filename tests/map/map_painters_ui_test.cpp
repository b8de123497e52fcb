// The map's painters drawn into images: sprite sizes, zones that stay put
// under reduced motion and inside their plate, the scene's selected star.
// The pictures are written to <build>/renders/map/ for a person to look at.
#include "core/gui/colors.h"
#include "map/map_scene.h"
#include "map/map_sprites.h"
#include "map/map_zones.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

QImage canvas(QSize size, QColor fill = Qt::transparent) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it must be filled before anything is painted. The
  // transparent default lets inkBounds tell painted pixels from untouched ones.
  image.fill(fill);
  return image;
}

// The smallest rectangle around all pixels that are not fully transparent, faint ones included; an
// image without ink gives a null rectangle. It needs a transparent canvas, as an opaque fill would
// count as ink everywhere.
QRect inkBounds(const QImage& image) {
  QRect r;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0) r = r.united(QRect(x, y, 1, 1));
  return r;
}

void save(const QImage& image, const QString& name) {
  const QString dir = QStringLiteral(NIMBAR_BINARY_DIR "/renders/map");
  // Saving an image does not create folders, so the path is made first; mkpath accepts one that
  // already exists.
  QDir().mkpath(dir);
  image.save(dir + "/" + name + ".png");
}

TEST(MapPainters, SpritesHaveTheirSizesPerDiameter) {
  struct Case {
    double diameter;
    int starCells;
    double bossPixel;
  } cases[] = {{18, 15, 2}, {24, 19, 3}, {30, 23, 3}, {36, 29, 4}, {12, 9, 2}};
  const QColor color = nimbarHex("#3A7BFF");
  QImage sheet = canvas(QSize(420, 200), nimbarHex("#0B1517"));
  // This painter stays open across all cases to collect the sprites on one sheet, whereas the
  // painters for single sprites are scoped so that each has finished before its image is measured.
  QPainter sheetPainter(&sheet);
  double x = 30;
  for (const auto& c : cases) {
    EXPECT_EQ(nimbarStarCells(c.diameter), c.starCells) << c.diameter;
    EXPECT_EQ(nimbarBossPixel(c.diameter), c.bossPixel) << c.diameter;
    QImage star = canvas(QSize(120, 120));
    {
      QPainter p(&star);
      drawNimbarStar(p, QPointF(60, 60), c.diameter, color, false, 3);
    }
    // The middle row is never ragged: it spans the whole disc.
    const QRect ink = inkBounds(star);
    // A star cell is 2 pixels wide, so 15 cells span at most 30 pixels. The lower bound lets the
    // ragged rim take up to 4 pixels, leaving at least 26.
    EXPECT_LE(ink.width(), 2 * c.starCells) << c.diameter;
    EXPECT_GE(ink.width(), 2 * c.starCells - 4) << c.diameter;
    QImage boss = canvas(QSize(120, 120));
    {
      QPainter p(&boss);
      drawNimbarBoss(p, QPointF(60, 60), c.diameter, color, true, 0);
    }
    // The boss is a grid of 11 by 12 cells: at diameter 18 a cell is 2 pixels and the ink 22 x 24,
    // at diameter 36 it is 4 and the ink 44 x 48.
    EXPECT_EQ(inkBounds(boss).size(), QSize(int(11 * c.bossPixel), int(12 * c.bossPixel))) << c.diameter;
    drawNimbarStar(sheetPainter, QPointF(x, 50), c.diameter, color, false, 3);
    drawNimbarBoss(sheetPainter, QPointF(x, 110), c.diameter, color, false, 1);
    drawNimbarDone(sheetPainter, QPointF(x, 170), color, false);
    x += 80;
  }
  QImage done = canvas(QSize(60, 60));
  {
    QPainter p(&done);
    // The half pixel puts the 27 wide box on whole pixels: 30.5 - 13.5 = 17. With cells of 3
    // pixels, column 2 then starts at 23.
    drawNimbarDone(p, QPointF(30.5, 30), color, true);
  }
  // The flag's figure fills its 27 x 30 box (columns 2 to 7 carry ink).
  EXPECT_EQ(inkBounds(done), QRect(QPoint(17 + 2 * 3, 30 - 19), QSize(6 * 3, 30)));
  // Painting has to end before the image is saved, while the painter itself lives on to the end of
  // the test.
  sheetPainter.end();
  save(sheet, "sprites");
}

TEST(MapPainters, TheSameSeedGivesTheSameRimAndTheDarkCoreIsWhite) {
  auto star = [](int seed, bool light) {
    QImage image = canvas(QSize(80, 80));
    QPainter p(&image);
    drawNimbarStar(p, QPointF(40, 40), 30, nimbarHex("#E5484D"), light, seed);
    return image;
  };
  // The rim's raggedness must come from the seed alone, or a star would change its shape with each
  // repaint; the second check shows that the seed has an effect.
  EXPECT_EQ(star(7, false), star(7, false));
  EXPECT_NE(star(7, false), star(8, false));
  EXPECT_EQ(star(7, false).pixelColor(40, 40), QColor(Qt::white));
  EXPECT_NE(star(7, true).pixelColor(40, 40), QColor(Qt::white));
}

// Paints the three zones on the palette's opaque background; `active` selects the first zone and
// leaves the others plain.
QImage zones(double time, bool reducedMotion, bool light, bool active) {
  const auto palette = NimbarMapPalette::make(light);
  const QRectF rects[3] = {{30, 36, 360, 290}, {440, 160, 236, 310}, {70, 370, 290, 140}};
  QImage image = canvas(QSize(720, 560), palette.background);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  for (int k = 0; k < 3; ++k) drawNimbarZone(p, k, rects[k], palette.zones[k], active && k == 0, time, reducedMotion);
  return image;
}

TEST(MapPainters, ZonesHoldStillUnderReducedMotionAndTorchesFlickerOtherwise) {
  // The two times differ by a fraction, so equal images mean that reduced motion takes no part of
  // the drawing from the clock. The next check uses the same times to prove that they would
  // otherwise show a difference.
  EXPECT_EQ(zones(100.0, true, false, false), zones(100.37, true, false, false));
  EXPECT_NE(zones(100.0, false, false, false), zones(100.37, false, false, false));
  save(zones(100, false, false, true), "zones-dark");
  save(zones(100, false, true, true), "zones-light");
}

TEST(MapPainters, NothingOfAPlateSpillsOutsideItsRoundedRectUnlessItGlows) {
  // Zone 1 without the selection has no halo, no torches and no skull, so
  // everything it draws lies inside its plate except its title's glyphs.
  const auto palette = NimbarMapPalette::make(false);
  const QRectF rect(40, 40, 236, 310);
  QImage image = canvas(QSize(320, 400));
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawNimbarZone(p, 1, rect, palette.zones[1], false, 0, true);
  }
  const QPainterPath plate = nimbarZonePlate(rect);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      // The canvas here is transparent, unlike that of zones(), so any alpha above 0 was painted
      // by the zone.
      if (qAlpha(image.pixel(x, y)) == 0) continue;
      const QRectF pixel(x, y, 1, 1);
      // A pixel counts as inside when its square touches the plate at all, which admits the half
      // covered pixels that antialiasing leaves along the edge.
      ASSERT_TRUE(plate.intersects(pixel)) << x << "," << y;
    }
  // Active, it glows beyond the plate.
  QImage active = canvas(QSize(320, 400));
  {
    QPainter p(&active);
    drawNimbarZone(p, 1, rect, palette.zones[1], true, 0, true);
  }
  // The probe sits at (280, 195), 4 pixels right of the plate's edge at 276 and halfway down, away
  // from the corners.
  EXPECT_GT(qAlpha(active.pixel(int(rect.right()) + 4, int(rect.center().y()))), 0);
}

// An empty `overdue` means that nothing is known about it, which is different from false.
NimbarTask task(const std::string& id, int64_t priority, bool today, std::optional<bool> overdue = {}, bool done = false) {
  NimbarTask t;
  t.id = id;
  t.title = "Task " + id;
  t.priority = priority;
  t.today = today;
  t.overdue = overdue;
  t.done = done;
  return t;
}

TEST(MapPainters, InTheDarkZoomedInTheSelectedStarsWhiteCoreSitsAtTheViewCentre) {
  const std::vector<NimbarTask> tasks = {task("a", 3, true), task("b", 2, true), task("c", 1, false),
                                         task("d", 2, false, true), task("e", 1, true, {}, true)};
  const auto layout = nimbarWorldLayout(tasks);
  const QSize size(560, 236);
  // At zoom 1.5 the camera aims at the node itself, not halfway to its zone, which puts the star
  // at the view's centre: 560 / 2 = 280 and 236 / 2 = 118.
  const auto cam = nimbarMapCameraTarget({&layout, std::string("a"), false, 1.5, {}, QSizeF(size)});
  NimbarMapSceneState state;
  // The state holds a pointer, so the layout must outlive the painting.
  state.layout = &layout;
  state.offset = cam.offset;
  state.zoom = cam.zoom;
  state.selected = "a";
  state.fg = Qt::white;
  // Time and date are fixed values instead of the clock's, so each run paints the same moment.
  state.time = 1000;
  state.date = QDate(2026, 12, 14);
  state.ideaCount = 3;
  QImage image = canvas(size);
  {
    QPainter p(&image);
    paintNimbarMapScene(p, QSizeF(size), state, NimbarMapPalette::make(false));
    // The reticle is painted after the scene so that it lies on top of it.
    paintNimbarReticle(p, *cam.reticle, 1, Qt::white);
  }
  EXPECT_EQ(image.pixelColor(280, 118), QColor(Qt::white));
  save(image, "scene-dark-selected");
}

TEST(MapPainters, TitlesAndLabels) {
  EXPECT_EQ(nimbarMapLabel("123456789"), "123456789");
  // Nine characters fit; the tenth is replaced by an ellipsis after the first nine.
  EXPECT_EQ(nimbarMapLabel("1234567890"), QStringLiteral("123456789…"));
  // Each thumb is two code points and four UTF-16 units, so nine of them take 36 units and still
  // may not be cut: the limit counts characters as a reader sees them.
  EXPECT_EQ(nimbarMapLabel("👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽"), QStringLiteral("👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽"));
  // 14 December 2026 is a Monday and opens ISO week 51. Either language is accepted, since the
  // title's wording may follow the machine's settings.
  const QString title = nimbarMapTitle(QDate(2026, 12, 14));
  EXPECT_TRUE(title.endsWith("Week 51") || title.endsWith(QStringLiteral("第 51 周"))) << title.toStdString();
}

}  // namespace
}  // namespace nimbar
