// The panel's own keys while it has the keyboard, the tab-shortcut hint,
// and the four global hot keys (open, dismiss a pop-up, jump to an agent,
// settings), each grabbed only while it makes sense.
#include "panel/nimbar_controller.h"

#include "core/log.h"

#include "core/hotkey.h"
#include "core/language.h"
#include "model/agent_request_keys.h"
#include "model/model_map.h"
#include "model/nimbar_model.h"
#include "model/tabs.h"
#include "panel/nimbar_panel_window.h"
#include "platform/key_layer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <map>

namespace nimbar {

namespace {

constexpr uint32_t kOpenKeyID = 1;
constexpr int kKeyG = 5;
constexpr int kKeyComma = 43;

// A field editor (one-line field) that can take a line break.
bool lineBreakInField(QWidget* focus) {
  auto* line = qobject_cast<QLineEdit*>(focus);
  if (!line || line->isReadOnly()) return false;
  line->insert("\n");
  return true;
}

}  // namespace

bool NimbarController::key(QKeyEvent* event) {
  if (!*model_->open || !model_->pref->enabled) return false;
  // Qt names Shift+Tab Backtab; input methods compose through their own
  // events, so a key press here is never part of a composition.
  const auto code = event->key() == Qt::Key_Backtab ? std::optional<int>(kKeyTab) : storedKeyCode(event->key());
  const uint32_t flags = storedEventFlags(event->modifiers());
  const bool editing = editingText();
  // Shift+Return in a one-line field inserts a line break.
  if (code && nimbarShiftReturn(static_cast<std::uint16_t>(*code), flags) &&
      lineBreakInField(QApplication::focusWidget()))
    return true;
  if (const auto step = code ? nimbarTabCycleStep(static_cast<std::uint16_t>(*code), flags) : std::nullopt) {
    const auto tabs = model_->navigationTabs();
    if (tabs.size() > 1)
      if (auto next = nimbarCycledTab(tabs, *model_->tab, *step)) {
        model_->usedTabShortcut();
        model_->switchTab(*next);
      }
    return true;
  }
  if (code == kKeyG && commandAlone(flags) && model_->jumpToAgentFromShortcut()) return true;
  if (*model_->tab == nimbarAgentsTab && agentTabKey({event->key(), storedKeyCode(event->key()), flags}, *model_, editing))
    return true;
  if (*model_->tab == nimbarJournalTab && services_.hooks.journalKey && services_.hooks.journalKey(event, editing)) return true;
  if (*model_->tab == nimbarGitTab && services_.hooks.gitKey && services_.hooks.gitKey(event, editing)) return true;
  // The request cards' keys while requests show on the agents tab.
  if (const auto visible = model_->agentVisibleRequests();
      !visible.empty() && agentRequestKey({event->key(), code, flags}, *visible.front(), *model_, editing))
    return true;
  if (flags & kFlagCommand) {
    const int digit = event->key() - Qt::Key_0;
    if (digit >= 1 && digit <= 9) {
      const auto order = model_->tabBarOrder();
      if (static_cast<int>(order.size()) >= digit) {
        model_->usedTabShortcut();
        model_->switchTab(order[static_cast<size_t>(digit - 1)]);
      }
      return true;
    }
    if (code == kKeyComma) {
      showSettings();
      return true;
    }
  }
  if (code == kKeyEscape) {
    if (*model_->tab == nimbarAgentsTab && model_->agentDetail->has_value() && !*model_->volumeControlOpen) {
      model_->collapseAgentDetail();
    } else if (*model_->volumeControlOpen) {
      model_->volumeControlOpen = false;
    } else if (*model_->tab == nimbarCatTab && *model_->catChatOpen) {
      model_->catChatOpen = false;
      layout();
    } else if (*model_->entry) {
      model_->entry = false;
      model_->zoom = 1.0;
      layout();
    } else if (!*model_->help && !*model_->swap) {
      model_->collapse();
    } else {
      model_->help = false;
      model_->swap = false;
      layout();
    }
    return true;
  }
  return mapArrowKey(code, editing);
}

// The arrow keys on the map: the chosen step in the step chooser, else the
// selection among the map's tasks. Text being edited keeps its arrows.
bool NimbarController::mapArrowKey(std::optional<int> code, bool editing) {
  if (editing || *model_->tab != nimbarMapTab || !code) return false;
  const auto direction = nimbarMapArrowDirection(*code);
  if (!direction) return false;
  nimbarMapArrow(*model_, direction->first, direction->second);
  return true;
}

std::optional<std::pair<int, int>> nimbarMapArrowDirection(int code) {
  static const std::map<int, std::pair<int, int>> directions = {
      {kKeyLeft, {-1, 0}}, {kKeyRight, {1, 0}}, {kKeyDown, {0, 1}}, {kKeyUp, {0, -1}}};
  const auto found = directions.find(code);
  if (found == directions.end()) return std::nullopt;
  return found->second;
}

void NimbarController::modifiersChanged(Qt::KeyboardModifiers modifiers) {
  if (shortcutHintWork_) shortcutHintWork_->cancel(), shortcutHintWork_.reset();
  if (nimbarShortcutHintModifiers(storedEventFlags(modifiers)) && *model_->open && model_->pref->enabled && panelIsKey()) {
    if (*model_->showsTabShortcuts) return;
    std::weak_ptr<bool> alive = alive_;
    shortcutHintWork_ = scheduler_.after(0.35, [this, alive] {
      if (alive.expired()) return;
      const auto now = services_.commandHeld ? (services_.commandHeld() ? Qt::ControlModifier : Qt::NoModifier)
                                             : QGuiApplication::queryKeyboardModifiers();
      if (*model_->open && panelIsKey() && nimbarShortcutHintModifiers(storedEventFlags(now))) model_->showsTabShortcuts = true;
    });
    return;
  }
  if (*model_->showsTabShortcuts) model_->showsTabShortcuts = false;
}

void NimbarController::focusTextInput() {
  if (!*model_->open || obscured()) return;
  claimKeyboardActivation();
  panel_->setTakesFocus(true, /*toType=*/true);
}

// Grabs or releases hot key `id`; touches the desktop only on a change.
void NimbarController::setHotKey(uint32_t id, bool wanted, uint32_t keyCode, uint32_t modifiers) {
  auto* keys = services_.hotKeys.get();
  if (!keys) return;
  if (wanted && !keys->registered(id)) keys->registerKey(id, keyCode, modifiers);
  if (!wanted && keys->registered(id)) keys->unregisterKey(id);
}

void NimbarController::registerHotKey() {
  auto* keys = services_.hotKeys.get();
  if (!keys) return;
  if (keys->registered(kOpenKeyID)) keys->unregisterKey(kOpenKeyID);
  const auto& p = *model_->pref;
  if (!p.enabled || !p.globalKey) return showHotKeyError({});
  if (p.globalKeyCode < 0 || p.globalKeyCode > 0xFFFFFFFFLL || p.globalKeyModifiers < 0 ||
      p.globalKeyModifiers > 0xFFFFFFFFLL)
    return showHotKeyError({});
  if (!keys->available()) {
    if (!hotKeyFailureShown_)
      model_->message = L("此桌面不支持全局快捷键", "Global shortcuts are not available on this desktop");
    hotKeyFailureShown_ = true;
    return;
  }
  const auto code = static_cast<uint32_t>(p.globalKeyCode), mods = static_cast<uint32_t>(p.globalKeyModifiers);
  if (keys->registerShortcut(kOpenKeyID, code, mods, L("打开或收起 Zarn Nimbar", "Open or close Zarn Nimbar")))
    return showHotKeyError({});
  hotKeyRefused(kOpenKeyID);
}

// The open key was refused, at once or later by the desktop's shortcut
// service; the other keys' refusals are not reported.
void NimbarController::hotKeyRefused(uint32_t id) {
  if (stopped_ || id != kOpenKeyID) return;
  const auto& p = *model_->pref;
  const std::string label = nimbarHotKeyLabel(p.globalKeyCode, p.globalKeyModifiers);
  logLine(logPanel(), "the global shortcut " + label + " could not be registered");
  showHotKeyError(L(label + " 注册失败（可能被其他应用占用）", "Couldn't register " + label + " (another app may be using it)"));
}

// Shows a registration failure on the message line; an empty text takes
// back the failure shown before, unless something else wrote the line since.
void NimbarController::showHotKeyError(const std::string& text) {
  if (!hotKeyError_.empty() && *model_->message == hotKeyError_) model_->message = "";
  hotKeyError_ = text;
  if (!text.empty()) model_->message = text;
}

void NimbarController::updatePopupEscapeKey() {
  const bool wanted = *model_->agentPopupUntouched && model_->pref->enabled && !model_->preview;
  setHotKey(nimbarPopupEscapeKeyID, wanted, kKeyEscape, 0);
}

void NimbarController::updateAgentJumpKey() {
  const bool wanted = model_->pref->enabled && !model_->preview && !obscured() &&
                      (model_->agentRowHovered->has_value() || model_->agentDoneReveal->has_value()) &&
                      model_->agentJumpShortcutTarget().has_value();
  setHotKey(nimbarAgentJumpKeyID, wanted, kKeyG, hotKeyCommand);
}

void NimbarController::updateSettingsKey() {
  const bool wanted = pointerInsideBody_ && model_->pref->enabled && !model_->preview && !obscured();
  setHotKey(nimbarSettingsKeyID, wanted, kKeyComma, hotKeyCommand);
}

void NimbarController::hotKeyPressed(uint32_t id) {
  if (stopped_) return;
  if (id == nimbarSettingsKeyID) {
    showSettings();
  } else if (id == nimbarAgentJumpKeyID) {
    model_->jumpToAgentFromShortcut();
  } else if (id == nimbarPopupEscapeKeyID) {
    if (*model_->open && *model_->agentPopupUntouched) model_->collapse();
  } else if (*model_->open) {
    model_->collapse();
  } else {
    model_->reveal(true);
    takeKeyboardForHotKey();
  }
}

// Opened by its hot key, the panel is worked from the keyboard: it takes
// the keyboard, and its collapse hands the keyboard back to the window that
// had it (scheduleGestureActivationRelease, from the layout).
void NimbarController::takeKeyboardForHotKey() {
  if (!*model_->open || obscured() || model_->preview) return;
  gestureActivationYielded_ = false;
  claimKeyboardActivation();
  panel_->setTakesFocus(true, /*toType=*/true);
}

}  // namespace nimbar
