#pragma once

#include "model/compact_presentation.h"
#include "panel/glyphs/glyph_metrics.h"  // nimbarTabIconGap

#include <QRectF>

#include <array>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// Geometry of the collapsed bar beside the camera notch. Lengths are in
// points; x grows to the right. Linux screens have no notch: the rules for
// a screen without one apply there (no gap, both wings equally wide).

inline constexpr double nimbarCompactStatusGap = 8;
inline constexpr double nimbarCompactNarrowestSetting = 200;
inline constexpr double nimbarCompactCupWidth = 19.5;
inline constexpr double nimbarGreatestLength = std::numeric_limits<double>::max();

// Everything the fitting depends on; also the key of the model's cache.
struct NimbarCompactInput {
  std::optional<NimbarCompactTabs> tabs;
  std::vector<std::string> extras;
  std::optional<int> badge;
  std::optional<std::string> status;
  bool detailed = false;
  double limit = nimbarGreatestLength;
  double width = 0;
  bool symmetric = true;
  bool operator==(const NimbarCompactInput&) const = default;
};

// Text and icon widths the bar is measured with. The views install the
// widths of the icons they draw; until then every tab icon is 14 points
// wide and the agents tab's cat 22.
struct NimbarCompactMetrics {
  std::array<double, 9> tabGlyphWidths{14, 14, 14, 14, nimbarCompactCatWidth, 14, 14, 14, 14};
  // Width of a status text in the bar's monospaced status font.
  std::function<double(const std::string&)> statusTextWidth;
  // Width of a count's decimal text in the badge font (not rounded).
  std::function<double(int)> badgeTextWidth;

  // Measured with the application's fonts (needs a GUI application).
  static const NimbarCompactMetrics& shared();
  static void setShared(NimbarCompactMetrics metrics);
};

double nimbarTabRowWidth(const std::vector<int>& tabs, double gap, const NimbarCompactMetrics& m);
NimbarCompactWings nimbarCompactWingSides(const std::optional<NimbarCompactTabs>& tabs, double cart,
                                          bool detailed, std::optional<double> minimum,
                                          const NimbarCompactMetrics& m);
double nimbarCompactWing(const std::optional<NimbarCompactTabs>& tabs, double cart, bool detailed,
                         std::optional<double> minimum, const NimbarCompactMetrics& m);


double nimbarCompactStatusWidth(const std::string& text, const NimbarCompactMetrics& m);
double nimbarCompactBadgeOverflow(std::optional<int> count, const NimbarCompactMetrics& m);

// Fits the bar into its room: drops the status, the badge, the cups, then
// tab icons in the order 8, 5, 0, 1, 2, 3, 6, 7 until it fits.
NimbarCompactPresentation nimbarCompactPresentation(const NimbarCompactInput& input,
                                                    const NimbarCompactMetrics& m);

// The wing target of the compact width preference for a notch width.
double nimbarCompactWidthTarget(double compactWidth, double notch);

// Widths of the whole bar: narrower than 246 points it is padded equally.
double nimbarCollapsedWidth(double notchWidth, const NimbarCompactWings& wings);
double nimbarCollapsedWidth(double notchWidth, double wing = 37);
NimbarCompactWings nimbarCompactFrameWings(double notchWidth, const NimbarCompactWings& wings);
// How far the bar's centre lies right of the notch centre.
double nimbarCompactOffset(double notchWidth, const NimbarCompactWings& wings);

// The notch of one screen.
struct NimbarNotchSafeArea {
  double centerX = 0;
  double gap = 0;
  double wingLimit = 0;
  double notch = 0;
  bool operator==(const NimbarNotchSafeArea&) const = default;
};

// `left` and `right` are the menu-bar areas beside the camera housing (none
// on screens without a notch, which is every Linux screen); `height` is the
// top safe-area inset.
NimbarNotchSafeArea nimbarNotchSafeArea(const QRectF& screen, double height,
                                        const std::optional<QRectF>& left,
                                        const std::optional<QRectF>& right, double margin);

double nimbarCompactHeight(double menuBar, double notch);

// The tab under x (from the bar's left edge), or none.
std::optional<int> nimbarCompactZone(double x, double width, double notch,
                                     const std::optional<NimbarCompactTabs>& tabs, double cart,
                                     std::optional<double> leftWing, const NimbarCompactMetrics& m);

// Small helpers of placement and pointer logic (y grows downwards).
QRectF nimbarWindowRect(const QRectF& screenFrame, double width, double height,
                        std::optional<double> centerX);
double nimbarExpandedCenterX(double anchorX, double width, const QRectF& screenFrame,
                             double margin = 8);
QRectF nimbarHeaderMenuRect(const QRectF& bodyBounds, bool expanded);
bool nimbarPointer(const QPointF& point, const QRectF& rect);
bool nimbarOpenPointerInside(const QPointF& point, const QRectF& body, bool visible);
// Whether an editor's content holds the panel open: marked (uncommitted)
// input, or text that is more than white space.
bool nimbarEditorHoldsOpen(bool hasEditor, bool hasMarkedText, const std::string& text);

}  // namespace nimbar
