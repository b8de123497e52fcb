/*
 * Turns screen facts into the panel's geometry without keeping any state of its own.
 * nimbarTargetScreen picks a screen, nimbarScreenMetrics reduces a screen to notch and bar
 * measures, and nimbarPlacement combines such metrics with a given expanded height to place the
 * body and the larger window around it. nimbarExpandedHeight works out an expanded height from the
 * tab and its content.
 */
#include "panel/placement.h"

#include "panel/shell_state.h"
#include "model/tabs.h"

#include <algorithm>
#include <cmath>

namespace nimbar {

NimbarScreenMetrics nimbarScreenMetrics(const NimbarScreenInfo& screen,
                                        const std::optional<QRectF>& anchor) {
  NimbarScreenMetrics m;
  m.notchHeight = screen.safeTop;
  const auto notch = nimbarNotchSafeArea(screen.frame, m.notchHeight, screen.auxLeft, screen.auxRight, 8);
  m.notchWidth = notch.gap;
  m.notchCenterX = notch.centerX;
  m.compactNotchWidth = notch.notch;
  // The compact bar goes by the narrower `notch`, so each wing also gains half the difference to
  // `gap`: a gap of 200 and a notch of 180 add 10.
  m.compactWingLimit = notch.wingLimit + (notch.gap - notch.notch) / 2;
  m.menuBar = std::max(0.0, screen.visibleFrame.top() - screen.frame.top());
  if (anchor) {
    const double mid = anchor->center().x();
    m.notchWidth = 0;
    m.compactNotchWidth = 0;
    m.notchCenterX = mid;
    // A docked bar stays centred on the anchor, so the nearer screen edge sets the room: with a
    // screen from 0 to 1920 and mid at 1800, the limit is 1920 - 1800 - 8 = 112.
    m.compactWingLimit =
        std::max(0.0, std::min(mid - screen.frame.left(), screen.frame.right() - mid) - 8);
    m.compactHeight = m.menuBar > 0 ? m.menuBar : anchor->height();
  } else {
    m.compactHeight = nimbarCompactHeight(m.menuBar, m.notchHeight);
  }
  return m;
}

NimbarPlacement nimbarPlacement(const NimbarPlacementInput& in) {
  const auto& m = in.metrics;
  const QRectF& frame = in.screen.frame;
  NimbarPlacement p;

  double anchorX, expandedCenter;
  if (in.anchor) {
    anchorX = in.anchor->center().x();
    expandedCenter = nimbarExpandedCenterX(anchorX, in.prefWidth, frame, 8);
  } else {
    anchorX = m.notchCenterX.value_or(frame.center().x());
    expandedCenter = anchorX;
  }
  p.expandedOffset = expandedCenter - anchorX;

  const double collapsedW = nimbarCollapsedWidth(m.compactNotchWidth, in.wings);
  const double width = in.open ? in.prefWidth : collapsedW;
  p.compactShift = nimbarCompactOffset(m.compactNotchWidth, in.wings);
  double height;
  if (in.open) {
    height = std::min(in.expandedHeight, in.screen.visibleFrame.height() - 12);
  } else {
    height = m.compactHeight + (in.eventPeek ? nimbarEventPeekHeight : 0);
  }
  const double centre = in.open ? expandedCenter : anchorX + p.compactShift;
  p.bodyTarget = QRectF(centre - width / 2, frame.top(), width, height);
  p.bodyOffset = in.open ? p.expandedOffset : p.compactShift;

  const double maxW = std::max(collapsedW, in.prefWidth);
  const double overshoot = nimbarSpringOvershoot(in.openDamping);
  const double maxShift = std::max(std::abs(p.expandedOffset), std::abs(p.compactShift));
  // The window stays centred on the anchor while the body shifts inside it, so both sides get room
  // for the larger shift. With widths 200 and 670, damping 0.8 and no shift, the overshoot is
  // about 0.015, half the width is 338.6, rounded up to 339, and the window is 678 wide before the
  // shadow.
  const double windowW = 2 * std::ceil((maxW + (maxW - collapsedW) * overshoot) / 2 + maxShift);
  const double hMax = std::max(in.screen.visibleFrame.height() - 12, m.compactHeight);
  const double windowH = std::ceil(hMax + overshoot * (hMax - m.compactHeight) + 2);
  const double windowX = in.anchor ? in.anchor->center().x() : m.notchCenterX.value_or(frame.center().x());
  p.windowFrame = nimbarShellWindowRect(QRectF(windowX - windowW / 2, frame.top(), windowW, windowH));
  return p;
}

bool nimbarNotchMetricsDiffer(const NimbarScreenMetrics& a, const NimbarScreenMetrics& b) {
  return a.notchWidth != b.notchWidth || a.notchCenterX != b.notchCenterX || a.compactWingLimit != b.compactWingLimit ||
         a.compactNotchWidth != b.compactNotchWidth;
}

double nimbarExpandedHeight(const NimbarExpandedHeightInput& in) {
  const double msg = in.message ? 28 : 0;
  if (in.tab == nimbarGitTab) return in.gitPanelHeight + 38 + nimbarExpandedBottomPadding + msg;
  // A measurement of zero or less counts as not measured yet and falls through to the estimates
  // below. The git tab has already returned, so its measurement is not used.
  if (in.measured && *in.measured > 0) return *in.measured + nimbarExpandedBottomPadding;
  switch (in.tab) {
    case 0:
      return in.message ? 386 : 358;
    case 2:
      return 380;
    case 3:
      return in.catChatOpen ? 163 : 154;
    case 4:
      return in.agentEstimatedHeight + 38 + nimbarAgentBottomPadding;
    case 5:
      return in.coffeeAdvanced ? 230 + 38 + nimbarExpandedBottomPadding + msg : 64;
    case 6:
      return in.menuBarPanelHeight + 38 + nimbarExpandedBottomPadding + msg;
    default:
      break;
  }
  double base = 164;
  if (in.swap) {
    base = 260;
  } else if (in.help) {
    base = 270;
  } else if (in.snapshotHasTimer) {
    base = 192;
  } else if (in.phase == "end") {
    base = 214;
  }
  // At most four cards add height. A base of 164 with two cards gives 164 + 320 + 32 + 18 = 534,
  // or 562 with a message.
  return base + std::min(in.pluginCards, 4) * 160.0 + nimbarExpandedBottomPadding + 18 + msg;
}

NimbarTargetScreen nimbarTargetScreen(const std::vector<NimbarScreenChoice>& screens,
                                      std::optional<size_t> anchorScreen,
                                      std::optional<uint32_t> displayID, const QPointF& pointer,
                                      std::optional<size_t> primary) {
  // Docking hands the remembered display back unchanged, so it still applies once there is no
  // anchor. An index out of range falls through to the other choices.
  if (anchorScreen && *anchorScreen < screens.size()) return {anchorScreen, displayID};
  if (displayID) {
    for (size_t i = 0; i < screens.size(); ++i)
      if (screens[i].id == *displayID) return {i, displayID};
  }
  std::optional<size_t> chosen;
  for (size_t i = 0; i < screens.size() && !chosen; ++i)
    if (nimbarPointer(pointer, screens[i].frame)) chosen = i;
  if (!chosen && primary && *primary < screens.size()) chosen = primary;
  if (!chosen) return {std::nullopt, displayID};
  // Reached when no remembered display is connected, so the chosen screen becomes the one to
  // remember.
  return {chosen, screens[*chosen].id};
}

}  // namespace nimbar
