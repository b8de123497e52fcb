#include "app/app_entry.h"
#include "app/update_schedule.h"

#include "app/companion_services.h"
#include "agents/sources/browser_manifests.h"
#include "app/frame_services.h"
#include "app/onboarding_services.h"
#include "core/json/json_read.h"
#include "platform/notifier.h"
#include "app/instance_lock.h"
#include "core/background.h"
#include "core/defaults_store.h"
#include "core/files.h"
#include "cat/cat_crops.h"
#include "cat/cat_settings_cat.h"
#include "cat/cat_wardrobe.h"
#include "core/language.h"
#include "core/language_override.h"
#include "core/log.h"
#include "core/process_run.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sys/socket.h>
#include <unistd.h>

namespace nimbar {

namespace {

constexpr std::chrono::seconds kBackgroundGrace{2};
// How long a second launch waits for the running instance to take its
// arguments (it may still be starting).
constexpr std::chrono::seconds kHandOverWait{10};
// Composes the application offscreen, prints its seams and ends.
constexpr const char* kPrintSeams = kPrintSeamsFlag;

// Qt's arguments: the program's own, with the chosen platform in front of
// the rest. The choice goes to Qt as an argument rather than through the
// environment, so the programs the panel starts (terminals, editors) keep
// the desktop's own platform.
struct QtArguments {
  std::vector<std::string> texts;
  std::vector<char*> pointers;
  int count = 0;

  QtArguments(int argc, char** argv, const std::optional<std::string>& platform) {
    texts.assign(argv, argv + argc);
    if (platform) texts.insert(texts.begin() + (argc > 0 ? 1 : 0), {"-platform", *platform});
    for (auto& text : texts) pointers.push_back(text.data());
    count = static_cast<int>(texts.size());
    pointers.push_back(nullptr);
  }
};

// Runs without a display on Qt's offscreen platform; runs a Wayland session
// through Xwayland, and says so in the log.
std::optional<std::string> chooseQtPlatform(const std::vector<std::string>& args) {
  auto platform = nimbarQtPlatform(args, nimbarProcessEnvironment());
  if (platform == "offscreen" || nimbarHasArgument(args, kPrintSeams)) {
    setOwnEnvironment("QT_QPA_PLATFORM", "offscreen");
    return std::nullopt;
  }
  if (platform == "xcb")
    logLine(logApp(), "runs through Xwayland on this Wayland session, so the panel can hang from the "
                      "top of the screen");
  return platform;
}

// Prints each seam of the installed panel, a line each ("<name> filled" or
// "<name> empty"), on standard output; 1 when no panel answers.
int printSeams(const NimbarPanelCore& core) {
  char* answer = core.preferences ? core.preferences(R"({"seams":true})") : nullptr;
  const auto parsed = parseJson(answer ? answer : "").value_or(nlohmann::json());
  if (answer && core.freeString) core.freeString(answer);
  if (!parsed.is_object() || !parsed.contains("seams")) {
    std::cerr << "no panel was composed: no seams to print\n";
    return 1;
  }
  for (const auto& seam : parsed["seams"])
    std::cout << seam.value("name", "") << (seam.value("filled", false) ? " filled" : " empty") << '\n';
  std::cout.flush();
  return 0;
}

int signalPipe[2] = {-1, -1};

void onQuitSignal(int) {
  char byte = 1;
  [[maybe_unused]] auto n = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP quit through the normal quit path, so the panel
// is torn down and the agent socket removed.
void quitOnSignals(QApplication& app) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
    char byte;
    [[maybe_unused]] auto n = ::read(signalPipe[0], &byte, 1);
    notifier->setEnabled(false);
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

// Says where the preferences are kept. Nothing is stored here: with no
// stored record the defaults stay in force until the first change, so a
// default changed by a later release reaches a user who never changed it.
void logPreferencesPlace(DefaultsStore& defaults) {
  logLine(logApp(), std::string("preferences under ") + nimbarPreferencesKey + " in " + defaults.path().string());
}

NimbarInstanceLock& instanceLock() {
  static auto* lock = new NimbarInstanceLock();  // held until the process ends
  return *lock;
}

}  // namespace

const std::string& nimbarAppVersion() {
#ifdef NIMBAR_APP_VERSION
  static const std::string version = NIMBAR_APP_VERSION[0] ? NIMBAR_APP_VERSION : "0";
#else
  static const std::string version = "0";
#endif
  return version;
}

std::optional<std::string> nimbarQtPlatform(const std::vector<std::string>& args, const NimbarEnvironment& env) {
  const bool chosen = !env("QT_QPA_PLATFORM").empty() ||
                      std::any_of(args.begin(), args.end(), [](const std::string& a) {
                        return a == "-platform" || a == "--platform";
                      });
  if (chosen) return std::nullopt;
  const bool x11 = !env("DISPLAY").empty();
  if (!x11 && env("WAYLAND_DISPLAY").empty()) return "offscreen";
  if (x11 && nimbarWaylandSession(env)) return "xcb";
  return std::nullopt;
}

bool nimbarTakesLock(const std::vector<std::string>& args) {
  return !nimbarHasArgument(args, "--onboarding-preview");
}

int nimbarAppMain(int argc, char** argv, const NimbarPanelCore& core) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // A peer that hangs up must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  QtArguments qtArgs(argc, argv, chooseQtPlatform(args));
  // A second launch hands its arguments to the running instance, which
  // opens what they ask for, and ends.
  const bool seamsOnly = nimbarHasArgument(args, kPrintSeams);
  using Lock = NimbarInstanceLock::Outcome;
  const Lock lock = nimbarTakesLock(args) ? instanceLock().acquire(nimbarAppLockPath(userHome())) : Lock::taken;
  if (lock != Lock::taken) {
    // The running instance's panel is not this process's to walk.
    if (seamsOnly) {
      std::cerr << "another ZarnNimbar runs under this home: no seams to print\n";
      return 1;
    }
    // Where no lock can be made no instance listens: nobody to wait for.
    if (lock == Lock::heldElsewhere) nimbarHandOverLaunch(nimbarReopenSocketPath(userHome()), args, kHandOverWait);
    return 0;
  }
  auto& defaults = DefaultsStore::shared();
  if (auto english = nimbarLanguageOverride(defaults)) setNimbarEnglish(*english);
  // The panel's cat shows its own wardrobe, not the companion's screen cat's.
  CatWardrobe::setSharedRoot(CatSettingsCat(CatSettingsCat::nimbar).root());
  installCatVideoSampler();
  logPreferencesPlace(defaults);

