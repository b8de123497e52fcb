// The panel's context menu and menus shown over it, the status item that
// holds its place in a tray, settings, screenshots into the journal, the
// greeting, and what every preferences change re-applies.
#include "panel/nimbar_controller.h"

#include "core/language.h"
#include "agents/usage/usage_texts.h"
#include "core/text_count.h"
#include "model/model_agent_remotes.h"
#include "model/model_keepawake.h"
#include "model/nimbar_model.h"
#include "panel/controls/map_buttons.h"
#include "panel/controls/menu_item.h"
#include "panel/controls/pause_menu_row.h"
#include "panel/nimbar_install.h"
#include "panel/nimbar_panel_window.h"
#include "panel/settings_link.h"
#include "panel/status_item.h"
#include "platform/panel_window_hints.h"
#include "sound/nimbar_audio.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace nimbar {

namespace {

// While the panel is open, only this much of its body, measured from the top, answers with the
// context menu.
constexpr double kHeaderStrip = 32;

QString text(const std::string& zh, const std::string& en) { return QString::fromStdString(L(zh, en)); }

// Through Xwayland a menu, which bypasses the compositor's window manager,
// gets keys only while the compositor gives the keyboard to one of the
// application's managed windows: the panel's keyboard holder at `at`, made
// active by the compositor when it shows, holds it for the menu.
QWidget* keyboardHolder(QWidget* panel, QPoint at) {
  // Null on other platforms, so the caller must check before using the holder.
  if (!nimbarOnXwayland()) return nullptr;
  auto* holder = new NimbarKeyboardHolder(panel);
  holder->move(at);
  holder->show();
  return holder;
}

}  // namespace

// Takes a point in the panel window's coordinates, while bodyTarget_ is in screen coordinates, so
// the body is shifted by the window's origin first: a body at x 500 in a window at x 400 is tested
// at x 100. With the panel open, a body 300 high is cut to 32, so a point 40 below its top gets no
// menu. A closed body keeps its full height.
bool NimbarController::shouldShowContextMenu(QPointF windowPoint) const {
  if (!model_->pref->enabled) return false;
  QRectF body = bodyTarget_.translated(-QPointF(panel_->frame().topLeft()));
  if (*model_->open) body.setHeight(std::min(body.height(), kHeaderStrip));
  return body.contains(windowPoint);
}

