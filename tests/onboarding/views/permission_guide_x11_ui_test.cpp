// The permission guide on a real X server with a window manager: the guide
// opens the desktop's settings page through a stand-in control centre on
// PATH (a script that starts an xterm of the control centre's window
// class), hangs under that window, follows it when it moves, and ends and
// reports once the window has gone.
#include "core/language.h"
#include "onboarding/permissions/permission_guide.h"
#include "onboarding/permissions/permissions.h"
#include "onboarding/views/permission_guide_window.h"
#include "platform/class_windows.h"
#include "spawn_process.h"
#include "temp_home.h"
#include "x11_test_app.h"
#include "x11_windows.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace nimbar;
using namespace nimbar::test;

namespace {

std::vector<std::string> reports;
void recordReport(const char* json) { reports.emplace_back(json); }

const std::vector<std::string> gnomeClasses{"gnome-control-center"};

std::optional<QRect> settingsWindow() { return desktopWindowsOfClass(gnomeClasses, 0).visible; }

TEST(PermissionGuideX11, FollowsTheControlCentresWindowUntilItGoes) {
  if (privateDisplay().empty()) NIMBAR_SKIP_MISSING_TOOL("Xvfb not available");
  if (auto missing = missingTools({"xterm", "openbox", "xdotool"}); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  setNimbarEnglish(true);
  TempHome home;
  const std::map<std::string, std::string> desktopEnv{{"DISPLAY", privateDisplay()},
                                                      {"HOME", home.path().string()},
                                                      {"PATH", std::getenv("PATH")}};
  const pid_t wm = spawnProcess({"openbox"}, desktopEnv, {});
  ASSERT_GT(wm, 0);
  ASSERT_TRUE(waitUntil([] { return windowManagerUp(privateDisplay()); }, 10000));

  // The stand-in control centre: the page it was asked for, its pid, and a
  // window of the control centre's class.
  const auto bin = home / "bin";
  std::filesystem::create_directories(bin);
  const auto asked = home / "asked", pidFile = home / "pid";
  writeText(bin / "gnome-control-center",
            "#!/bin/sh\necho \"$@\" > '" + asked.string() + "'\necho $$ > '" + pidFile.string() +
                "'\nexec xterm -class Gnome-control-center -title Settings -geometry 100x24+200+80 -e sleep 600\n");
  ::chmod((bin / "gnome-control-center").c_str(), 0755);
  const std::string path = std::getenv("PATH");
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  unsetenv("XDG_CURRENT_DESKTOP");
  reports.clear();
  permissionInstall(recordReport);

  nimbarUsePermissionGuideWindows();
  const std::string texts =
      R"({"title":"Allow notifications","hint":"h","appName":"Zarn Nimbar","done":"Done","granted":"Allowed","close":"Back"})";
  ASSERT_TRUE(permissionGuide("notifications", texts));
  PermissionGuide* guide = PermissionGuide::current();
  ASSERT_TRUE(guide);
  ASSERT_TRUE(waitUntil([] { return settingsWindow().has_value(); }, 10000)) << "the control centre's window came";
  EXPECT_EQ(readText(asked), "notifications\n");

  // It hangs under the window, in front of it.
  auto hangsUnder = [&] {
    const auto window = settingsWindow();
    return window && guide->seenSettings() && guide->placed() == PermissionGuide::frame(*window);
  };
  EXPECT_TRUE(waitUntil(hangsUnder, 5000));
  QWidget* shown = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<NimbarPermissionGuideWindow*>(w) && w->isVisible()) shown = w;
  ASSERT_TRUE(shown);
  EXPECT_TRUE(waitUntil([&] { return desktopWindowsOfClass(gnomeClasses, shown->winId()).followed; }, 5000));

  // Moved, it is followed.
  const auto before = *settingsWindow();
  ASSERT_TRUE(xdotool("search --class Gnome-control-center windowmove %@ 400 300"));
  EXPECT_TRUE(waitUntil([&] { return settingsWindow() && settingsWindow()->topLeft() != before.topLeft(); }, 5000));
  EXPECT_TRUE(waitUntil(hangsUnder, 5000));

  // Gone, the guide ends on its own and reports the kind's status.
  const pid_t centre = std::stoi(readText(pidFile));
  ::kill(centre, SIGTERM);
  EXPECT_TRUE(waitUntil([&] { return PermissionGuide::current() != guide; }, 10000));
  EXPECT_FALSE(shown->isVisible());
  EXPECT_EQ(reports, (std::vector<std::string>{"{\"kind\":\"notifications\",\"status\":" +
                                               std::to_string(permissionStatus(PermissionKind::notifications)) + "}"}));

  permissionInstall(nullptr);
  setenv("PATH", path.c_str(), 1);
  ::kill(wm, SIGTERM);
  ::waitpid(wm, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) { return nimbar::test::runOnPrivateX11(argc, argv, true); }
