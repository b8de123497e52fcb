#pragma once

#include "core/defaults_store.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// The panel core as the application reaches it: the exported C interface.
struct NimbarPanelCore {
  void (*install)(void (*callback)(const char*)) = nullptr;
  void (*destroy)() = nullptr;
  char* (*preferences)(const char* json) = nullptr;
  void (*openAgent)(const char* json) = nullptr;
  void (*freeString)(const char*) = nullptr;
  void (*startUpdates)() = nullptr;  // the release checks' schedule
  void (*showSettings)(const char* section) = nullptr;  // a section's raw value, "" none
  void (*checkUpdates)(int loud) = nullptr;               // a check of the release catalog
  // The companion link: the relay of host messages and plug-in presses, the
  // plug-in press receiver's install, the link's start (with the version it
  // announces), the start-up status and the refresh after an application
  // launched or quit.
  void (*companionOutgoing)(const char* json) = nullptr;
  void (*pluginOutgoing)(const char* json) = nullptr;
  void (*pluginSurfacesInstall)(void (*callback)(const char*)) = nullptr;
  void (*companionStart)(const char* version) = nullptr;
  void (*companionRecordStatus)() = nullptr;
  void (*companionApplicationsChanged)() = nullptr;
  char* (*companionDefaults)() = nullptr;  // its stored settings (JSON), null when unreadable
  // The first-run flow.
  int (*onboardingShouldStart)() = nullptr;
  void (*onboardingInstallEvents)() = nullptr;
  void (*onboardingSuppressGreeting)(int on) = nullptr;
  void (*onboardingShow)(int force, int companion) = nullptr;
  void (*onboardingPreview)(const char* language) = nullptr;
};

// Start-up steps that belong to other parts of the application. Each one is
// optional: a step whose part is not present is skipped.
struct NimbarAppServices {
  std::function<void()> installMainMenu;
  std::function<void()> runOnboardingPreview;
  std::function<void()> startUpdateSchedule;
  // The companion application's stored settings (an object of key to value),
  // none when they cannot be read.
  std::function<std::optional<nlohmann::json>()> companionDefaults;
  std::function<bool()> onboardingShouldStart;
  std::function<void(bool)> setSuppressGreeting;
  std::function<void()> installDockPresence;
  std::function<void()> installOnboardingEvents;
  void (*outgoing)(const char*) = nullptr;  // relay of the panel's host messages
  std::function<void()> installPluginSurfaces;
  std::function<void()> refreshBrowserManifests;  // runs off the main thread
  std::function<void()> recordCompanionStatus;
  std::function<void()> becomeNotificationDelegate;
  std::function<void()> observeApplications;
  std::function<void()> startCompanionLink;
  std::function<void(bool force)> showOnboarding;
  std::function<void()> showSettings;
  // Registers the application to start at login; the result is not used.
  std::function<bool()> registerLoginItem;
};

inline constexpr const char* kMigratedFromFenwaKey = "ZarnNimbar.migratedFromFenwa";
inline constexpr const char* kLoginItemRegisteredKey = "ZarnNimbar.loginItemRegistered";
// Composes the panel, prints its seams and ends, without the launch's work.
inline constexpr const char* kPrintSeamsFlag = "--print-seams";

// Whether the argument list holds exactly this element.
bool nimbarHasArgument(const std::vector<std::string>& args, const std::string& flag);

// Whether a second launch can hand this argument to the running instance:
// the ones reopen() acts on ("--settings", "--onboarding", "--from-fenwa").
bool nimbarReopenArgument(const std::string& arg);
// The arguments of `args` a second launch hands over, in their order.
std::vector<std::string> nimbarReopenArguments(const std::vector<std::string>& args);

// The application delegate: brings the application up in its fixed order
// once the main loop runs, and tears the panel down when it quits.
class NimbarApp {
 public:
  NimbarApp(std::vector<std::string> args, NimbarPanelCore core, NimbarAppServices services,
            DefaultsStore& defaults);

  // The start-up order, run once the main loop runs. With --print-seams only
  // the panel is composed: nothing of the launch that reaches the user's
  // home (login item, browser manifests, the companion's settings, the
  // update schedule, the first-run flow) runs.
  void didFinishLaunching();
  // Quitting: stops the panel.
  void willTerminate();
  // The user opened the application again while it runs; `args` are that
  // launch's arguments: "--onboarding" restarts the first-run flow (not
  // with "--from-fenwa"), "--settings" opens the settings window.
  bool reopen(const std::vector<std::string>& args = {});
  // A click on one of the application's notifications.
  void notificationClicked(const nlohmann::json& userInfo);
  // Makes sure the panel is switched on.
  void showNimbar();

  bool previewMode() const;
  bool seamsOnly() const;

 private:
  void installPanel();
  void copyCompanionSettings();
  void registerLoginItemOnce();
  bool greetingWaits() const;
  void showOnboardingAtLaunch();
  void decideOnStoredDefaults();

  std::vector<std::string> args_;
  NimbarPanelCore core_;
  NimbarAppServices services_;
  DefaultsStore& defaults_;
  // While the defaults file cannot be opened yet: the wait of the steps
  // that read it.
  std::shared_ptr<void> storedDefaultsWait_;
  bool installed_ = false;
};

}  // namespace nimbar
