/*
 * Derives a text button's look from the scheme, the primary flag and the pressed state, for the
 * painted-button base to size and draw.
 */
#include "panel/controls/panel_button.h"

#include "core/gui/colors.h"
#include "panel/controls/panel_font.h"

namespace nimbar {

NimbarButton::NimbarButton(const QString& text, bool primary, QWidget* parent)
    : NimbarPaintedButton(parent), primary_(primary) {
  setText(text);
}

void NimbarButton::setPrimary(bool primary) {
  if (primary == primary_) return;
  primary_ = primary;
  // Padding and font weight differ between the two looks, so the width changes along with the
  // colours.
  restyle();
}

NimbarButtonLook NimbarButton::look() const {
  const QColor base = light() ? QColor(Qt::black) : colorFromHex(0xF5F5F7);
  NimbarButtonLook look;
  look.font = nimbarFont(fontPt() + 1.5, primary_ ? QFont::DemiBold : QFont::Normal);
  look.padding = primary_ ? 14 : 10;
  look.height = 28;
  look.pressedScale = 0.97;
  if (primary_) {
    look.fill = base;
    look.text = light() ? Qt::white : Qt::black;
  } else {
    look.fill = base;
    look.fill.setAlphaF(isDown() ? 0.17f : 0.1f);
    look.text = base;
  }
  return look;
}

}  // namespace nimbar
