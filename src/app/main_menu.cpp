/*
 * Builds a menu bar for each auxiliary window from fixed tables and carries out the item chosen.
 * An application-wide event filter attaches a bar when such a window shows and replaces the bars
 * when the language changes, with a revision number telling current bars from stale ones. An item
 * either names a slot, invoked on the focused widget, or an action, which goes through run().
 * Whether it may run is worked out when its menu opens and again when it fires, because a shortcut
 * can fire with the menu closed.
 */
#include "app/main_menu.h"

#include "app/auxiliary_windows.h"
#include "core/language.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>

namespace nimbar {

// One row of a menu: a separator when `zh` is null. Items aimed at the first
// responder name the focused widget's slot; "front" is the application's.
struct NimbarMenuItem {
  const char* zh;
  const char* en;
  QKeyCombination key;
  // Ends up in the action's object name: "quit" becomes "nimbar-menu-quit".
  const char* id;
  NimbarMenuAction action;
  // Written without parentheses. When set it decides what the item does and `action` stays none.
  const char* slot;
};

namespace {

using A = NimbarMenuAction;
constexpr QKeyCombination kNoKey{};
constexpr auto kCtrl = Qt::ControlModifier;
constexpr auto kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;
const char* kBarName = "nimbar-main-menu";
// Property on each bar holding the revision it was built for; attach() compares it with revision_.
const char* kRevision = "nimbarMenuRevision";
const char* kActionProperty = "nimbarMenuAction";
const char* kSlotProperty = "nimbarMenuSlot";

const NimbarMenuItem kSeparator{nullptr, nullptr, kNoKey, nullptr, A::none, nullptr};

const NimbarMenuItem kAppItems[] = {
    {"关于 Zarn Nimbar", "About Zarn Nimbar", kNoKey, "about", A::about, nullptr},
    {"检查更新…", "Check for Updates…", kNoKey, "check-for-updates", A::checkForUpdates, nullptr},
    kSeparator,
    {"设置…", "Settings…", kCtrl | Qt::Key_Comma, "settings", A::settings, nullptr},
    kSeparator,
    {"隐藏 Zarn Nimbar", "Hide Zarn Nimbar", kCtrl | Qt::Key_H, "hide", A::hide, nullptr},
    kSeparator,
    {"退出 Zarn Nimbar", "Quit Zarn Nimbar", kCtrl | Qt::Key_Q, "quit", A::quit, nullptr},
};

const NimbarMenuItem kEditItems[] = {
    {"撤销", "Undo", kCtrl | Qt::Key_Z, "undo", A::none, "undo"},
    {"重做", "Redo", kCtrlShift | Qt::Key_Z, "redo", A::none, "redo"},
    kSeparator,
    {"剪切", "Cut", kCtrl | Qt::Key_X, "cut", A::none, "cut"},
    {"拷贝", "Copy", kCtrl | Qt::Key_C, "copy", A::none, "copy"},
    {"粘贴", "Paste", kCtrl | Qt::Key_V, "paste", A::none, "paste"},
    {"全选", "Select All", kCtrl | Qt::Key_A, "select-all", A::none, "selectAll"},
};

const NimbarMenuItem kWindowItems[] = {
    {"最小化", "Minimize", kCtrl | Qt::Key_M, "minimize", A::minimize, nullptr},
    {"缩放", "Zoom", kNoKey, "zoom", A::zoom, nullptr},
    {"关闭", "Close", kCtrl | Qt::Key_W, "close", A::closeWindow, nullptr},
    kSeparator,
    {"前置全部窗口", "Bring All to Front", kNoKey, "bring-all-to-front", A::none, "front"},
};

// The application's titled windows that show or sit minimised.
QList<QWidget*> titledWindows() {
  QList<QWidget*> out;
  // Hidden windows are listed by Qt too. The isHidden() test leaves out one that was minimised
  // when it was hidden, so bringAllToFront() does not show it again.
  for (auto* w : QApplication::topLevelWidgets())
    if (nimbarWindowIsTitled(w) && (w->isVisible() || (w->isMinimized() && !w->isHidden()))) out.push_back(w);
  return out;
}

// The focused widget of the key window (menus that are open do not count).
QWidget* firstResponder() {
  QWidget* key = QApplication::activeWindow();
  return key ? key->focusWidget() : nullptr;
}

bool focusHasSlot(const char* slot) {
  QWidget* focus = firstResponder();
  // Qt looks methods up by full signature, so "copy" is searched as "copy()". A QLineEdit has it;
  // a widget without it gives -1 and the item stays off.
  return focus && focus->metaObject()->indexOfMethod((QByteArray(slot) + "()").constData()) >= 0;
}

void bringAllToFront() {
  QWidget* key = QApplication::activeWindow();
  for (auto* w : titledWindows()) {
    if (w->isMinimized()) w->showNormal();
    w->raise();
  }
  // Restoring and raising the others can move the focus, so the window that was active gets it
  // back.
  if (key) key->activateWindow();
}

}  // namespace

bool nimbarMainMenuEnabled(NimbarMenuAction action, const std::optional<NimbarKeyWindow>& key) {
  switch (action) {
    // Items that name a slot carry this value; their enabling is decided by focusHasSlot()
    // instead.
    case A::none:
    case A::about:
    case A::settings:
    case A::checkForUpdates:
      return true;
    case A::hide:
    case A::quit:
      // With no key window these two stay available, while the window commands below need one.
      return !key || key->titled;
    case A::closeWindow:
      return key && key->titled && key->closable;
    case A::minimize:
      return key && key->titled && key->miniaturizable && !key->miniaturized;
    case A::zoom:
      return key && key->titled && key->resizable;
  }
  return true;
}

std::optional<NimbarKeyWindow> nimbarKeyWindowOf(const QWidget* window) {
  if (!window) return std::nullopt;
  const auto flags = window->windowFlags();
  NimbarKeyWindow key;
  key.titled = nimbarWindowIsTitled(window);
  key.closable = key.titled && flags.testFlag(Qt::WindowCloseButtonHint);
  key.miniaturizable = key.titled && flags.testFlag(Qt::WindowMinimizeButtonHint);
  // A fixed size shows as equal limits: setFixedSize(400, 300) makes both 400 by 300, and Zoom is
  // then disabled.
  key.resizable = key.titled && window->minimumSize() != window->maximumSize();
  key.miniaturized = window->isMinimized();
  return key;
}

NimbarMainMenu::NimbarMainMenu(NimbarMainMenuTargets targets, QObject* parent)
    : QObject(parent), targets_(std::move(targets)) {}

NimbarMainMenu::~NimbarMainMenu() {
  // The application object may already be gone, in which case there is nothing to remove the
  // filter from.
  if (installed_ && qApp) qApp->removeEventFilter(this);
}

void NimbarMainMenu::install() {
  // A repeated call adds no second filter, and attach() skips the windows whose bar is current.
  if (!installed_ && qApp) qApp->installEventFilter(this);
  installed_ = true;
  rebuildAll();
}

QMenuBar* NimbarMainMenu::build(QWidget* parent) {
  auto* bar = new QMenuBar(parent);
  bar->setObjectName(kBarName);
  bar->setProperty(kRevision, revision_);
  auto addMenu = [&](const QString& title, const auto& items) {
    QMenu* menu = bar->addMenu(title);
    for (const auto& item : items) addItem(menu, item);
    // What can run is decided when the menu opens; its shortcuts stay live
    // and check again when they fire.
    connect(menu, &QMenu::aboutToShow, menu, [this, menu] { enableItems(menu, true); });
    // A disabled QAction ignores its shortcut, so what was greyed on opening must be enabled again
    // on closing, or Ctrl+C would stay dead after the focus moved to a text field.
    connect(menu, &QMenu::aboutToHide, menu, [this, menu] { enableItems(menu, false); });
  };
  addMenu(QStringLiteral("Zarn Nimbar"), kAppItems);
  addMenu(LQ("编辑", "Edit"), kEditItems);
  addMenu(LQ("窗口", "Window"), kWindowItems);
  return bar;
}

void NimbarMainMenu::enableItems(QMenu* menu, bool opening) const {
  const auto key = nimbarKeyWindowOf(QApplication::activeWindow());
  for (QAction* a : menu->actions()) {
    const auto slot = a->property(kSlotProperty).toByteArray();
    const auto action = static_cast<NimbarMenuAction>(a->property(kActionProperty).toInt());
    // Slot items and separators carry the action none, for which hasTarget() is true, so closing
    // enables them whatever the focus is.
    if (!opening || a->isSeparator()) {
      a->setEnabled(hasTarget(action));
    } else if (!slot.isEmpty()) {
      a->setEnabled(slot == "front" || focusHasSlot(slot.constData()));
    } else {
      a->setEnabled(hasTarget(action) && nimbarMainMenuEnabled(action, key));
    }
  }
}

QAction* NimbarMainMenu::addItem(QMenu* menu, const NimbarMenuItem& item) {
  if (!item.zh) return menu->addSeparator();
  QAction* a = menu->addAction(LQ(item.zh, item.en));
  a->setObjectName(QStringLiteral("nimbar-menu-%1").arg(item.id));
  if (item.key != kNoKey) a->setShortcut(QKeySequence(item.key));
  a->setProperty(kActionProperty, static_cast<int>(item.action));
  // A null slot makes an empty QByteArray, which is how enableItems() and the handler below
  // recognise an action item.
  a->setProperty(kSlotProperty, QByteArray(item.slot));
  a->setEnabled(hasTarget(item.action));
  const QByteArray slot(item.slot);
  connect(a, &QAction::triggered, this, [this, action = item.action, slot] {
    if (slot == "front") {
      bringAllToFront();
    } else if (!slot.isEmpty()) {
      // Checked again here because the focus may have changed since the menu opened, or no menu
      // opened at all.
      if (focusHasSlot(slot.constData())) QMetaObject::invokeMethod(firstResponder(), slot.constData());
    } else if (nimbarMainMenuEnabled(action, nimbarKeyWindowOf(QApplication::activeWindow()))) {
      run(action);
    }
  });
  return a;
}

bool NimbarMainMenu::hasTarget(NimbarMenuAction action) const {
  switch (action) {
    case A::about:
    case A::settings:
      return static_cast<bool>(targets_.showSettings);
    case A::checkForUpdates:
      // Needs both targets, since checkForUpdates() opens the about page before it starts the
      // check.
      return targets_.showSettings && targets_.checkForUpdates;
    default:
      return true;
  }
}

void NimbarMainMenu::run(NimbarMenuAction action) {
  switch (action) {
    case A::none: break;
    case A::about: about(); break;
    case A::checkForUpdates: checkForUpdates(); break;
    case A::settings: settings(); break;
    case A::hide: hide(); break;
    case A::quit: quit(); break;
    case A::minimize: minimize(); break;
    case A::zoom: zoom(); break;
    case A::closeWindow: closeWindow(); break;
  }
}

void NimbarMainMenu::about() {
  if (targets_.showSettings) targets_.showSettings("about");
}

void NimbarMainMenu::checkForUpdates() {
  about();
  if (targets_.checkForUpdates) targets_.checkForUpdates();
}

void NimbarMainMenu::settings() {
  if (targets_.showSettings) targets_.showSettings("");
}

void NimbarMainMenu::hide() {
  // Borderless windows are not in titledWindows(), so they stay as they are.
  for (auto* w : titledWindows())
    if (w->isVisible() && !w->isMinimized()) w->showMinimized();
}

void NimbarMainMenu::quit() { QCoreApplication::quit(); }

void NimbarMainMenu::minimize() {
  if (auto* w = QApplication::activeWindow()) w->showMinimized();
}

void NimbarMainMenu::zoom() {
  auto* w = QApplication::activeWindow();
  if (!w) return;
  if (w->isMaximized()) w->showNormal();
  else w->showMaximized();
}

void NimbarMainMenu::closeWindow() {
  if (auto* w = QApplication::activeWindow()) w->close();  // its close event may refuse
}

void NimbarMainMenu::attach(QWidget* window) {
  auto* old = window->findChild<QMenuBar*>(kBarName);
  // Show arrives each time a window appears; without this test every showing would build another
  // bar.
  if (old && old->property(kRevision).toInt() == revision_) return;
  // A window that has no place for a bar goes without.
  if (window->metaObject()->indexOfMethod("setMainMenuBar(QMenuBar*)") < 0) return;
  // `old` is looked up before this, because the new bar is also a child of the window with the
  // same object name.
  QMenuBar* bar = build(window);
  if (!QMetaObject::invokeMethod(window, "setMainMenuBar", Q_ARG(QMenuBar*, bar))) {
    // The window did not take the bar, so it is deleted here and the old one stays in place.
    delete bar;
    return;
  }
  // Deferred deletion lets an event the old bar is still handling finish first.
  if (old) old->deleteLater();
}

void NimbarMainMenu::rebuildAll() {
  for (auto* w : nimbarAuxiliaryWindows()) attach(w);
}

bool NimbarMainMenu::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && nimbarIsAuxiliaryWindow(watched)) {
    attach(static_cast<QWidget*>(watched));
  } else if (event->type() == QEvent::LanguageChange && watched == qApp) {
    // The order matters: build() reads its texts in the current language, and attach() replaces
    // only bars whose revision differs. Going from 1 to 2 makes every bar marked 1 stale;
    // rebuilding before the increment would leave them all.
    if (targets_.followLanguage) targets_.followLanguage();
    ++revision_;
    rebuildAll();
  }
  // The base filter returns false, so the event still reaches its receiver.
  return QObject::eventFilter(watched, event);
}

}  // namespace nimbar