// Builds a new menu on each call, with check marks and remaining times as they stand at that
// moment. The panel is its parent; popUp deletes it once it has closed.
QMenu* NimbarController::contextMenu() {
  auto* menu = new QMenu("Fenwa", panel_.get());
  auto* settings = menu->addAction(QStringLiteral("设置…"));
  settings->setShortcut(QKeySequence("Ctrl+,"));
  connect(settings, &QAction::triggered, this, [this] { showSettings(); });
  menu->addSeparator();
  auto* lastTab = new NimbarMenuItem(text("始终打开上次的 Tab", "Always Open Last Tab"), [this] {
    NimbarPreferences next = *model_->pref;
    next.alwaysOpenLastTab = !next.alwaysOpenLastTab;
    // A fixed hover tab and the last tab exclude each other, so turning this on clears the former.
    // Turning it off does not bring the fixed tab back.
    if (next.alwaysOpenLastTab) next.hoverFixedTab = "";
    model_->pref = std::move(next);
  }, menu);
  lastTab->setObjectName("nimbar-always-last-tab");
  lastTab->setCheckable(true);
  lastTab->setChecked(model_->pref->alwaysOpenLastTab);
  menu->addAction(lastTab);
  menu->addSeparator();
  if (const auto* keepAwake = keepAwakeServices(*model_)) {
    auto* awake = menu->addMenu(text("保持唤醒", "Keep Awake"));
    // The running session's end (ms since 1970), infinite for no end.
    double endMs = 0;
    bool running = false;
    if (const auto until = keepAwake->manualAwakeUntil()) endMs = *until, running = true;
    const bool endless = running && std::isinf(endMs);
    // Here `minutes` has three meanings: no value ends the session, 0 starts one without an end,
    // and any other number is a length counted from the click, not from when the menu was built.
    // 60 gives an end 3,600,000 ms after now.
    auto add = [&](const QString& title, std::optional<double> minutes) {
      auto* row = awake->addAction(title);
      connect(row, &QAction::triggered, this, [this, minutes] {
        if (!minutes) return setManualAwake(*model_, std::nullopt);
        setManualAwake(*model_, *minutes == 0 ? std::numeric_limits<double>::infinity()
                                              : scheduler_.nowMs() + *minutes * 60'000);
      });
      return row;
    };
    add(text("1 小时", "1 hour"), 60.0);
    add(text("3 小时", "3 hours"), 180.0);
    auto* endlessRow = add(text("直到关闭", "Until turned off"), 0.0);
    endlessRow->setCheckable(true);
    endlessRow->setChecked(endless);
    if (running) {
      awake->addSeparator();
      // The endless case is told apart first, because infinity minus now is still infinity and has
      // no duration to print. An end 5,400,000 ms away is passed on as 5400 seconds.
      const std::string rest = endless ? L("不限", "no limit") : agentDurationText((endMs - scheduler_.nowMs()) / 1000);
      add(text("关闭（剩 " + rest + "）", "Turn off (" + rest + " left)"), std::nullopt);
    }
  }
  menu->addAction(new NimbarPauseMenuRow([this](int minutes) { pausePopUps(minutes); }, menu));
  // A pause without an end time has no remaining time to show, so it gets no resume row.
  if (model_->popUpsPaused() && model_->popUpsPausedUntil->has_value()) {
    // Rounds up to whole minutes, so a pause about to end never reads as zero: 90,500 ms left is
    // 1.51 minutes, which becomes 2 and is passed on as 120 seconds.
    const double seconds = std::ceil((**model_->popUpsPausedUntil - scheduler_.nowMs()) / 60'000) * 60;
    const std::string rest = agentDurationText(seconds);
    auto* resume = menu->addAction(text("恢复自动弹出（还剩 " + rest + "）", "Resume auto pop-ups (" + rest + " left)"));
    connect(resume, &QAction::triggered, this, [this] { model_->popUpsPausedUntil = std::nullopt; });
  }
  menu->addSeparator();
  auto* quit = new NimbarMenuItem(text("退出 Zarn Nimbar", "Quit Zarn Nimbar"), [] { QCoreApplication::quit(); }, menu);
  quit->setShortcut(QKeySequence("Ctrl+Q"));
  menu->addAction(quit);
  return menu;
}

// Shows the menu and holds the panel until it closes. The hold taken here is given back exactly
// once by `close`, whichever signal brings it.
void NimbarController::popUp(QMenu* menu, QPoint global) {
  if (!menu) return;
  cancelInteractionWork();
  holdInteraction(1);
  // Compared again after the close: a changed count means that an item ran while this menu was up.
  const int before = NimbarMenuItem::fired();
  // A menu emits aboutToHide before the item chosen fires: the close is
  // handled a turn later, once that item has run. A menu deleted while
  // open (its parent went) closes the same way; whichever comes first
  // counts.
  auto closed = std::make_shared<bool>(false);
  // The menu and the holder are children of the panel and may be gone before the close is handled,
  // hence guarded pointers.
  QPointer<QMenu> owned(menu);
  QPointer<QWidget> holder(keyboardHolder(panel_.get(), global));
  const auto close = [this, closed, owned, holder, before] {
    // Deleting the menu below emits `destroyed` and comes back here. Without this flag the hold
    // would be released twice.
    if (std::exchange(*closed, true)) return;
    if (holder) holder->deleteLater();
    QTimer::singleShot(0, this, [this, owned, before] {
      // Released before contextMenuClosed, which checks whether something else still holds the
      // panel.
      holdInteraction(-1);
      contextMenuClosed(NimbarMenuItem::fired() != before, pointer());
      if (owned) owned->deleteLater();
    });
  };
  connect(menu, &QMenu::aboutToHide, this, close);
  connect(menu, &QObject::destroyed, this, close);
  menu->popup(global);
  // A menu bypasses the window manager: weston would draw it only at its
  // next repaint of the whole screen.
  nimbarShowPromptlyOnWeston(menu->windowHandle());
}

// Decides whether the panel stays open after a menu. A performed action keeps an open panel as it
// is; otherwise it collapses when the cursor, in screen coordinates like bodyTarget_, lies outside
// the body.
void NimbarController::contextMenuClosed(bool actionPerformed, QPointF cursor) {
  menuClosedAt_ = uptime();
  updateMouseTransparency();
  if (actionPerformed && *model_->open) {
    // The escape key is updated only when the flag really changes.
    const bool was = *model_->agentPopupUntouched;
    model_->agentPopupUntouched = true;
    if (!was) updatePopupEscapeKey();
    return;
  }
  // Another menu or a chooser still holds the panel.
  if (contextMenuOpen_) return;
  if (!bodyTarget_.contains(cursor)) model_->collapse();
}

// True for a short while after a menu closes: closed at uptime 10.0, it holds at 10.2 and no
// longer at 10.4. False if no menu has closed yet.
bool NimbarController::menuJustClosed() const { return menuClosedAt_ && uptime() - *menuClosedAt_ < 0.35; }

void NimbarController::pausePopUps(int minutes) {
  // Anything below 1 lifts the pause. 30 sets an end 1,800,000 ms from now; the factor is a
  // double, so a large count cannot overflow an int.
  model_->popUpsPausedUntil =
      minutes >= 1 ? std::optional<double>(scheduler_.nowMs() + minutes * 60'000.0) : std::nullopt;
}

// Hiding is a preference, not a window state: the panel collapses first, then `enabled` is turned
// off in a copy that replaces the preferences.
void NimbarController::hideNimbar() {
  cancelInteractionWork();
  model_->collapse();
  NimbarPreferences next = *model_->pref;
  next.enabled = false;
  model_->pref = std::move(next);
}

// Can be called repeatedly: the item is touched, and displayID_ cleared, only when its shown state
// differs from the wanted one, and the host hears only of a changed dock state. A preview never
// docks and never reports.
void NimbarController::syncStatusItem() {
  const bool docked = model_->pref->enabled && model_->pref->placement == "menuBar" && !model_->preview;
  auto* item = services_.statusItem.get();
  if (item) {
    if (!docked && item->shown()) {
      item->hide();
      displayID_.reset();
    } else if (docked && !item->shown()) {
      item->show();
      displayID_.reset();
    }
  }
  if (model_->preview || reportedMenuBarDock_ == docked) return;
  reportedMenuBarDock_ = docked;
  model_->sendToHost({{"action", "dock"}, {"menuBar", docked}});
}

// No value when there is no item, when it is hidden, or when its geometry is not known, so callers
// need another place to fall back on.
std::optional<QRectF> NimbarController::statusAnchor() const {
  auto* item = services_.statusItem.get();
  if (!item || !item->shown()) return std::nullopt;
  if (auto r = item->geometry()) return QRectF(*r);
  return std::nullopt;
}

void NimbarController::showSettings() {
  model_->collapse();
  if (auto& open = nimbarSettingsOpener()) open("");
  else model_->sendToHost({{"action", "open-settings"}});
}

void NimbarController::captureScreenIntoJournal() {
  auto* capture = services_.screenCapture.get();
  const auto failed = [this](const std::string& message) { model_->message = message; };
  if (!capture || !capture->available()) {
    failed(L("截屏需要 X11 或桌面门户的截图服务。", "Screenshots need X11 or the desktop portal's screenshot service."));
    return;
  }
  // The panel keeps out of its own picture.
  panel_->setWindowOpacity(0);
  // The wait and the capture both finish later, when the controller may be gone. Each callback
  // tests this before it touches `this`.
  std::weak_ptr<bool> alive = alive_;
  scheduler_.after(0.12, [this, alive, capture] {
    if (alive.expired()) return;
    QScreen* screen = panel_->screen();
    capture->capture(screen, [this, alive](ScreenCaptureResult result) {
      if (alive.expired()) return;
      // Restored before the result is looked at, so a failed capture does not leave the panel
      // invisible.
      panel_->setWindowOpacity(1);
      if (result.png && !result.png->isEmpty() && services_.hooks.insertJournalImage) {
        services_.hooks.insertJournalImage(*result.png);
      } else if (!result.png || result.png->isEmpty()) {
        model_->message = L("截图没有成功，再试一次吧。", "The screenshot didn't work. Please try again.");
      }
    });
  });
}

void NimbarController::greet(bool once) {
  const auto& p = *model_->pref;
  if (!p.enabled || obscured() || model_->preview) return;
  if (once && greeted_) return;
  // Set before the sound checks, so a greeting that stays silent still counts as given. The
  // returns above leave it unset, and a later `once` call can still greet.
  greeted_ = true;
  if (nimbarOnboardingSuppressGreeting()) return;
  if (!p.sound || !p.startupMusic || !(p.volume > 0)) return;
  audio_->playJingle(p.volume);
}

void NimbarController::preferencesChanged() {
  if (stopped_) return;
  const auto& p = *model_->pref;
  if (!(p.enabled && p.sound && p.volume > 0)) stopSounds();
  refreshFullscreen(false);
  cancelInteractionWork();
  layout();
  registerHotKey();
  updateSettingsKey();
  if (services_.agents) services_.agents->setDangerGuard(model_->pref->agentDangerGuard);
  // A preview leaves the machine's wake state and the agent tunnels alone.
  if (!model_->preview) {
    nimbar::updateKeepAwake(*model_, scheduler_.nowMs());
    nimbar::syncAgentTunnels(*model_, false);
  }
  // With approvals off, or the panel turned off, nothing waits in the panel.
  if (model_->pref->agentApprovals && model_->pref->enabled) return;
  model_->handOffAllAgentRequests();
}

bool NimbarController::reducesMotion() const {
  return model_->pref->reduceMotion || systemReducesMotion();
}

void NimbarController::reduceMotionChanged() {
  if (reducesMotion()) {
    if (model_->typingTimer) model_->typingTimer->stop();
    // Stopping the typing halfway would leave the quote cut off, so the count jumps to its full
    // length.
    model_->quoteCount = static_cast<std::int64_t>(graphemeCount(*model_->quote));
  }
  emit model_->modelChanged();
  layout();
}

}  // namespace nimbar
