/*
 * Works out horizontal places and widths for the header and the collapsed bar from numbers alone,
 * without touching a widget. The panel and notch widths give each side's spacing;
 * nimbarHeaderRightRow then splits the tabs between the sides and settles the right row's gap.
 * That finished row feeds nimbarSharedTabSlots, which pairs its icon centres with those of the
 * collapsed wing. Places are measured from the body's centre, so the left side is negative.
 */
#include "panel/views/header_layout.h"

#include "model/tabs.h"
#include "panel/glyphs/tab_icons.h"
#include "panel/glyphs/tab_vocabulary.h"
#include "panel/views/view_metrics.h"

#include <algorithm>
#include <numeric>

namespace nimbar {

namespace {

// Three glyphs 18 wide with pad 16 and gap 4 take 3 * 34 + 2 * 4 = 110. The empty case is handled
// apart because size() - 1 is unsigned and would wrap.
double leftTabsWidth(const std::vector<int>& tabs, double pad, double gap, const NimbarHeaderInks& inks) {
  double width = 0;
  for (int t : tabs) width += inks.glyphWidth(t) + pad;
  return width + gap * static_cast<double>(tabs.empty() ? 0 : tabs.size() - 1);
}

}  // namespace

// A panel of 670 with a notch of 200 leaves sides of 235, which are wide; a notch of 250 leaves
// 210, which is narrow. Pad and spacing add up to 20 in both cases.
NimbarHeaderSide nimbarHeaderSide(double panelWidth, double notch) {
  NimbarHeaderSide s;
  s.side = std::max((panelWidth - std::max(notch, 0.0)) / 2, 0.0);
  s.narrow = s.side < nimbarNarrowSide;
  s.pad = s.narrow ? 12 : 16;
  s.spacing = 20 - s.pad;
  s.lead = s.narrow ? 8 : 12;
  s.edge = s.narrow ? 14 : 20;
  return s;
}

std::pair<std::vector<int>, std::vector<int>> nimbarHeaderSafeTabSides(const std::vector<int>& tabs,
                                                                       const NimbarLayout& layout, double wing,
                                                                       double controls, const NimbarHeaderInks& inks) {
  auto [left, right] = nimbarTabBarSides(tabs, layout.left, layout.right);
  const bool narrow = wing < nimbarNarrowSide;
  const double edge = narrow ? 8 : 12, pad = narrow ? 12 : 16, gap = 20 - pad;
  auto needed = [&] { return controls + edge + nimbarExpandedShoulder + leftTabsWidth(left, pad, gap, inks) + 8; };
  // The need is measured again after each move. Taking from the back and inserting at the front
  // keeps the bar's order: left 4, 1, 2 and right 3 become left 4, 1 and right 2, 3. The last left
  // tab stays even if it does not fit.
  while (wing < needed() && left.size() > 1) {
    right.insert(right.begin(), left.back());
    left.pop_back();
  }
  return {left, right};
}

// Widths of 50 and 50 in a room of 100 reach 56, then 110, so one meter fits. An exact fit counts,
// and a negative room admits none.
size_t nimbarHeaderSafeMeters(const std::vector<double>& meterWidths, double available) {
  double total = 0;
  for (size_t i = 0; i < meterWidths.size(); ++i) {
    total += (i == 0 ? 6 : 4) + meterWidths[i];
    if (total > available) return i;
  }
  return meterWidths.size();
}

NimbarHeaderRightRow nimbarHeaderRightRow(const NimbarHeaderInput& in, const NimbarHeaderInks& inks) {
  const auto s = nimbarHeaderSide(in.panelWidth, in.notch);
  NimbarHeaderRightRow row;
  row.edge = s.edge;
  const double controls = in.launchControls ? 56 : 0;
  std::tie(row.left, row.right) = nimbarHeaderSafeTabSides(in.headerTabs, in.layout, s.side, controls, inks);
  const double buttons = std::accumulate(in.buttonInkWidths.begin(), in.buttonInkWidths.end(), 0.0);
  const double k = static_cast<double>(in.buttonInkWidths.size());
  // Each tab and button brings one gap, less half a gap for the row. With edge 20, two buttons of
  // 30 together, two tabs of 14 and a gap of 12, this is 20 + 30 + 52 + 24 - 6 = 120 plus the
  // shoulder.
  auto width = [&](double g) {
    double tabs = 0;
    for (int t : row.right) tabs += inks.tabInkWidth(t) + g;
    return s.edge + buttons + tabs + g * k - g / 2 + nimbarExpandedShoulder;
  };
  row.gap = nimbarHeaderTabGap(s.side, width);
  row.start = std::max(s.side - width(row.gap), 0.0);
  return row;
}

// Pass the left tabs that nimbarHeaderRightRow kept, since moved tabs no longer take room here.
// The result can be negative.
double nimbarHeaderMeterBudget(const NimbarHeaderInput& in, const std::vector<int>& leftTabs,
                               const NimbarHeaderInks& inks) {
  const auto s = nimbarHeaderSide(in.panelWidth, in.notch);
  const double leftRow = leftTabsWidth(leftTabs, s.pad, s.spacing, inks);
  const double launch = in.launchControls ? s.spacing + 48 : 0;
  return s.side - s.lead - nimbarExpandedShoulder - leftRow - launch - 8 - 2 * s.spacing;
}

double nimbarViewCollapsedWidth(std::optional<double> compactNotch, const NimbarCompactWings& wings) {
  if (compactNotch) {
    const double n = *compactNotch;
    // A notch of 100 with wings of 40 and 30 gets 38 on each side, which makes 246.
    const double pad = std::max(nimbarCompactMinWidth - (n + wings.left + wings.right), 0.0) / 2;
    return n + wings.left + wings.right + 2 * pad;
  }
  const double m = wings.widest();
  const double pad = std::max(nimbarCompactMinWidth - 2 * m, 0.0) / 2;
  return 2 * (m + pad);
}

NimbarRiderSlot nimbarCatOrigins(double collapsedWidth, double compactHeight, double panelWidth, double notch) {
  const double px = nimbarCompactGlyphPx;
  // These insets repeat those of nimbarHeaderSide and the tab padding of 6 or 8, so the cat lands
  // on the first tab's glyph only while they agree.
  const bool narrow = (panelWidth - std::max(notch, 0.0)) / 2 < nimbarNarrowSide;
  NimbarRiderSlot slot;
  slot.compact = QPointF(-collapsedWidth / 2 + nimbarCompactLeadingInset, (compactHeight - 8 * px) / 2);
  slot.expanded = QPointF(-panelWidth / 2 + (narrow ? 8 : 12) + nimbarExpandedShoulder + (narrow ? 6 : 8),
                          (nimbarHeaderHeight - 8 * px) / 2);
  return slot;
}

std::map<int, NimbarRiderSlot> nimbarSharedTabSlots(const std::optional<NimbarCompactPresentation>& presentation,
                                                    std::optional<double> compactNotch, double compactHeight,
                                                    double notch, const NimbarHeaderRightRow& row,
                                                    const NimbarHeaderInks& inks) {
  std::map<int, NimbarRiderSlot> found;
  if (!presentation || !presentation->tabs || presentation->tabs->right.empty()) return found;
  const auto& wings = presentation->wings;
  double leftPart, rightPart;
  if (compactNotch) {
    const double pad = std::max(nimbarCompactMinWidth - (*compactNotch + wings.left + wings.right), 0.0) * 0.5;
    rightPart = wings.right + pad;
    leftPart = *compactNotch + wings.left + pad;
  } else {
    const double w = wings.widest();
    const double pad = std::max(nimbarCompactMinWidth - 2 * w, 0.0) * 0.5;
    leftPart = rightPart = w + pad;
  }
  std::map<int, double> compactX;
  // Half the sum of both parts is half the bar's width, so x starts at the right edge less the
  // inset. Walking backwards, a last glyph 18 wide is centred 9 left of there, and the one before
  // it ends 38 left.
  double x = (leftPart + rightPart) * 0.5 - nimbarCompactTrailingInset;
  const auto& wing = presentation->tabs->right;
  for (auto it = wing.rbegin(); it != wing.rend(); ++it) {
    const double w = inks.glyphWidth(*it);
    compactX[*it] = x - w / 2;
    x -= w + 20;
  }
  // Starts at the notch's right edge plus the row's free room. With gap 12 and ink 14 the centre
  // lies 13 further on and the next tab starts at 26. A tab missing from the collapsed wing gets
  // no slot but still moves the cursor.
  double cursor = std::max(notch, 0.0) * 0.5 + row.start;
  for (int tab : row.right) {
    const double ink = inks.tabInkWidth(tab);
    if (auto c = compactX.find(tab); c != compactX.end())
      found[tab] = {QPointF(c->second, compactHeight * 0.5), QPointF(cursor + row.gap * 0.5 + ink * 0.5, 16)};
    cursor += row.gap + ink;
  }
  return found;
}

}  // namespace nimbar
