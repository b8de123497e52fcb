/*
 * Works out how wide the two wings of the collapsed bar are, drops content until it fits, and maps
 * a pointer position back to a tab. Text and icon widths come in through a metrics object, so
 * apart from the shared instance the functions depend on their arguments alone. Fitting yields the
 * wings; the width, frame and offset functions then pad them to the bar's minimum width. Hit
 * testing repeats the layout's spacing, so a change to one has to be made in the other.
 */
#include "panel/compact_geometry.h"

#include "core/preferences.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace layout = NimbarShared::Layout;

namespace {

NimbarCompactMetrics measuredMetrics() {
  NimbarCompactMetrics m;
  m.statusTextWidth = [](const std::string& text) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(11);
    font.setWeight(QFont::Medium);
    return QFontMetricsF(font).horizontalAdvance(QString::fromStdString(text));
  };
  m.badgeTextWidth = [](int count) {
    QFont font;
    font.setPointSizeF(8);
    font.setBold(true);
    return QFontMetricsF(font).horizontalAdvance(QString::number(count));
  };
  return m;
}

// Creating the set looks up no font: both closures do that when they are called.
NimbarCompactMetrics& sharedMetrics() {
  static NimbarCompactMetrics metrics = measuredMetrics();
  return metrics;
}

void removeTab(std::vector<int>& list, int tab) {
  list.erase(std::remove(list.begin(), list.end(), tab), list.end());
}

}  // namespace

const NimbarCompactMetrics& NimbarCompactMetrics::shared() { return sharedMetrics(); }
void NimbarCompactMetrics::setShared(NimbarCompactMetrics metrics) { sharedMetrics() = std::move(metrics); }

double nimbarTabRowWidth(const std::vector<int>& tabs, double gap, const NimbarCompactMetrics& m) {
  // Without this, size() - 1 would wrap round to a huge unsigned number.
  if (tabs.empty()) return 0;
  // Gaps lie only between icons: three 14-point icons with a gap of 20 take 3 * 14 + 2 * 20 = 82.
  // A tab outside 0 to 8 adds no glyph width but still counts for a gap.
  double width = gap * static_cast<double>(tabs.size() - 1);
  for (int t : tabs)
    if (t >= 0 && t < 9) width += m.tabGlyphWidths[static_cast<size_t>(t)];
  return width;
}

// The left wing holds `cart` (badge overflow, cups and status), the cat and the left icons, each
// icon with a gap before it. The right wing has icons only, with gaps between them. A missing
// `minimum` means the layout's standard wing; passing 0 gives the width the content itself needs.
NimbarCompactWings nimbarCompactWingSides(const std::optional<NimbarCompactTabs>& tabs, double cart,
                                          bool detailed, std::optional<double> minimum,
                                          const NimbarCompactMetrics& m) {
  const double floor = minimum.value_or(detailed ? layout::detailedNotchWing : layout::notchWing);
  double leftRow = 0;
  if (tabs)
    for (int t : tabs->left) leftRow += nimbarTabIconGap + nimbarTabRowWidth({t}, 0, m);
  NimbarCompactWings wings;
  wings.left = std::max(floor, std::ceil(cart + layout::compactLeadingInset + nimbarCompactCatWidth + leftRow + 2));
  if (!tabs || tabs->right.empty()) {
    wings.right = std::max(floor, 0.0);
  } else {
    wings.right = std::max(
        floor, std::ceil(layout::compactTrailingInset + nimbarTabRowWidth(tabs->right, nimbarTabIconGap, m) + 2));
  }
  return wings;
}

double nimbarCompactWing(const std::optional<NimbarCompactTabs>& tabs, double cart, bool detailed,
                         std::optional<double> minimum, const NimbarCompactMetrics& m) {
  return nimbarCompactWingSides(tabs, cart, detailed, minimum, m).widest();
}

double nimbarCompactStatusWidth(const std::string& text, const NimbarCompactMetrics& m) {
  return std::ceil(m.statusTextWidth ? m.statusTextWidth(text) : 0);
}

// The cat's width already has room for a badge as wide as "0"; only what goes beyond that counts.
// If "0" is 5 points wide and "12" is 10, the overflow is 5; a narrower digit gives 0, not a
// negative width.
double nimbarCompactBadgeOverflow(std::optional<int> count, const NimbarCompactMetrics& m) {
  if (!count || !m.badgeTextWidth) return 0;
  const double leading = nimbarCompactCatWidth - m.badgeTextWidth(0);
  return std::ceil(std::max(0.0, (leading + m.badgeTextWidth(*count)) - nimbarCompactCatWidth));
}

