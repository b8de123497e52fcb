#include "panel/nimbar_install.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

// A host that never made a GUI application (this test's main makes a plain
// QCoreApplication) gets no panel instead of a crash.
TEST(NimbarInstall, RefusedWithoutAGuiApplication) {
  bool made = false;
  nimbarInstall(nullptr, [&] {
    made = true;
    return NimbarControllerServices{};
  });
  EXPECT_FALSE(made);
  EXPECT_EQ(nimbarInstalledController(), nullptr);
  EXPECT_EQ(nimbarPreferencesEntry("{}"), nullptr);
  nimbarUpdate("{}");
  nimbarDestroy();
}

}  // namespace
}  // namespace nimbar
