#pragma once

#include "model/compact_layout.h"
#include "model/compact_presentation.h"

#include <QPointF>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace nimbar {

// The measures the header's layout rules read: each tab's glyph width, the
// visible ink of each tab's symbol, and the inks of the header's buttons.
// The views fill it from the real symbols; tests give fixed widths.
struct NimbarHeaderInks {
  std::function<double(int tab)> glyphWidth;
  std::function<double(int tab)> tabInkWidth;
};

// The spacing of one header side by its width.
struct NimbarHeaderSide {
  double side = 0;     // width of each side of the notch
  bool narrow = false; // side < 220
  double pad = 16;     // room around one left tab glyph
  double spacing = 4;  // stack spacing between left tab frames
  double lead = 12;    // left side's inset before the shoulder
  double edge = 20;    // right side's trailing inset before the shoulder
};
NimbarHeaderSide nimbarHeaderSide(double panelWidth, double notch);

// Moves tabs from the end of the left side to the start of the right one
// until the left side fits beside the notch (never below one tab).
std::pair<std::vector<int>, std::vector<int>> nimbarHeaderSafeTabSides(const std::vector<int>& tabs,
                                                                       const NimbarLayout& layout, double wing,
                                                                       double controls, const NimbarHeaderInks& inks);

// The leading meters (by their widths) that fit `available`.
size_t nimbarHeaderSafeMeters(const std::vector<double>& meterWidths, double available);

struct NimbarHeaderRightRow {
  std::vector<int> left;
  std::vector<int> right;
  double gap = 12;
  double start = 0;  // free room at the start of the right side
  double edge = 20;
};

struct NimbarHeaderInput {
  std::vector<int> headerTabs;
  NimbarLayout layout;
  double panelWidth = 670;
  double notch = 0;
  bool launchControls = false;          // agents tab with hooks installed
  std::vector<double> buttonInkWidths;  // right-side buttons, in order
};

NimbarHeaderRightRow nimbarHeaderRightRow(const NimbarHeaderInput& in, const NimbarHeaderInks& inks);

// Room the left side leaves for usage meters.
double nimbarHeaderMeterBudget(const NimbarHeaderInput& in, const std::vector<int>& leftTabs,
                               const NimbarHeaderInks& inks);

// The collapsed bar's total width: the notch, both wings and the equal pad
// that keeps it at least 246 wide. Without a controller the bar is
// symmetric around a zero notch.
double nimbarViewCollapsedWidth(std::optional<double> compactNotch, const NimbarCompactWings& wings);

// The shared cat's two places (x from the body's centre, y from its top).
struct NimbarRiderSlot {
  QPointF compact;
  QPointF expanded;
};
NimbarRiderSlot nimbarCatOrigins(double collapsedWidth, double compactHeight, double panelWidth, double notch);

// For each tab in both the collapsed right wing and the header's right row:
// its icon centre in each state.
std::map<int, NimbarRiderSlot> nimbarSharedTabSlots(const std::optional<NimbarCompactPresentation>& presentation,
                                                    std::optional<double> compactNotch, double compactHeight,
                                                    double notch, const NimbarHeaderRightRow& row,
                                                    const NimbarHeaderInks& inks);

}  // namespace nimbar
