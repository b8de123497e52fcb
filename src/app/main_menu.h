#pragma once

#include <QObject>

#include <functional>
#include <optional>
#include <string>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace nimbar {

struct NimbarMenuItem;

// The items whose target is the main menu itself.
enum class NimbarMenuAction { none, about, checkForUpdates, settings, hide, quit, minimize, zoom, closeWindow };

// The key window as the enabling rules see it.
struct NimbarKeyWindow {
  bool titled = false;
  bool closable = false;
  bool miniaturizable = false;
  bool resizable = false;
  bool miniaturized = false;
};

// Whether a main-menu item is enabled; `keyWindow` is none when the
// application has no key window. While the borderless notch panel is key,
// Hide and Quit are disabled with the window commands.
bool nimbarMainMenuEnabled(NimbarMenuAction action, const std::optional<NimbarKeyWindow>& keyWindow);
// How a window looks to those rules; none for no window.
std::optional<NimbarKeyWindow> nimbarKeyWindowOf(const QWidget* window);

// What the menu reaches beyond the application frame. An unset target
// leaves its item disabled.
struct NimbarMainMenuTargets {
  std::function<void(const std::string& section)> showSettings;  // "" the first page, "about"
  std::function<void()> checkForUpdates;
  // Re-reads the interface language before the bars are rebuilt.
  std::function<void()> followLanguage;
};

// The menu bar: "Zarn Nimbar", Edit and Window menus. Linux has no
// application-wide menu bar, so each auxiliary window gets its own, handed
// over through the window's setMainMenuBar(QMenuBar*). A language change
// (QEvent::LanguageChange sent to the application) rebuilds every bar.
class NimbarMainMenu : public QObject {
 public:
  explicit NimbarMainMenu(NimbarMainMenuTargets targets = {}, QObject* parent = nullptr);
  ~NimbarMainMenu() override;

  // Gives every auxiliary window a bar, now and whenever one shows.
  void install();
  // One bar in the language of the moment, owned by `parent`.
  QMenuBar* build(QWidget* parent = nullptr);

  void about();
  void checkForUpdates();
  void settings();
  void hide();  // minimises the application's titled windows
  void quit();
  void minimize();
  void zoom();
  void closeWindow();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void attach(QWidget* window);
  void rebuildAll();
  QAction* addItem(QMenu* menu, const NimbarMenuItem& item);
  // Opening: what the key window allows; closed: every item with a target.
  void enableItems(QMenu* menu, bool opening) const;
  void run(NimbarMenuAction action);
  bool hasTarget(NimbarMenuAction action) const;

  NimbarMainMenuTargets targets_;
  int revision_ = 1;
  bool installed_ = false;
};

}  // namespace nimbar