// Works on copies of the input's contents, which the lambdas below capture by reference, so each
// measurement sees what has been dropped so far. Less important content goes first, and nothing
// more is dropped once the rest fits.
NimbarCompactPresentation nimbarCompactPresentation(const NimbarCompactInput& input,
                                                    const NimbarCompactMetrics& m) {
  auto tabs = input.tabs;
  auto extras = input.extras;
  auto badge = input.badge;
  auto status = input.status;
  const bool detailed = input.detailed, symmetric = input.symmetric;

  const double wingMinimum = detailed ? layout::detailedNotchWing : layout::notchWing;
  auto extrasWidth = [&] {
    return nimbarCompactCupWidth * static_cast<double>(std::count(extras.begin(), extras.end(), "awake"));
  };
  auto cart = [&] {
    double statusSpan = status ? nimbarCompactStatusWidth(*status, m) + nimbarCompactStatusGap : 0;
    return nimbarCompactBadgeOverflow(badge, m) + extrasWidth() + statusSpan;
  };
  // A minimum of 0 keeps the standard wing width from hiding how much room the content really
  // takes.
  auto sides = [&] { return nimbarCompactWingSides(tabs, cart(), detailed, 0.0, m); };
  auto measure = [&] { return symmetric ? sides().widest() : sides().left; };

  const double cap = std::max(input.limit, 0.0);
  // A width of 0 or less means that no target is set, which leaves `limit` as the only bound.
  const double target = input.width > 0 ? std::max(input.width, wingMinimum) : nimbarGreatestLength;
  // The left wing with nothing but the cat, which is not dropped. The left side is allowed at
  // least this much, unless the cap is smaller still.
  const double base = nimbarCompactWingSides(std::nullopt, 0, detailed, 0.0, m).left;
  const double maxLeft = std::min(std::max(base, target), cap);
  const double maxRight = std::min(target, cap);

  // These three steps look at the left wing (or the wider one when symmetric), because status,
  // badge and cups take no room on the right. Each step measures again, so dropping the status can
  // save the badge.
  if (measure() > maxLeft) status.reset();
  if (measure() > maxLeft) badge.reset();
  if (measure() > maxLeft) extras.erase(std::remove(extras.begin(), extras.end(), "awake"), extras.end());
  for (int tab : {8, 5, 0, 1, 2, 3, 6, 7}) {
    auto s = sides();
    bool overflows = measure() > maxLeft || (!symmetric && s.right > maxRight) ||
                     (symmetric && s.widest() > maxLeft);
    if (!overflows || !tabs) continue;
    // Equal wings are as wide as the wider one, so the tab goes from whichever side has it.
    // Otherwise each side gives up tabs only for its own overflow.
    if (symmetric) {
      removeTab(tabs->left, tab);
      removeTab(tabs->right, tab);
    } else {
      if (sides().left > maxLeft) removeTab(tabs->left, tab);
      if (sides().right > maxRight) removeTab(tabs->right, tab);
    }
  }

  NimbarCompactPresentation out;
  out.tabs = tabs;
  out.extras = extras;
  out.badge = badge;
  out.status = status;
  out.extrasWidth = extrasWidth();
  const auto s = sides();
  // The wings are stretched to the wanted width, but not beyond the cap. With a minimum below 60,
  // a width of 60 and a cap of 100, content of 45 gets a wing of 60; with a cap of 50 it gets 50.
  const double floor = std::min(std::max(input.width, wingMinimum), cap);
  out.wings.left = std::max(std::min(s.left, cap), floor);
  out.wings.right = std::max(std::min(s.right, cap), floor);
  if (symmetric) out.wings.left = out.wings.right = out.wings.widest();
  return out;
}

// Returns the `width` that the fitting takes: 0 for no target, 1 for the narrowest setting, which
// the fitting raises to its minimum wing. Otherwise it is half of what the notch leaves, rounded
// up: 301 with a notch of 180 gives 61. A notch wider than the setting still gives 1, since 0
// would lift the limit.
double nimbarCompactWidthTarget(double compactWidth, double notch) {
  if (compactWidth <= 0) return 0;
  if (compactWidth <= nimbarCompactNarrowestSetting) return 1;
  return std::max(std::ceil((compactWidth - notch) / 2), 1.0);
}

namespace {
// Half of what is missing to the minimum width, for each side. With a minimum of 246, a notch of
// 100 and wings of 40 and 50, that is (246 - 190) / 2 = 28.
double padding(double n, const NimbarCompactWings& w) {
  return std::max(0.0, layout::compactMinWidth - (n + w.left + w.right)) / 2;
}
}  // namespace

double nimbarCollapsedWidth(double notchWidth, const NimbarCompactWings& wings) {
  const double pad = padding(notchWidth, wings);
  return (wings.right + pad) + notchWidth + (wings.left + pad);
}

double nimbarCollapsedWidth(double notchWidth, double wing) {
  return nimbarCollapsedWidth(notchWidth, NimbarCompactWings{wing, wing});
}

NimbarCompactWings nimbarCompactFrameWings(double notchWidth, const NimbarCompactWings& wings) {
  const double pad = padding(notchWidth, wings);
  return {wings.left + pad, wings.right + pad};
}

// Both sides get the same padding, so it cancels out: wings of 40 on the left and 50 on the right
// put the centre 5 points to the right.
double nimbarCompactOffset(double notchWidth, const NimbarCompactWings& wings) {
  const auto framed = nimbarCompactFrameWings(notchWidth, wings);
  return (framed.right - framed.left) / 2;
}

