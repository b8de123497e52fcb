// An application's desktop entry and icon file are other programs' files:
// they are read only as regular files of a sensible size, so a FIFO or a
// link to /dev/zero in their place cannot hold the panel that looks them up.
#include "agents/list/agent_app_lookup.h"
#include "hostile_inputs.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>

namespace nimbar::test {
namespace {

namespace fs = std::filesystem;

class AgentAppLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (home / "none").c_str(), 1);
  }
  fs::path entry(const std::string& id) { return home / "data/applications" / (id + ".desktop"); }
  TempHome home;
};

TEST_F(AgentAppLookup, AnEntryOrIconThatIsNoFileIsPassedOver) {
  for (auto kind : {NotAFile::fifo, NotAFile::deviceLink, NotAFile::folder}) {
    const std::string id = std::string("zn-entry-") + std::to_string(static_cast<int>(kind));
    placeNotAFile(entry(id), kind);
    EXPECT_TRUE(returnsAtAll([id] { EXPECT_FALSE(agentBundleAppName(id)); })) << notAFileName(kind);

    const std::string iconId = "zn-icon-" + std::to_string(static_cast<int>(kind));
    const auto icon = home / ("icon-" + std::to_string(static_cast<int>(kind)));
    placeNotAFile(icon, kind);
    writeText(entry(iconId), "[Desktop Entry]\nName=Tool\nIcon=" + icon.string() + "\n");
    EXPECT_TRUE(returnsAtAll([iconId] { EXPECT_FALSE(agentAppIcon(iconId)); })) << notAFileName(kind);
  }
}

TEST_F(AgentAppLookup, AReadableEntryGivesItsNameAndIcon) {
  const auto icon = home / "tool.png";
  QImage picture(4, 4, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString(icon.string()), "PNG"));
  writeText(entry("zn-tool"), "[Other]\nName=Wrong\n[Desktop Entry]\n# Name=Comment\n  Name = Tool Name \nName=Later\n"
                              "Icon=" + icon.string() + "\n");
  EXPECT_EQ(agentBundleAppName("zn-tool"), "Tool Name");
  auto image = agentAppIcon("zn-tool");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), QSize(4, 4));
}

}  // namespace
}  // namespace nimbar::test
