/*
 * Sizes, paints and wires the header's tabs and symbol buttons. A tab sends its click to the model
 * and takes back its checked state, name and tip in refresh, while painting reads selection, drag
 * and shortcut state straight from the model. Spacing comes from outside through configure and
 * setGap, which change the size hint and ask the parent layout to run again.
 */
#include "panel/views/header_buttons.h"

#include "core/gui/colors.h"
#include "core/language.h"
#include "model/model_keepawake.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_font.h"
#include "panel/controls/tip_label.h"
#include "panel/controls/tip_window.h"
#include "panel/glyphs/tab_icons.h"
#include "panel/glyphs/tab_vocabulary.h"
#include "panel/views/view_gray.h"
#include "panel/views/view_helpers.h"
#include "panel/views/view_metrics.h"
#include "model/tabs.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

constexpr double kTabHeight = 22;
constexpr double kSymbolButtonHeight = 26;

}  // namespace

NimbarHeaderTab::NimbarHeaderTab(NimbarModel& model, int tab, QWidget* parent)
    : QAbstractButton(parent), model_(model), tab_(tab) {
  setObjectName(tab == nimbarCoffeeTab ? "nimbar-coffee-toggle" : QString("nimbar-tab-%1").arg(tab));
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
  connect(this, &QAbstractButton::clicked, this, [this] { model_.clickTab(tab_); });
  refresh();
}

// A given gap overrides `compact`, as exactWidth looks at the gap first.
void NimbarHeaderTab::configure(bool compact, std::optional<double> gap) {
  compact_ = compact;
  gap_ = gap;
  updateGeometry();
}

std::optional<std::string> NimbarHeaderTab::symbol() const {
  if (tab_ == 1) return nimbarFocusSymbol(model_.focusLevel());
  return std::nullopt;
}

// The number is the tab's place in the bar, counted from 1, and not its id: with the order 4, 1, 5
// tab 5 shows 3. A tab absent from the order shows none.
std::optional<int> NimbarHeaderTab::shortcutNumber() const {
  if (!*model_.showsTabShortcuts) return std::nullopt;
  const auto order = model_.tabBarOrder();
  auto it = std::find(order.begin(), order.end(), tab_);
  if (it == order.end()) return std::nullopt;
  return static_cast<int>(it - order.begin()) + 1;
}

QString NimbarHeaderTab::tipText() const {
  const auto& p = *model_.pref;
  const bool usageOnCat = tab_ == 4 && p.agentUsage && p.agentUsageMeters == "cat" &&
                          model_.agentUsageHasQuotas();
  if (usageOnCat) return LQ("AI · 再点小猫显示 / 收起用量", "AI · click the cat again to show or hide usage");
  return nimbarTabName(tab_);
}

void NimbarHeaderTab::refresh() {
  setAccessibleName(nimbarTabName(tab_));
  const QString key = QString::fromStdString(model_.tabKey(tab_));
  setAccessibleDescription(key);
  // While the keep-awake tab toggles keep-awake, a screen reader hears
  // whether it is on as its checked state.
  const bool toggle = tab_ == nimbarCoffeeTab && !*model_.coffeeAdvanced;
  // Checkable has to be set first, because Qt ignores setChecked on a button that is not
  // checkable.
  setCheckable(toggle);
  setChecked(toggle && keepingAwake(model_));
  nimbarTip(this, tipText(), key);
  update();
}

// A drag of the same tab in the collapsed bar does not lift this one.
bool NimbarHeaderTab::dragged() const {
  const auto& drag = *model_.tabDrag;
  return drag && drag->tab == tab_ && !drag->compact;
}

// Ink 13 wide with a gap of 12 gives 25. Without a gap, a glyph 18 wide gives 30 when compact and
// 34 otherwise.
double NimbarHeaderTab::exactWidth() const {
  if (gap_) return nimbarTabInk(tab_, symbol()).width + *gap_;
  return nimbarTabGlyphWidth(tab_) + 2 * (compact_ ? 6 : 8);
}

