#include "panel/controls/panel_font.h"

#include <QGuiApplication>
#include <QScreen>

namespace nimbar {

namespace {

// Qt sizes fonts in typographic points at the screen's logical DPI; the
// panel's point is one device-independent pixel.
double logicalDpi() {
  if (auto* screen = QGuiApplication::primaryScreen()) {
    const double dpi = screen->logicalDotsPerInchY();
    if (dpi > 0) return dpi;
  }
  return 96;
}

}  // namespace

QFont nimbarFont(double pt, QFont::Weight weight, NimbarFontDesign design) {
  QFont font(design == NimbarFontDesign::Monospaced ? QStringLiteral("DejaVu Sans Mono")
                                                    : QStringLiteral("DejaVu Sans"));
  font.setStyleHint(design == NimbarFontDesign::Monospaced ? QFont::Monospace : QFont::SansSerif);
  font.setPointSizeF(pt * 72.0 / logicalDpi());
  font.setWeight(weight);
  return font;
}

}  // namespace nimbar
