#include "release_fixture.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

// The helper runs from its copy while the tree is swapped under it, so it
// loads nothing of the tree and no Qt library beyond QtCore.
TEST(UpdateHelperProgram, LinksNoQtGuiNetworkWidgetsOrLibraryOfTheTree) {
  for (const char* program : {"NimbarUpdateHelper", "update-test/NimbarUpdateHelper"}) {
    std::string libraries;
    ASSERT_EQ(test::runCommand({"ldd", (test::binaryDir() / program).string()}, &libraries), 0);
    for (const char* banned : {"libQt6Gui", "libQt6Widgets", "libQt6Network", "libzarn"})
      EXPECT_EQ(libraries.find(banned), std::string::npos) << program << " loads " << banned;
  }
}

}  // namespace
}  // namespace nimbar
