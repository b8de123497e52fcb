#pragma once

#include "panel/compact_geometry.h"
#include "model/tabs.h"

#include <QRectF>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// One screen as the layout sees it (y grows downwards; the top of a screen
// is its frame's top). Linux screens report no safe-area inset and no areas
// beside a camera housing.
struct NimbarScreenInfo {
  QRectF frame;
  QRectF visibleFrame;
  double safeTop = 0;
  std::optional<QRectF> auxLeft, auxRight;
};

// The notch metrics of the target screen (layout steps 6 to 8).
struct NimbarScreenMetrics {
  double notchHeight = 0;
  double notchWidth = 0;
  std::optional<double> notchCenterX;
  double compactWingLimit = nimbarGreatestLength;
  double compactNotchWidth = 0;
  double compactHeight = 30;
  double menuBar = 0;
  bool operator==(const NimbarScreenMetrics&) const = default;
};

// Whether the notch's width, centre line, wing room or gap differ: what the
// views draw from (the notch height and menu bar alone do not count).
bool nimbarNotchMetricsDiffer(const NimbarScreenMetrics& a, const NimbarScreenMetrics& b);

// `anchor` is the frame of the status item's button window when the panel
// is docked under it.
NimbarScreenMetrics nimbarScreenMetrics(const NimbarScreenInfo& screen,
                                        const std::optional<QRectF>& anchor);

struct NimbarPlacementInput {
  NimbarScreenInfo screen;
  NimbarScreenMetrics metrics;
  std::optional<QRectF> anchor;
  bool open = false;
  double prefWidth = 670;
  NimbarCompactWings wings;  // of the compact presentation
  double expandedHeight = 0;
  bool eventPeek = false;
  double openDamping = 0.8;
};

struct NimbarPlacement {
  QRectF bodyTarget;   // the visible body
  QRectF windowFrame;  // the panel window, shadow room included
  double expandedOffset = 0;
  double compactShift = 0;
  double bodyOffset = 0;  // handed to the shell
};

// Where the body is and how large the window is (layout steps 10 to 18).
// The window always has room for the tallest body plus the opening spring's
// overshoot, whatever the tab.
NimbarPlacement nimbarPlacement(const NimbarPlacementInput& in);

inline constexpr double nimbarExpandedBottomPadding = 32;
inline constexpr double nimbarAgentBottomPadding = 10;
inline constexpr double nimbarEventPeekHeight = 28;

// What the height of the expanded body depends on, per tab.
struct NimbarExpandedHeightInput {
  int tab = nimbarAgentsTab;
  bool message = false;
  std::optional<double> measured;  // the content height measured for this tab
  double gitPanelHeight = 0;
  bool catChatOpen = false;
  double agentEstimatedHeight = 0;
  bool coffeeAdvanced = false;
  double menuBarPanelHeight = 0;
  bool swap = false;
  bool help = false;
  bool snapshotHasTimer = false;
  std::string phase;
  int pluginCards = 0;
};

double nimbarExpandedHeight(const NimbarExpandedHeightInput& in);

// A connected screen: its display number and frame.
struct NimbarScreenChoice {
  uint32_t id = 0;
  QRectF frame;
};

struct NimbarTargetScreen {
  std::optional<size_t> index;        // into the screens; none when there are none
  std::optional<uint32_t> displayID;  // what to remember from now on
};

// The screen the panel goes on: the docking anchor's screen, else the
// remembered display while it is connected, else the one under the pointer,
// else the primary one.
NimbarTargetScreen nimbarTargetScreen(const std::vector<NimbarScreenChoice>& screens,
                                      std::optional<size_t> anchorScreen,
                                      std::optional<uint32_t> displayID, const QPointF& pointer,
                                      std::optional<size_t> primary);

}  // namespace nimbar
