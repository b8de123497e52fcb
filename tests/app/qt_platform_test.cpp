#include "app/app_entry.h"
#include "platform/panel_window_hints.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {
namespace {

NimbarEnvironment environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) {
    auto found = values.find(name);
    return found == values.end() ? std::string() : found->second;
  };
}

// The platform the application asks Qt for, by session: X11 sessions and a
// platform the user named stay as they are; a Wayland session with
// Xwayland runs the panel as an X11 window; no display at all runs it
// offscreen.
TEST(QtPlatformChoice, FollowsTheSessionUnlessTheUserChose) {
  struct Row {
    const char* what;
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    std::optional<std::string> platform;
  };
  const std::vector<Row> rows = {
      {"X11 session", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, {}, std::nullopt},
      {"X11 without a session type", {{"DISPLAY", ":0"}}, {}, std::nullopt},
      {"X11 session, a nested compositor's socket",
       {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-1"}}, {}, std::nullopt},
      {"Wayland with Xwayland",
       {{"DISPLAY", ":1"}, {"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}}, {}, "xcb"},
      {"Wayland with Xwayland, no session type", {{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-0"}}, {}, "xcb"},
      {"compositor started from a console",
       {{"DISPLAY", ":1"}, {"XDG_SESSION_TYPE", "tty"}, {"WAYLAND_DISPLAY", "wayland-0"}}, {}, "xcb"},
      {"Wayland without Xwayland", {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}}, {},
       std::nullopt},
      {"Wayland, the user chose wayland",
       {{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "wayland"}}, {}, std::nullopt},
      {"Wayland, -platform wayland", {{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-0"}},
       {"-platform", "wayland"}, std::nullopt},
      {"Wayland, --platform wayland", {{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-0"}},
       {"--settings", "--platform", "wayland"}, std::nullopt},
      {"Wayland, an empty QT_QPA_PLATFORM", {{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-0"},
       {"QT_QPA_PLATFORM", ""}}, {}, "xcb"},
      {"no display", {}, {}, "offscreen"},
      {"no display, the user chose minimal", {{"QT_QPA_PLATFORM", "minimal"}}, {}, std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(nimbarQtPlatform(row.args, environment(row.env)), row.platform) << row.what;
}

// The panel and the tour place themselves for Xwayland only on a Wayland
// session: an X11 session with a nested compositor's WAYLAND_DISPLAY keeps
// the X11 windows, by the same rule the platform choice uses.
TEST(QtPlatformChoice, XwaylandOnlyInAWaylandSession) {
  struct Row {
    const char* what;
    std::string platform;
    std::map<std::string, std::string> env;
    bool xwayland;
  };
  const std::vector<Row> rows = {
      {"X11 session, a stray WAYLAND_DISPLAY", "xcb",
       {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-1"}}, false},
      {"X11 session", "xcb", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, false},
      {"Wayland session", "xcb", {{"DISPLAY", ":1"}, {"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "w"}}, true},
      {"Wayland, no session type", "xcb", {{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {"Wayland, offscreen", "offscreen", {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "w"}}, false},
  };
  for (const auto& row : rows) EXPECT_EQ(nimbarOnXwayland(row.platform, environment(row.env)), row.xwayland) << row.what;
  // The platform choice agrees: no Xwayland platform forced on that X11 session.
  EXPECT_EQ(nimbarQtPlatform({}, environment(rows[0].env)), std::nullopt);
}

}  // namespace
}  // namespace nimbar
