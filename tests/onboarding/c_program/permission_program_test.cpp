// The permission functions called from a C program, with and without a display.
#include "temp_home.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace {

// Runs the program with only the given environment; its lines as a map.
std::map<std::string, int> run(const std::string& env) {
  // env -i clears the environment, so a display set on the machine that runs the tests cannot
  // reach the program.
  const std::string command =
      "env -i " + env + " " + (nimbar::test::binaryDir() / "onboarding_permission_program").string();
  std::map<std::string, int> out;
  FILE* pipe = ::popen(command.c_str(), "r");
  // An empty map makes the at() calls in the test throw, so a failed start cannot pass unnoticed.
  if (!pipe) return out;
  // Room for the 63 characters fscanf may read and the closing zero.
  char name[64];
  int value = 0;
  while (std::fscanf(pipe, "%63s %d", name, &value) == 2) out[name] = value;
  // pclose() also waits for the program; 0 means it ended normally with exit code 0.
  EXPECT_EQ(::pclose(pipe), 0);
  return out;
}

TEST(PermissionProgram, AnswersWithAndWithoutADisplay) {
  nimbar::test::TempHome home;
  const std::string base = "HOME=" + home.path().string();
  const auto x11 = run(base + " DISPLAY=:99");
  const auto none = run(base);
  // Both displays are set, and the Wayland one decides: accessibility reads 3 here but 1 with
  // DISPLAY alone.
  const auto wayland = run(base + " WAYLAND_DISPLAY=wayland-9 DISPLAY=:99");
  for (const auto* out : {&x11, &none, &wayland}) {
    EXPECT_EQ(out->at("system-audio"), 3);
    EXPECT_EQ(out->at("microphone"), 1);
    EXPECT_EQ(out->at("location"), 3);
    EXPECT_EQ(out->at("reminders"), 3);
    EXPECT_EQ(out->at("Accessibility"), 3);
    EXPECT_EQ(out->at("prompt-replies"), 1) << "the reply came before the prompt returned";
    EXPECT_EQ(out->at("prompt-status"), 3);
    EXPECT_EQ(out->at("guide"), 0);
  }
  EXPECT_EQ(x11.at("accessibility"), 1);
  EXPECT_EQ(x11.at("screen-recording"), 1);
  EXPECT_EQ(none.at("accessibility"), 3);
  EXPECT_EQ(none.at("screen-recording"), 3);
  EXPECT_EQ(wayland.at("accessibility"), 3);
}

}  // namespace
