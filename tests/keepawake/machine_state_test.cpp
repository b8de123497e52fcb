/*
 * Checks how the machine's power supply state and its running apps are read from folders laid out
 * like sysfs and /proc. Each test builds its own tree in a temporary home and passes that root to
 * the reader, so results do not depend on the computer running them. The last part of the apps
 * test reads the real /proc instead and looks for the test program itself.
 */
#include "keepawake/machine_state.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace nimbar {
namespace {

namespace fs = std::filesystem;

void supply(const fs::path& root, const std::string& name, const std::map<std::string, std::string>& files) {
  for (const auto& [file, text] : files) test::writeText(root / name / file, text + "\n");
}

TEST(MachineState, PowerFromSysfs) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> fill;
    NimbarPowerState expected;
  } cases[] = {
      {"none", [](const fs::path&) {}, {false, std::nullopt}},
      {"capacity only, discharging, mains off",
       [](const fs::path& r) {
         supply(r, "AC", {{"type", "Mains"}, {"online", "0"}});
         supply(r, "BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "42"}});
       },
       {true, 42}},
      {"energy beats capacity; mains on",
       [](const fs::path& r) {
         supply(r, "AC", {{"type", "Mains"}, {"online", "1"}});
         // 19999 / 40000 is 49.9975 percent and the expected value is 49, so the share is cut
         // down, not rounded; the capacity of 99 is ignored once energy counters exist.
         supply(r, "BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "99"},
                            {"energy_now", "19999"}, {"energy_full", "40000"}});
       },
       {false, 49}},
      {"charge counters; two batteries, the last wins",
       [](const fs::path& r) {
         supply(r, "BAT0", {{"type", "Battery"}, {"status", "Full"}, {"capacity", "100"}});
         // 1 / 3 gives 33, which replaces the 100 of BAT0.
         supply(r, "BAT1", {{"type", "Battery"}, {"status", "Discharging"}, {"charge_now", "1"},
                            {"charge_full", "3"}});
       },
       {true, 33}},
      {"charging battery is not on battery",
       [](const fs::path& r) { supply(r, "BAT0", {{"type", "Battery"}, {"status", "Charging"}, {"capacity", "7"}}); },
       {false, 7}},
  };
  for (const auto& c : cases) {
    test::TempHome home;
    const fs::path root = home / "power_supply";
    fs::create_directories(root);
    c.fill(root);
    EXPECT_EQ(nimbarPowerState(root), c.expected) << c.name;
  }
  EXPECT_EQ(nimbarPowerState("/nonexistent/power"), NimbarPowerState{});
}

TEST(MachineState, RunningAppsOfThisUser) {
  test::TempHome home;
  const fs::path proc = home / "proc";
  test::writeText(proc / "20" / "comm", "second\n");
  static const char environ[] = "A=1\0GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/org.example.Second.desktop";
  // The length is passed because the text holds a null byte: without it the string would end after
  // "A=1". sizeof also keeps the closing null, so the last variable is terminated too.
  test::writeText(proc / "20" / "environ", std::string(environ, sizeof environ));
  fs::create_directories(proc / "3");
  // This process has no comm file, so its name must come from the link's target, without the
  // folder and the " (deleted)" mark. The target need not exist.
  fs::create_symlink("/usr/bin/first (deleted)", proc / "3" / "exe");
  fs::create_directories(proc / "self");
  // "first" is expected ahead of "second" although "20" sorts before "3" as text; "self" is not a
  // process number and adds no app.
  auto apps = NimbarRunningAppsReader(proc, ::getuid()).read();
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0], (NimbarRunningApp{"first", ""}));
  EXPECT_EQ(apps[1], (NimbarRunningApp{"second", "org.example.Second"}));
  // The folders belong to the user running the test, so a reader for another user id finds none of
  // them.
  EXPECT_TRUE(NimbarRunningAppsReader(proc, ::getuid() + 1).read().empty());

  // The real /proc lists this test program by its executable's name.
  const auto self = fs::read_symlink("/proc/self/exe").filename().string();
  bool found = false;
  for (const auto& a : NimbarRunningAppsReader().read()) found |= a.name == self;
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace nimbar