NimbarNotchSafeArea nimbarNotchSafeArea(const QRectF& screen, double height,
                                        const std::optional<QRectF>& left,
                                        const std::optional<QRectF>& right, double margin) {
  // Counts as a notch only if both areas have a width and leave space between them.
  if (height > 0 && left && right && left->width() > 0 && right->width() > 0 &&
      right->left() > left->right()) {
    // The margin widens the gap on both sides. Areas ending at 600 and starting at 800 with a
    // margin of 10 give a centre of 700, a gap of 220 and a notch of 200. On a screen from 0 to
    // 1400 the wing limit is 590 - 10 = 580, taken from the tighter side so that equal wings fit
    // on both.
    const double lx = left->right() - margin, rx = right->left() + margin;
    return {(lx + rx) / 2, rx - lx,
            std::max(0.0, std::min(screen.right() - rx, lx - screen.left()) - margin),
            right->left() - left->right()};
  }
  return {screen.center().x(), 0, std::max(0.0, screen.width() / 2 - margin), 0};
}

double nimbarCompactHeight(double menuBar, double notch) {
  if (menuBar > 0) return std::max(menuBar, notch);
  if (notch > 0) return notch;
  return layout::compactMinHeight;
}

// `cart` and `leftWing` must be the values the bar was laid out with, or the zones drift away from
// the icons. Points over the notch belong to no tab.
std::optional<int> nimbarCompactZone(double x, double width, double notch,
                                     const std::optional<NimbarCompactTabs>& tabs, double cart,
                                     std::optional<double> leftWing, const NimbarCompactMetrics& m) {
  if (x < 0 || x > width) return std::nullopt;
  const double leftW = leftWing.value_or((width - notch) / 2);
  auto glyphWidth = [&](int t) { return nimbarTabRowWidth({t}, 0, m); };
  if (x < leftW) {
    // The right edge of the cat. Everything up to 10 points past it, including the status and
    // badge, answers with `glyph`.
    double g = cart + layout::compactLeadingInset + nimbarCompactCatWidth;
    if (x < g + 10) return tabs ? tabs->glyph : std::nullopt;
    if (!tabs) return std::nullopt;
    for (int t : tabs->left) {
      // A zone reaches 10 points beyond its icon on both sides. With g at 100 and 14-point icons,
      // the first icon spans 120 to 134 and its zone 110 to 144, where the next begins; the
      // earlier tab wins the shared point.
      if (x >= g + 10 && x <= g + 20 + glyphWidth(t) + 10) return t;
      g += 20 + glyphWidth(t);
    }
    return std::nullopt;
  }
  if (x > notch + leftW) {
    if (!tabs) return std::nullopt;
    const auto& right = tabs->right;
    for (size_t i = 0; i < right.size(); ++i) {
      // Right icons are placed from the trailing edge, so the position of one depends on the icons
      // after it. The last one's zone runs on to the end of the bar.
      double s = 0;
      for (size_t j = i + 1; j < right.size(); ++j) s += glyphWidth(right[j]) + 20;
      double lo = width - layout::compactTrailingInset - s - glyphWidth(right[i]) - 10;
      double hi = (i + 1 == right.size()) ? width : width - layout::compactTrailingInset - s + 10;
      if (x >= lo && x <= hi) return right[i];
    }
  }
  return std::nullopt;
}

QRectF nimbarWindowRect(const QRectF& screenFrame, double width, double height,
                        std::optional<double> centerX) {
  const double cx = centerX.value_or(screenFrame.center().x());
  return QRectF(cx - width / 2, screenFrame.top(), width, height);
}

double nimbarExpandedCenterX(double anchorX, double width, const QRectF& screenFrame, double margin) {
  const double lo = screenFrame.left() + margin + width / 2;
  const double hi = screenFrame.right() - margin - width / 2;
  // A panel too wide for the screen is centred; std::clamp must not be called with its bounds
  // reversed. On a screen from 0 to 1000, a width of 400 and a margin of 8 allow centres from 208
  // to 792.
  if (lo > hi) return screenFrame.center().x();
  return std::clamp(anchorX, lo, hi);
}

QRectF nimbarHeaderMenuRect(const QRectF& bodyBounds, bool expanded) {
  const double h = expanded ? std::min(bodyBounds.height(), 32.0) : bodyBounds.height();
  return QRectF(bodyBounds.left(), bodyBounds.top(), bodyBounds.width(), h);
}

// The right and bottom edges are outside, unlike in QRectF::contains, so two touching rectangles
// do not both claim a point.
bool nimbarPointer(const QPointF& p, const QRectF& r) {
  return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

bool nimbarOpenPointerInside(const QPointF& point, const QRectF& body, bool visible) {
  return visible && !body.isEmpty() && nimbarPointer(point, body);
}

bool nimbarEditorHoldsOpen(bool hasEditor, bool hasMarkedText, const std::string& text) {
  if (!hasEditor) return false;
  // Input still being composed counts even while the committed text is empty.
  if (hasMarkedText) return true;
  return text.find_first_not_of(" \t\r\n") != std::string::npos;
}

}  // namespace nimbar
