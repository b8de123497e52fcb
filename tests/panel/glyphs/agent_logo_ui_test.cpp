// The composite agent marks rendered offscreen and read at probe points of
// their 24-unit design box; the PNGs go to <build>/renders/logos/.
#include "panel/glyphs/agent_logo.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace nimbar {
namespace {

// Paints each agent's mark into an image of its own and checks its colours at chosen points.
// Building a Logo does all the drawing and also writes the PNG; the test then passes each probe's
// point to at() and the colour found there to that probe's predicate. Predicates accept ranges of
// colour, which leaves room for gradients and smoothed edges. Points are given in the 24-unit box
// whatever the image's real size.
constexpr double kPx = 4;  // large enough that a probe sits well inside its shape

struct Logo {
  QImage image;
  double size = 0;

  explicit Logo(const std::string& source) {
    const AgentBrand brand = agentBrand(source);
    size = agentVectorLogo(brand).side * kPx;
    // Rounded up so that a fractional size keeps its last partial pixel: 90.5 gives a 91-pixel
    // image.
    const int side = static_cast<int>(std::ceil(size));
    image = QImage(side, side, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so without this the probes that expect transparency
    // could read anything.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The size passed here is the one at() scales by; if the two differed, probes would land on
    // the wrong part of the mark.
    paintAgentLogo(p, brand, AgentStatus::ready, 0, false, size);
    // Painting must be finished before the image is saved and read.
    p.end();
    QDir().mkpath(QString(NIMBAR_BINARY_DIR) + "/renders/logos");
    image.save(QString(NIMBAR_BINARY_DIR) + "/renders/logos/" + QString::fromStdString(source) + ".png");
  }
  // The colour at (x, y) of the 24 box.
  QColor at(double x, double y) const {
    // At a size of 96, the point (10.4, 12.5) becomes 41.6 and 50 and reads pixel (41, 50).
    // Coordinates must stay from 0 to below 24 to fall inside the image.
    return image.pixelColor(static_cast<int>(x / 24 * size), static_cast<int>(y / 24 * size));
  }
};

struct Probe {
  double x, y;
  const char* what;
  // Gets the unmodified colour, alpha included, and returns true if the probe passes.
  std::function<bool(const QColor&)> holds;
};

// Alpha from 16 to 240 is neither opaque nor clear, so a probe on a half-covered edge pixel fails
// both.
bool opaque(const QColor& c) { return c.alpha() > 240; }
bool clear(const QColor& c) { return c.alpha() < 16; }
bool white(const QColor& c) { return opaque(c) && c.red() > 235 && c.green() > 235 && c.blue() > 235; }
bool black(const QColor& c) { return opaque(c) && c.red() < 30 && c.green() < 30 && c.blue() < 30; }
// Adds up the differences of the three channels, and the sum must stay below the tolerance.
// Against 0x3186FF, which is (49, 134, 255), a pixel of (55, 140, 250) differs by 6 + 6 + 5 = 17
// and passes; 10 off in each channel makes 30 and fails.
bool near(const QColor& c, uint32_t hex, int tolerance = 24) {
  const QColor e = QColor::fromRgb(hex);
  return opaque(c) && std::abs(c.red() - e.red()) + std::abs(c.green() - e.green()) + std::abs(c.blue() - e.blue()) < tolerance;
}
// Green must lead red by more than 80 but blue by only 1, so a green leaning towards blue still
// counts. The lower alpha bound also admits partly covered pixels.
bool greenest(const QColor& c) { return c.alpha() > 160 && c.green() > c.red() + 80 && c.green() > c.blue(); }
bool bluest(const QColor& c) { return c.alpha() > 160 && c.blue() > c.red() + 80 && c.blue() > c.green(); }

TEST(AgentLogoUi, CompositeMarksAtTheirProbePoints) {
  const struct {
    const char* source;
    std::vector<Probe> probes;
  } cases[] = {
      {"gemini",
       {{12, 5, "top arm reddened", [](const QColor& c) { return opaque(c) && c.red() > 150 && c.red() > c.green() + 60; }},
        {5, 12, "left arm yellow", [](const QColor& c) { return opaque(c) && c.red() > 180 && c.green() > 130 && c.blue() < 90; }},
        {12, 19, "bottom arm green", [](const QColor& c) { return greenest(c); }},
        {19, 12, "right arm the plain blue", [](const QColor& c) { return near(c, 0x3186FF); }}}},
      {"codebuddy",
       {{3, 3, "far corner of the badge", [](const QColor& c) { return near(c, 0x6C4DFF, 30); }},
        {21.5, 22.5, "badge near the gradient's centre", [](const QColor& c) { return opaque(c) && c.green() > c.red() + 60; }},
        {6.5, 17, "the cat", [](const QColor& c) { return white(c); }},
        {10.4, 12.5, "an eye", [](const QColor& c) { return white(c); }},
        {12, 12.5, "the visor shows the badge", [](const QColor& c) { return opaque(c) && !white(c); }}}},
      {"workbuddy",
       {{0.4, 0.4, "outside the circle", [](const QColor& c) { return clear(c); }},
        {0.8, 12, "the circle's left edge", [](const QColor& c) { return opaque(c) && c.green() > 180 && c.red() < 40; }},
        {12, 10, "the bubble", [](const QColor& c) { return opaque(c) && c.red() > 220; }},
        {12.19, 20.37, "a capsule", [](const QColor& c) { return white(c); }},
        {17, 21, "the warm light", [](const QColor& c) { return opaque(c) && c.red() > 70 && c.red() < 200; }}}},
      {"qoderwork",
       {{3, 20, "the tile", [](const QColor& c) { return near(c, 0x2ADB5C); }},
        {8.5, 7.6, "an eye", [](const QColor& c) { return white(c); }},
        {8.5, 10, "a pupil", [](const QColor& c) { return black(c); }},
        {12, 18, "the loop", [](const QColor& c) { return black(c); }}}},
      {"antigravity",
       {{12, 1, "above the arch", [](const QColor& c) { return clear(c); }},
        {12, 15, "under the arch", [](const QColor& c) { return clear(c); }},
        {4.3, 20.5, "left leg green", [](const QColor& c) { return greenest(c); }},
        {19.7, 20.5, "right leg blue", [](const QColor& c) { return bluest(c); }},
        {12, 5, "top warm", [](const QColor& c) { return opaque(c) && c.red() > 200 && c.blue() < 130; }}}},
      {"qwenwork",
       {{1.5, 12, "the square reaches the box's edge", [](const QColor& c) { return near(c, 0x1DCA63); }},
        {12, 0.6, "and its top", [](const QColor& c) { return near(c, 0x1DCA63); }},
        {0.3, 0.3, "round corner", [](const QColor& c) { return clear(c); }}}},
  };
  for (const auto& c : cases) {
    const Logo logo(c.source);
    for (const auto& probe : c.probes) {
      const QColor seen = logo.at(probe.x, probe.y);
      // EXPECT lets the remaining probes run after a failure, and the message gives the colour as
      // #AARRGGBB so that a wrong alpha shows too.
      EXPECT_TRUE(probe.holds(seen)) << c.source << " at (" << probe.x << ", " << probe.y << "), " << probe.what << ": "
                                     << seen.name(QColor::HexArgb).toStdString();
    }
  }
}

}  // namespace
}  // namespace nimbar
