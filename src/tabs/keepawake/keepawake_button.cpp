/*
 * Drives the header's keep-awake button and its menu from the model. Any field change or click
 * makes the button re-read its texts and checked state, while symbol and colour are worked out at
 * paint time. A click either toggles the session directly or opens a freshly built menu, whose
 * items start or end a session or flip a stored preference. One status line serves the tip, the
 * screen reader and the menu's top row.
 */
#include "tabs/keepawake/keepawake_button.h"

#include "core/gui/colors.h"
#include "core/language.h"
#include "model/model_keepawake.h"
#include "model/nimbar_model.h"
#include "panel/controls/menu_item.h"
#include "panel/controls/tip_window.h"
#include "panel/glyphs/symbols.h"
#include "panel/nimbar_install.h"

#include <QCursor>
#include <QMenu>
#include <QPainter>

#include <cmath>
#include <limits>

namespace nimbar {

namespace {

constexpr double kSymbolPt = 13;  // agentKeepAwakeSymbolPt

struct Duration {
  const char* zh;
  const char* en;
  // Zero stands for no end; keepAwakeMenu() turns it into infinity.
  int minutes;
};
constexpr Duration kMenuDurations[] = {
    {"保持唤醒 1 小时", "Keep awake for 1 hour", 60},
    {"保持唤醒 3 小时", "Keep awake for 3 hours", 180},
    {"一直保持唤醒", "Keep awake until turned off", 0},
};

// Flips one preference, which stores and publishes it, then re-evaluates.
void flipPreference(NimbarModel& model, bool NimbarPreferences::*field) {
  // The new value goes into model.pref before updateKeepAwake() gets the model, so the rules are
  // judged with the flipped switch.
  auto p = *model.pref;
  p.*field = !(p.*field);
  model.pref = p;
  updateKeepAwake(model, model.scheduler().nowMs());
}

QAction* checkItem(QMenu* menu, QAction* item, bool checked) {
  item->setCheckable(true);
  item->setChecked(checked);
  menu->addAction(item);
  return item;
}

}  // namespace

// The first case that fits wins. An active or refused status shows its title and detail; the hint
// about AI sessions needs both the advanced switch and agentKeepAwake.
std::string agentKeepAwakeStatus(const NimbarModel& model) {
  const auto status = coffeeStatus(model);
  if (status.active || status.refused) return L(status.title + "：" + status.detail, status.title + ": " + status.detail);
  if (*model.coffeeAdvanced && model.pref->agentKeepAwake)
    return L("没有保持唤醒；AI 会话一跑就自动开", "Not keeping awake; turns on when an AI session runs");
  return L("没有保持唤醒", "Not keeping awake");
}

QColor agentKeepAwakeColor(const NimbarModel& model) {
  const auto* s = keepAwakeServices(model);
  // The manual session is tested first, so it stays orange even when keepingAwake is set too.
  // Without services the result is grey.
  if (s && s->manualAwakeUntil()) return nimbarColors().orange;
  if (s && s->keepingAwake) {
    QColor c = model.fg();
    c.setAlphaF(0.7f);
    return c;
  }
  return QColor(142, 142, 147);
}

// Check marks and the "Turn off" item show the model as it was at the call; an open menu doesn't
// follow later changes.
QMenu* keepAwakeMenu(NimbarModel& model, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName("nimbar-keepawake-menu");
  auto* status = menu->addAction(QString::fromStdString(agentKeepAwakeStatus(model)));
  status->setEnabled(false);
  menu->addSeparator();
  // Items run later than this call, so each one first checks that the keep-awake object still
  // exists and only then uses the plain model pointer. If model.keepAwake is empty, the items do
  // nothing.
  std::weak_ptr<NimbarKeepAwake> alive = model.keepAwake;
  NimbarModel* m = &model;
  auto run = [alive, m](std::function<void(NimbarModel&)> f) {
    return [alive, m, f] {
      if (!alive.expired()) f(*m);
    };
  };
  const auto* s = keepAwakeServices(model);
  // Empty without a manual session, infinite for one with no end, otherwise its end time in
  // milliseconds.
  const auto until = s ? s->manualAwakeUntil() : std::nullopt;
  for (const auto& d : kMenuDurations) {
    auto* item = new NimbarMenuItem(LQ(d.zh, d.en), run([minutes = d.minutes](NimbarModel& mo) {
      // The end is counted from the click, not from the menu's opening: 60 minutes adds 3,600,000
      // ms to the scheduler's current time.
      setManualAwake(mo, minutes == 0 ? std::numeric_limits<double>::infinity()
                                      : mo.scheduler().nowMs() + minutes * 60'000.0);
    }), menu);
    // Only the endless choice can carry a mark; a session of 1 or 3 hours marks neither of its
    // items.
    if (d.minutes == 0) checkItem(menu, item, until && std::isinf(*until));
    else menu->addAction(item);
  }
  // Depends on a manual session alone, so staying awake through an automatic rule doesn't bring
  // this item up.
  if (until)
    menu->addAction(new NimbarMenuItem(LQ("关闭", "Turn off"), run([](NimbarModel& mo) { setManualAwake(mo, std::nullopt); }), menu));
  menu->addSeparator();
  checkItem(menu, new NimbarMenuItem(LQ("手动保持时合盖也不睡", "Stay awake with the lid closed"),
                                     run([](NimbarModel& mo) { flipPreference(mo, &NimbarPreferences::awakeLid); }), menu),
            model.pref->awakeLid);
  checkItem(menu, new NimbarMenuItem(LQ("AI 在跑时自动保持唤醒", "Keep awake while AI runs"),
                                     run([](NimbarModel& mo) { flipPreference(mo, &NimbarPreferences::agentKeepAwake); }), menu),
            model.pref->agentKeepAwake);
  return menu;
}

AgentKeepAwakeButton::AgentKeepAwakeButton(NimbarModel& model, double width, QWidget* parent)
    : QAbstractButton(parent), model_(model), width_(width) {
  setObjectName("nimbar-keepawake-button");
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  // A screen reader hears whether the computer is kept awake as the
  // button's checked state; its Toggle clicks it.
  setCheckable(true);
  connect(this, &QAbstractButton::clicked, this, [this] {
    clicked_();
    refresh();
  });
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char*) { refresh(); });
  // Comes after setCheckable(), because Qt ignores setChecked() on a button that isn't checkable.
  refresh();
}

