/*
 * Computes the looks of two kinds of map button and words a duration in minutes. The
 * painted-button base calls look() whenever it sizes or draws, and each look() reads the present
 * scheme and the pressed or hover state, so no look is stored here.
 */
#include "panel/controls/map_buttons.h"

#include "core/gui/colors.h"
#include "core/language.h"
#include "panel/controls/panel_font.h"

namespace nimbar {

NimbarMapActionButton::NimbarMapActionButton(const QString& text, bool primary, bool icon,
                                             QWidget* parent)
    : NimbarPaintedButton(parent), primary_(primary), icon_(icon) {
  setText(text);
  setIconSize(QSize(14, 14));
}

NimbarButtonLook NimbarMapActionButton::look() const {
  const bool lightScheme = light();
  const QColor fill = colorFromHex(lightScheme ? 0x1C1C1E : 0xF5F5F7);
  QColor wash = nimbarInk(lightScheme);
  wash.setAlphaF(isDown() ? 0.17f : 0.1f);

  NimbarButtonLook look;
  look.font = nimbarFont(fontPt() + 1.5, primary_ ? QFont::DemiBold : QFont::Normal);
  // The icon flag settles the size and primary the colours, so a button with both is a filled
  // square.
  look.padding = icon_ ? 0 : primary_ ? 14 : 12;
  look.height = 30;
  // A width above 0 makes the base draw the button's icon, if it has one; 0 takes the width from
  // the label.
  look.width = icon_ ? 30 : 0;
  look.fill = primary_ ? fill : wash;
  if (primary_) {
    look.text = lightScheme ? Qt::white : Qt::black;
  } else if (icon_) {
    look.text = colorFromHex(lightScheme ? 0x3A3A3C : 0xD1D1D6);
  } else {
    look.text = fill;
  }
  look.pressedScale = icon_ ? 0.95 : 0.97;
  return look;
}

NimbarMapUndoButton::NimbarMapUndoButton(bool light, std::function<void()> action,
                                         QWidget* parent)
    : NimbarPaintedButton(parent) {
  setLight(light);
  setText(LQ("撤销", "Undo"));
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

NimbarButtonLook NimbarMapUndoButton::look() const {
  const bool lightTheme = light();
  NimbarButtonLook look;
  look.font = nimbarFont(11.5);
  look.padding = 8;
  look.height = 20;
  look.radius = 5;
  if (hovering()) {
    look.text = nimbarInk(lightTheme);
    look.fill = nimbarInk(lightTheme);
    look.fill.setAlphaF(0.08f);
  } else {
    look.text = colorFromHex(lightTheme ? 0x3A3A3C : 0xD1D1D6);
    look.fill = Qt::transparent;
  }
  return look;
}

std::string nimbarMinutesText(double seconds) {
  // Negated so that NaN, for which >= is false, lands here along with 59.9.
  if (!(seconds >= 60)) return L("不到 1 分钟", "under 1 min");
  // The cast drops the fraction: 119 seconds give 1.98, hence 1 minute.
  const auto minutes = static_cast<long long>(seconds / 60);
  return std::to_string(minutes) + L(" 分钟", " min");
}

}  // namespace nimbar
