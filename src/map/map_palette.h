#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <optional>
#include <vector>

class QPainter;

namespace nimbar {

// The colours of one zone: its inner light, plate, border (r, g, b on
// 0...255 and an opacity), title and outer glow.
struct NimbarMapZoneStyle {
  QColor glow;
  QColor base;
  std::array<double, 4> border;
  QColor label;
  QColor halo;
  // The border at 0.85 opacity while the zone holds the selection.
  QColor borderColor(bool active) const;
};

// The map's own colours, light or dark, independent of the panel's theme.
struct NimbarMapPalette {
  QColor background, stripe, edge, grid, title, control, controlText, caption, shade, radialShade;
  std::optional<QColor> titleGlow;
  double shadeStart = 0;
  double radialShadeStart = 0;
  std::array<NimbarMapZoneStyle, 3> zones;
  QColor textShadow;

  static NimbarMapPalette make(bool light);
};

// An sRGB colour from channels on 0...255 and an opacity 0...1.
QColor nimbarRGBA(double r, double g, double b, double a);
// Blends a towards b by t, channel by channel rounded to whole 1/255
// steps; opaque. A colour that cannot be read as sRGB counts as white.
QColor nimbarMix(const QColor& a, const QColor& b, double t);
QColor nimbarHex(const char* hex);

// Stripes `width` thick every `period` points across `rect` at `angle`
// degrees (0 horizontal, 90 vertical), clipped to the rectangle.
void nimbarStripes(QPainter& painter, const QRectF& rect, double angle, const QColor& color, double width,
                   double period);

// A deterministic noise in 0...1 in steps of 1/1023.
double nimbarStarNoise(int x, int y, int seed);
// Frame 1 in the first half of each period, else 0.
int nimbarSpriteFrame(double t, double duration, double delay);
// A torch's stepped flicker: (opacity, scale).
std::pair<double, double> nimbarTorchFrame(double t, double duration, double delay);
// The reticle's breathing factor, 1...1.08 every 1.6 s.
double nimbarReticleBreath(double t);
// The widest the brackets breathe, as a share of their still size.
constexpr double nimbarReticleWidestBreath = 1.08;
// Up to 8 dots for the ideas, on free ground at least 8 points from a zone.
std::vector<QPointF> nimbarIdeaDots(int count, const std::array<QRectF, 3>& zones, QSizeF world);

}  // namespace nimbar