QSize AgentKeepAwakeButton::sizeHint() const { return {static_cast<int>(std::ceil(width_)), 26}; }

std::string AgentKeepAwakeButton::symbol() const {
  return keepingAwake(model_) ? "cup.and.saucer.fill" : "cup.and.saucer";
}

void AgentKeepAwakeButton::refresh() {
  const QString status = QString::fromStdString(agentKeepAwakeStatus(model_));
  setText(LQ("保持唤醒", "Keep awake"));
  setAccessibleName(LQ("保持唤醒", "Keep awake"));
  setAccessibleDescription(status);
  setChecked(keepingAwake(model_));
  nimbarTip(this, status);
  // Symbol and colour aren't stored, so a repaint is what brings them up to date.
  update();
}

void AgentKeepAwakeButton::clicked_() {
  if (!*model_.coffeeAdvanced) return toggleCoffee(model_);
  auto* controller = nimbarInstalledController();
  // The menu opens only through a controller that shows this same model. The last test keeps the
  // click that closed a menu from opening it again.
  if (!controller || &controller->nimbarModel() != &model_ || controller->menuJustClosed()) return;
  controller->popUp(keepAwakeMenu(model_), QCursor::pos());
}

void AgentKeepAwakeButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  nimbarPaintSymbol(painter, symbol(), QRectF(rect()), kSymbolPt, QFont::Normal, agentKeepAwakeColor(model_));
}

}  // namespace nimbar