  QApplication qtApp(qtArgs.count, qtArgs.pointers.data());
  QApplication::setApplicationName("ZarnNimbar");
  QApplication::setApplicationDisplayName("Zarn Nimbar");
  QApplication::setApplicationVersion(QString::fromStdString(nimbarAppVersion()));
  QApplication::setQuitOnLastWindowClosed(false);
  quitOnSignals(qtApp);

  NimbarAppServices services;
  nimbarAddFrameServices(services, core);
  nimbarAddUpdateSchedule(services, core);
  nimbarAddCompanionServices(services, core);
  services.refreshBrowserManifests = [] { BrowserBridgeInstaller().refreshIfInstalled(); };
  nimbarAddOnboardingServices(services, core, args);
  NimbarApp* running = nullptr;
  services.becomeNotificationDelegate = [&running] {
    nimbarNotifier().setClickHandler([&running](const nlohmann::json& info) {
      if (running) running->notificationClicked(info);
    });
  };
  NimbarApp app(args, core, std::move(services), defaults);
  running = &app;
  QObject::connect(&qtApp, &QCoreApplication::aboutToQuit, [&app] { app.willTerminate(); });
  NimbarReopenListener reopenListener;
  QTimer::singleShot(0, &qtApp, [&app, &args, &reopenListener, &core, seamsOnly] {
    app.didFinishLaunching();
    if (seamsOnly) return QCoreApplication::exit(printSeams(core));
    if (nimbarTakesLock(args))
      reopenListener.listen(nimbarReopenSocketPath(userHome()),
                            [&app](std::vector<std::string> launch) { app.reopen(launch); });
  });
  if (std::getenv("ZARN_NIMBAR_EXIT_AFTER_START")) QTimer::singleShot(0, &qtApp, &QApplication::quit);
  const int code = qtApp.exec();
  // Work still running off the main thread gets a short while to end; a
  // job blocked for longer (an ssh that hangs) ends with the process.
  background::finish(kBackgroundGrace);
  return code;
}

}  // namespace nimbar
