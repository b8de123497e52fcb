/*
 * Tests what the frame services do at start-up: opening the settings window, registering the login
 * item and reading the stored language. Frame supplies a temporary configuration folder and store,
 * and the tests then check the store, the autostart entry or the recorded calls.
 */
#include "app/frame_services.h"
#include "core/language.h"
#include "core/language_override.h"
#include "platform/login_item_linux.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>

namespace nimbar {
namespace {

namespace fs = std::filesystem;

// The start-up of the application frame itself (no panel core) in a
// temporary home whose configuration folder has a space in its path.
struct Frame {
  test::TempHome home;
  fs::path config = home / "my config";
  // Members initialise in declaration order: config needs home, and store needs config.
  DefaultsStore store{config / "zarn-nimbar" / "defaults.json"};

  std::optional<std::string> saved;

  Frame() {
    // Copied into a string before setenv, which may invalidate the pointer from getenv.
    if (const char* v = std::getenv("XDG_CONFIG_HOME")) saved = v;
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  }
  ~Frame() { saved ? ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME"); }
  fs::path entry() const { return config / "autostart" / "zarn-nimbar.desktop"; }
  // Builds a new application each time on the same store, so a second call acts as the next start
  // of the same installation.
  void launch() {
    NimbarAppServices services;
    nimbarAddFrameServices(services);
    NimbarApp app({}, NimbarPanelCore{}, std::move(services), store);
    app.didFinishLaunching();
  }
};

std::vector<std::string> settingsOpened;
// A null section is recorded as "(null)", since building a string from a null pointer is
// undefined.
void recordSettings(const char* section) { settingsOpened.emplace_back(section ? section : "(null)"); }

TEST(FrameServices, SettingsOptionAndReopeningOpenTheCoresSettingsWindow) {
  Frame f;
  settingsOpened.clear();
  NimbarPanelCore core;
  core.showSettings = &recordSettings;
  NimbarAppServices services;
  nimbarAddFrameServices(services, core);
  // Has to be checked before services is moved into the application.
  ASSERT_TRUE(services.showSettings);
  NimbarApp app({"--settings"}, core, std::move(services), f.store);
  app.didFinishLaunching();
  EXPECT_EQ(settingsOpened, std::vector<std::string>{""});
  app.reopen();
  EXPECT_EQ(settingsOpened.size(), 2u);
}

TEST(FrameServices, TheFirstStartRegistersTheLoginItemOnlyOnce) {
  Frame f;
  f.launch();
  ASSERT_TRUE(fs::exists(f.entry()));
  const auto program = QCoreApplication::applicationFilePath().toStdString();
  // The closing newline in the pattern proves that no argument follows the program.
  EXPECT_NE(test::readText(f.entry()).find("Exec=" + desktopExecArgument(program) + "\n"), std::string::npos);
  EXPECT_EQ(f.store.boolean(kLoginItemRegisteredKey), true);

  // The user turns it off; the next start leaves it off.
  ASSERT_EQ(LinuxLoginItem(f.config).disable(), std::nullopt);
  f.launch();
  EXPECT_FALSE(fs::exists(f.entry()));
}

TEST(FrameServices, RefusedRegistrationIsStillMarkedDone) {
  Frame f;
  // A non-empty directory at the entry's path keeps a file from being written there, so
  // registration must fail.
  fs::create_directories(f.entry() / "in the way");
  f.launch();
  EXPECT_EQ(f.store.boolean(kLoginItemRegisteredKey), true);
  EXPECT_TRUE(fs::is_directory(f.entry()));
}

TEST(FrameServices, StoredLanguageDecidesTheHostsLanguage) {
  Frame f;
  struct Case {
    std::optional<std::string> override, lastLocale;
    bool english;
  };
  const Case cases[] = {
      {"en", "zh-Hans", true},
      {"zh", "en-US", false},
      {std::nullopt, "zh-Hans", false},
      {std::nullopt, "en-GB", true},
      {"klingon", "zh-Hans", false},
  };
  for (const auto& c : cases) {
    DefaultsStore& panelSide = f.store;  // one store a process: the panel writes through it too
    // The store is shared by all rows, so a missing override must be removed: otherwise "zh" from
    // the second row would still be set in the fourth, which expects English from "en-GB".
    c.override ? panelSide.set(nimbarLanguageKey, *c.override) : panelSide.remove(nimbarLanguageKey);
    // Every row needs a lastLocale, as it is dereferenced unchecked.
    panelSide.set(nimbarLastLocaleKey, *c.lastLocale);
    EXPECT_EQ(nimbarStoredLanguageIsEnglish(f.store), c.english) << c.override.value_or("-") << " " << *c.lastLocale;
  }
}

}  // namespace
}  // namespace nimbar
