/*
 * Makes, shows and retitles the single settings window. Opening by section name leads through
 * nimbarShowSettings to show, which finds the model, updates the companion flag, selects the
 * section and calls make only while no window exists. Two guarded static pointers hold the window
 * and its view, and the other functions reach both through them. Language and colour scheme
 * changes take one route: a bump of the shared revision that the view listens to.
 */
#include "settings/settings_window.h"

#include "companion/fenwa/nimbar_fenwa.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/nimbar_install.h"
#include "panel/nimbar_panel_window.h"
#include "panel/settings_link.h"
#include "settings/settings_color_scheme.h"
#include "settings/settings_metrics.h"
#include "settings/settings_ssh_page.h"
#include "settings/settings_state.h"
#include "settings/settings_view.h"
#include "settings/settings_watch.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace nimbar {
namespace {

// The pointer turns null by itself if the window is destroyed, and the next show with a model then
// makes a new one.
QPointer<NimbarAuxiliaryWindow>& windowSlot() {
  static QPointer<NimbarAuxiliaryWindow> slot;
  return slot;
}

QPointer<NimbarSettingsView>& viewSlot() {
  static QPointer<NimbarSettingsView> slot;
  return slot;
}

void onboarding(const char* event) {
  // The hook may be unset, in which case the event is dropped.
  if (auto& hook = nimbarOnboardingEvent()) hook(event);
}

// Reports the window's closing and pokes the watch on each activation.
class WindowEvents : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close) onboarding("settings-close");
    if (event->type() == QEvent::WindowActivate) NimbarSettingsWatch::shared().poke();
    // False lets the event continue to the window; the filter only observes.
    return false;
  }
};

QString windowTitle() { return LQ("Zarn Nimbar 设置", "Zarn Nimbar Settings"); }

void make(NimbarModel* model) {
  // Binding emits nothing, so it can come before the view that listens to the watch.
  NimbarSettingsWatch::shared().bind(model);
  auto* window = new NimbarAuxiliaryWindow;
  window->setObjectName("nimbar-settings-window");
  // Closing must only hide the window, as show reuses the pointer in the slot.
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  window->setWindowTitle(windowTitle());
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new NimbarSettingsView(model, window);
  layout->addWidget(view);
  window->setFixedSize(NimbarSettingsMetrics::window);
  if (auto* screen = QGuiApplication::primaryScreen())
    window->move(screen->availableGeometry().center() - window->rect().center());
  window->installEventFilter(new WindowEvents(window));
  // A new light or dark wish of the desktop redraws every page.
  QObject::connect(&NimbarColorScheme::shared(), &NimbarColorScheme::changed, window,
                   [] { NimbarSettingsState::shared().bumpLanguageRevision(); });
  windowSlot() = window;
  viewSlot() = view;
}

}  // namespace

namespace NimbarSettingsWindow {

void show(std::optional<NimbarSettingsSection> section) {
  NimbarModel* model = nullptr;
  // Without a controller the model stays null: an existing window still comes forward, but none is
  // made.
  if (auto* controller = nimbarInstalledController()) model = &controller->nimbarModel();
  show(model, section);
}

void show(NimbarModel* model, std::optional<NimbarSettingsSection> section) {
  onboarding("settings-open");
  if (model) model->collapse();
  // A companion installed while the application runs shows as installed,
  // and the pages it unlocks open.
  NimbarFenwa& fenwa = NimbarFenwa::shared();
  fenwa.refresh();
  // Only the installed controller's own model takes the companion state; a model passed in
  // explicitly keeps its value.
  if (auto* controller = nimbarInstalledController(); controller && model == &controller->nimbarModel())
    model->fenwaInstalled = fenwa.connected() || fenwa.status().installed;
  // Selected before make, so a new view is built with the section already current.
  if (section) NimbarSettingsState::shared().go(*section);
  // A window that exists keeps its first model, even when another one is passed.
  if (!windowSlot() && model) make(model);
  auto* window = windowSlot().data();
  if (!window) return;
  window->show();
  window->raise();
  window->activateWindow();
  // Activation may give a control the focus, so it is cleared on the next event loop turn. With
  // the window as context, the call is dropped if the window dies first.
  QTimer::singleShot(0, window, [window] {
    if (auto* focused = window->focusWidget()) focused->clearFocus();
  });
}

void close() {
  if (auto* window = windowSlot().data()) window->close();
}

void relocalize() {
  if (auto* window = windowSlot().data()) window->setWindowTitle(windowTitle());
  // Runs without a window too, as the revision belongs to the shared state.
  NimbarSettingsState::shared().bumpLanguageRevision();
}

NimbarAuxiliaryWindow* window() { return windowSlot().data(); }
NimbarSettingsView* view() { return viewSlot().data(); }

}  // namespace NimbarSettingsWindow

void nimbarShowSettings(const char* section) {
  std::optional<NimbarSettingsSection> target;
  // Null skips the lookup, so the window opens on its current section.
  if (section) target = nimbarSettingsSectionFrom(QString::fromUtf8(section));
  NimbarSettingsWindow::show(target);
}

}  // namespace nimbar

namespace nimbar {
void nimbarUseSettingsWindow() {
  nimbarSettingsOpener() = [](const std::string& section) { nimbarShowSettings(section.c_str()); };
  nimbarUseRemoteHosts();
}
}  // namespace nimbar
