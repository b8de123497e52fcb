/*
 * Supplies the collapsed bar's cup and registers the factories through which the panel creates the
 * keep-awake views. The cup switches between button and picture whenever the model changes, so one
 * widget serves both modes.
 */
#include "tabs/keepawake/keepawake_views.h"

#include "core/gui/colors.h"
#include "core/language.h"
#include "core/gui/pixels.h"
#include "model/model_keepawake.h"
#include "model/nimbar_model.h"
#include "panel/nimbar_install.h"
#include "tabs/keepawake/coffee_cup.h"
#include "tabs/keepawake/coffee_panel.h"
#include "tabs/keepawake/keepawake_button.h"
#include "model/tabs.h"

#include <QPainter>

#include <cmath>

namespace nimbar {

namespace {
constexpr double kCompactPx = 1.5;
}

NimbarCompactCoffeeCup::NimbarCompactCoffeeCup(NimbarModel& model, QWidget* parent)
    : QAbstractButton(parent), model_(model) {
  setObjectName("nimbar-coffee-cup");
  setFocusPolicy(Qt::NoFocus);
  connect(this, &QAbstractButton::clicked, this, [this] {
    // The mode is tested here as well, since ignoring mouse events doesn't stop a click() made
    // from code or by a screen reader.
    if (!*model_.coffeeAdvanced) toggleCoffee(model_);
  });
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char*) { refresh(); });
  refresh();
}

QSize NimbarCompactCoffeeCup::sizeHint() const {
  // Nine art pixels at 1.5 points make 13.5, rounded up to 14 so the edge isn't cut off.
  const int side = static_cast<int>(std::ceil(9 * kCompactPx));
  return {side, side};
}

void NimbarCompactCoffeeCup::refresh() {
  const bool button = !*model_.coffeeAdvanced;
  // As a picture the cup lets clicks through to the widget beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents, !button);
  setCursor(button ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setText(button ? LQ("停止保持唤醒", "Stop keeping awake") : LQ("保持唤醒", "Keep awake"));
  setAccessibleName(text());
  // A screen reader hears whether the computer is kept awake as the
  // button's checked state.
  setCheckable(button);
  // Has to follow setCheckable(), as Qt ignores a checked state on a button that isn't checkable.
  setChecked(button && keepingAwake(model_));
  update();
}

void NimbarCompactCoffeeCup::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Centres the art: in a 14 point square, 0.25 is left on each side.
  const QPointF origin((width() - 9 * kCompactPx) / 2, (height() - 9 * kCompactPx) / 2);
  drawPixels(painter, nimbarCoffeeCupFrame(false, 0), {{"#", nimbarColors().orange}}, origin, kCompactPx);
}

void nimbarUseKeepAwakeViews(NimbarViewSlots& views) {
  views.tabs[nimbarCoffeeTab] = [](NimbarModel& model, QWidget* parent) -> QWidget* { return new CoffeePanel(model, parent); };
  views.keepAwakeButton = [](NimbarModel& model, QWidget* parent) -> QWidget* {
    return new AgentKeepAwakeButton(model, 34, parent);
  };
  views.coffeeCup = [](NimbarModel& model, QWidget* parent) -> QWidget* {
    return new NimbarCompactCoffeeCup(model, parent);
  };
}

}  // namespace nimbar