QSize NimbarHeaderTab::sizeHint() const {
  return QSize(static_cast<int>(std::round(exactWidth())), static_cast<int>(kTabHeight));
}

void NimbarHeaderTab::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool selected = *model_.tab == tab_;
  const QRectF bounds = rect();
  // Comes before the wash and the icon, since painter state affects only what is drawn after it.
  if (dragged()) {  // lifted: larger and a little see-through
    nimbarApplyDragLook(p, bounds);
  }
  if (selected) {
    QPainterPath wash;
    wash.addRoundedRect(bounds, 7, 7);
    p.fillPath(wash, model_.surface());
  }
  // Orange wins over selection, so a selected keep-awake tab still shows its badge colour; with
  // coffeeAdvanced set it follows selection like the others.
  const QColor color = tab_ == 5 && model_.coffeeBadge() && !*model_.coffeeAdvanced ? nimbarColors().orange
                       : selected                                                      ? model_.fg()
                                                                                       : kGray;
  // Only the icon is left out for tab 4; its wash and shortcut number are still drawn.
  if (tab_ != 4) {
    const double glyph = nimbarTabGlyphWidth(tab_);
    // With a gap the frame is measured by the ink, so the glyph's box moves by the ink's offset
    // within it. Padded tabs centre the whole box.
    const double inkOffset = gap_ ? nimbarTabInk(tab_, symbol()).offset : 0;
    const double x = (bounds.width() - glyph) / 2 - inkOffset;
    nimbarPaintTabIcon(p, tab_, color, symbol(), QRectF(x, (kTabHeight - 14) / 2, glyph, 14));
  }
  if (auto n = shortcutNumber()) {
    const QFont font = nimbarFont(9, QFont::DemiBold);
    const QString text = QString::number(*n);
    // A digit 6 wide would give 10, so the minimum of 11 applies and the 5.5 radius makes a
    // circle. Text 12 wide gives a capsule of 16.
    const double w = std::max(11.0, QFontMetricsF(font).horizontalAdvance(text) + 4);
    const QRectF badge(bounds.right() - w, bounds.bottom() - 11, w, 11);
    QPainterPath capsule;
    capsule.addRoundedRect(badge, 5.5, 5.5);
    p.fillPath(capsule, model_.surface());
    p.setFont(font);
    p.setPen(model_.fg());
    p.drawText(badge, Qt::AlignCenter, text);
  }
}

NimbarHeaderSymbolButton::NimbarHeaderSymbolButton(std::string symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)) {
  setFocusPolicy(Qt::NoFocus);
}

// The width follows the symbol's ink, so a new symbol needs both a new layout and a repaint; the
// same symbol costs neither.
void NimbarHeaderSymbolButton::setSymbol(std::string symbol) {
  if (symbol == symbol_) return;
  symbol_ = std::move(symbol);
  updateGeometry();
  update();
}

void NimbarHeaderSymbolButton::setGap(double gap) {
  gap_ = gap;
  updateGeometry();
}

// The colour is kept even when `on` is false, but painting uses it only while highlighted. The
// size does not change, so a repaint is enough.
void NimbarHeaderSymbolButton::setHighlighted(bool on, const QColor& color) {
  highlighted_ = on;
  highlight_ = color;
  update();
}

double NimbarHeaderSymbolButton::inkWidth() const { return nimbarHeaderButtonInk(symbol_).width; }

QSize NimbarHeaderSymbolButton::sizeHint() const {
  return QSize(static_cast<int>(std::round(inkWidth() + gap_)), static_cast<int>(kSymbolButtonHeight));
}

void NimbarHeaderSymbolButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor color = highlighted_ ? highlight_ : kGray;
  nimbarPaintHeaderButtonSymbol(p, symbol_, QRectF(rect()), isDown() ? color.darker(130) : color);
}

}  // namespace nimbar
