/*
 * Fills the start-up services for settings, main menu, dock presence and login item, and works out
 * the interface language from stored values. The services are stored to run later, so they capture
 * the core's function pointers by value; the menu and dock objects they create belong to the
 * application object.
 */
#include "app/frame_services.h"

#include "app/dock_presence.h"
#include "app/main_menu.h"
#include "core/language.h"
#include "core/language_override.h"
#include "core/log.h"
#include "platform/activation.h"
#include "platform/login_item.h"

#include <QCoreApplication>
#include <QLocale>

namespace nimbar {

bool nimbarRegisterLoginItem(LoginItem& item, const std::filesystem::path& program) {
  auto error = item.enable(program);
  if (error) logLine(logApp(), "login item not registered: " + *error);
  return !error;
}

bool nimbarStoredLanguageIsEnglish(DefaultsStore& defaults) {
  if (auto english = nimbarLanguageOverride(defaults)) return *english;
  return nimbarEnglishFor(defaults.string(nimbarLastLocaleKey), QLocale::system().uiLanguages());
}

void nimbarAddFrameServices(NimbarAppServices& services, const NimbarPanelCore& core) {
  auto* openSettings = core.showSettings;
  if (openSettings) services.showSettings = [openSettings] { openSettings(""); };
  auto* checkUpdates = core.checkUpdates;
  services.installMainMenu = [openSettings, checkUpdates] {
    NimbarMainMenuTargets targets;
    // Reads the store on every call, so a language changed since start-up takes effect.
    targets.followLanguage = [] { setNimbarEnglish(nimbarStoredLanguageIsEnglish(DefaultsStore::shared())); };
    if (openSettings) targets.showSettings = [openSettings](const std::string& section) { openSettings(section.c_str()); };
    if (checkUpdates) targets.checkForUpdates = [checkUpdates] { checkUpdates(1); };
    auto* menu = new NimbarMainMenu(std::move(targets), QCoreApplication::instance());
    menu->install();
  };
  services.installDockPresence = [] {
    // The dock object keeps a reference to this, so it is static and not a local that would end
    // with this call.
    static std::unique_ptr<Activation> activation = makeActivation();
    auto* dock = new NimbarDockPresence(*activation, {}, QCoreApplication::instance());
    dock->install();
  };
  services.registerLoginItem = [] {
    return nimbarRegisterLoginItem(*makeLoginItem(), QCoreApplication::applicationFilePath().toStdString());
  };
}

}  // namespace nimbar
