#include "companion/fenwa/fenwa_identity.h"
#include "core/defaults_store.h"
#include "core/language.h"
#include "core/preferences_storage.h"
#include "hostile_inputs.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QProcess>


using namespace nimbar;

namespace {

struct Run {
  int exitCode = -1;
  std::string log;
};

// Runs the built program once, under the temporary home, until it exits.
Run runApp(const test::TempHome& home) {
  QProcess app;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", QString::fromStdString(home.path().string()));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(home.configHome().string()));
  env.insert("ZARN_NIMBAR_EXIT_AFTER_START", "1");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  app.setProcessEnvironment(env);
  app.start(QString::fromStdString((test::binaryDir() / "ZarnNimbar").string()), {});
  if (!app.waitForFinished(60000)) {
    app.kill();
    app.waitForFinished();
  }
  return {app.exitStatus() == QProcess::NormalExit ? app.exitCode() : -1,
          app.readAllStandardError().toStdString()};
}

std::filesystem::path defaultsFile(const test::TempHome& home) {
  return home.configHome() / "zarn-nimbar" / "defaults.json";
}

}  // namespace

// With nothing stored the defaults stay in force and nothing is written
// until the first change (the model's change handler saves it), so a default
// changed by a later release reaches a user who never changed a setting.
TEST(App, StartsWithTheDefaultsWithoutStoringThemAndSaysWhere) {
  test::TempHome home;
  for (int start = 0; start < 2; ++start) {
    auto run = runApp(home);
    ASSERT_EQ(run.exitCode, 0) << run.log;
    EXPECT_NE(run.log.find("Zarn Nimbar preferences under ZarnNimbar.preferences.v8 in " +
                           defaultsFile(home).string()),
              std::string::npos)
        << run.log;
    DefaultsStore store(defaultsFile(home));
    EXPECT_FALSE(store.contains(nimbarPreferencesKey)) << "start " << start;
    EXPECT_EQ(store.boolean("ZarnNimbar.migratedFromFenwa"), true);
  }
}

TEST(App, StartMigratesOlderPreferencesAndKeepsStoredOnes) {
  test::TempHome home;
  test::writeText(defaultsFile(home),
                  R"({"ZarnNimbar.preferences.v7": {"delay": 0.2, "volume": 35, "light": true}})");
  ASSERT_EQ(runApp(home).exitCode, 0);
  DefaultsStore store(defaultsFile(home));
  auto stored = decodeNimbarPreferences(*store.value(nimbarPreferencesKey));
  EXPECT_EQ(stored, (NimbarPreferences{.delay = 0.15, .volume = 35, .light = true}));

  // A second start reads the stored record and leaves it as it is.
  ASSERT_EQ(runApp(home).exitCode, 0);
  store.reload();
  EXPECT_EQ(decodeNimbarPreferences(*store.value(nimbarPreferencesKey)), stored);
}

TEST(App, FirstStartTakesTheCompanionsSettingsOnceAndKeepsTheUsersOwn) {
  test::TempHome home;
  const auto companion = home.configHome() / fenwaBundle() / "defaults.json";
  test::writeText(companion, R"({"ZarnNimbar.preferences.v8": {"volume": 20, "light": true},
                                 "ZarnNimbar.agentOrder": ["a", "b"],
                                 "ZarnNimbar.interface.language": "zh",
                                 "Fenwa.ownSetting": 1})");
  test::writeText(defaultsFile(home), R"({"ZarnNimbar.interface.language": "en"})");
  ASSERT_EQ(runApp(home).exitCode, 0);
  DefaultsStore store(defaultsFile(home));
  // The companion's preferences stand where the user had none; the user's
  // language stays; keys of other programs are not taken.
  EXPECT_EQ(decodeNimbarPreferences(*store.value(nimbarPreferencesKey)),
            (NimbarPreferences{.volume = 20, .light = true}));
  EXPECT_EQ(store.value("ZarnNimbar.agentOrder"), nlohmann::json({"a", "b"}));
  EXPECT_EQ(store.string("ZarnNimbar.interface.language"), "en");
  EXPECT_FALSE(store.contains("Fenwa.ownSetting"));
  EXPECT_EQ(store.boolean("ZarnNimbar.migratedFromFenwa"), true);

  // Once only: a later change in the companion is not copied again.
  test::writeText(companion, R"({"ZarnNimbar.agentLastVisited": "x"})");
  ASSERT_EQ(runApp(home).exitCode, 0);
  store.reload();
  EXPECT_FALSE(store.contains("ZarnNimbar.agentLastVisited"));
}

// Another program holds a lease on the defaults file while the application
// starts: the start-up steps wait for it, so what the user stored stands
// once the lease goes (the companion's preferences are not copied over the
// user's, the login item the user took away is not registered again) and
// the application never writes the file in the meantime.
TEST(App, AStartUnderALeaseKeepsWhatTheUserStored) {
  test::TempHome home;
  test::writeText(home.configHome() / fenwaBundle() / "defaults.json",
                  R"({"ZarnNimbar.preferences.v8": {"agentApprovals": false, "width": 520}})");
  const nlohmann::json mine = {{nimbarPreferencesKey, {{"agentApprovals", true}, {"width", 600}}},
                               {"ZarnNimbar.migratedFromFenwa", true},
                               {"ZarnNimbar.loginItemRegistered", true},
                               {"ZarnNimbar.onboarding.v1.finished", true}};
  test::writeText(defaultsFile(home), mine.dump());
  auto lease = std::make_unique<test::FileLease>(defaultsFile(home));
  ASSERT_TRUE(lease->held());

  QProcess app;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", QString::fromStdString(home.path().string()));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(home.configHome().string()));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  app.setProcessEnvironment(env);
  app.start(QString::fromStdString((test::binaryDir() / "ZarnNimbar").string()), {});
  ASSERT_TRUE(app.waitForStarted());
  std::string log;
  const auto logged = [&](const std::string& text) {
    return test::waitUntil([&] {
      log += app.readAllStandardError().toStdString();
      return log.find(text) != std::string::npos || app.state() == QProcess::NotRunning;
    }, 30000) && log.find(text) != std::string::npos;
  };
  EXPECT_TRUE(logged("defaults file cannot be opened for now")) << log;
  // Up and listening for a second launch: its start-up steps have run.
  ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(home / ".zarn-nimbar" / "app.sock"); }, 30000)) << log;
  lease.reset();
  app.terminate();
  ASSERT_TRUE(app.waitForFinished(30000));
  log += app.readAllStandardError().toStdString();
  EXPECT_EQ(app.exitCode(), 0) << log;
  EXPECT_EQ(nlohmann::json::parse(test::readText(defaultsFile(home))), mine) << log;
  EXPECT_FALSE(std::filesystem::exists(home.configHome() / "autostart" / "zarn-nimbar.desktop"));
}
