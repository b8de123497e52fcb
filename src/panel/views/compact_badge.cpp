/*
 * Measures the collapsed bar's texts with the fonts they are set in. The badge's font gives the
 * width of a count, and that width set against the width of "0" gives the badge's start and its
 * overhang. nimbarViewCompactMetrics passes these measures on as a table of tab widths and two
 * callbacks.
 */
#include "panel/views/compact_badge.h"

#include "panel/compact_geometry.h"
#include "panel/controls/panel_font.h"
#include "panel/glyphs/tab_icons.h"
#include "panel/glyphs/tab_vocabulary.h"
#include "panel/views/view_metrics.h"
#include "model/tabs.h"

#include <QFontMetricsF>
#include <QString>

#include <algorithm>
#include <cmath>

namespace nimbar {

// Built on the first call and kept, so the returned reference stays valid.
const QFont& nimbarCompactBadgeFont() {
  static const QFont font = nimbarFont(8, QFont::Bold, NimbarFontDesign::Rounded);
  return font;
}

double nimbarCompactBadgeTextWidth(int count) {
  return QFontMetricsF(nimbarCompactBadgeFont()).horizontalAdvance(QString::number(count));
}

double nimbarCompactBadgeLeading() {
  // The badge's font never changes: its digit is measured once.
  static const double leading = nimbarCompactGlyphPx * agentCatColumns - nimbarCompactBadgeTextWidth(0);
  return leading;
}

// Rounded up so that a fraction of a point is not cut: with digits 5.2 wide, a count of 10 gives
// 6, and one digit gives 0.
double nimbarCompactBadgeExtra(int count) {
  return std::ceil(std::max(0.0, nimbarCompactBadgeTextWidth(count) - nimbarCompactBadgeTextWidth(0)));
}

QFont nimbarCompactStatusFont() { return nimbarFont(11, QFont::Medium, NimbarFontDesign::Monospaced); }

NimbarCompactMetrics nimbarViewCompactMetrics() {
  NimbarCompactMetrics m;
  for (int tab = 0; tab < nimbarTabCount; ++tab) m.tabGlyphWidths[static_cast<size_t>(tab)] = nimbarTabGlyphWidth(tab);
  m.statusTextWidth = [](const std::string& text) {
    return QFontMetricsF(nimbarCompactStatusFont()).horizontalAdvance(QString::fromStdString(text));
  };
  m.badgeTextWidth = nimbarCompactBadgeTextWidth;
  return m;
}

}  // namespace nimbar
