// The companion's files that the program reads (a folder's "version" file,
// the desktop entry that names the companion) count only as regular files
// of a sensible size: a FIFO in their place would hold the reader (the
// Settings window reads the entry while it paints) for good, a link to
// /dev/zero would be read without end.
#include "companion/fenwa/companion.h"
#include "companion/fenwa/fenwa_identity.h"
#include "hostile_inputs.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nimbar::test {
namespace {

namespace fs = std::filesystem;

struct InPlace {
  const char* name;
  std::function<void(const fs::path&)> place;
};

// What may stand where a file is read instead of a regular file of at most
// `limit` bytes: the cases below all read as no file. `text` is what the
// oversize file begins with (a readable file's text).
std::vector<InPlace> noFile(const std::string& text, std::uint64_t limit) {
  return {
      {"a FIFO", [](const fs::path& f) { placeNotAFile(f, NotAFile::fifo); }},
      {"a link to /dev/zero", [](const fs::path& f) { placeNotAFile(f, NotAFile::deviceLink); }},
      {"a folder", [](const fs::path& f) { placeNotAFile(f, NotAFile::folder); }},
      {"a file over the limit",
       [text, limit](const fs::path& f) {
         writeText(f, text);
         fs::resize_file(f, limit + 1);
       }},
  };
}

}  // namespace

TEST(CompanionFiles, AVersionFileThatIsNoFileGivesNoVersion) {
  for (const auto& c : noFile("2.4.1\n", 4096)) {
    SCOPED_TRACE(c.name);
    TempHome home;
    c.place(home / "Fenwa/version");
    auto version = std::make_shared<std::optional<std::string>>("unread");
    ASSERT_TRUE(returnsAtAll([version, folder = home / "Fenwa"] { *version = companionFolderVersion(folder); }));
    EXPECT_EQ(*version, std::nullopt);
  }
  TempHome home;
  writeText(home / "Fenwa/version", " 2.4.1\n");
  EXPECT_EQ(companionFolderVersion(home / "Fenwa"), "2.4.1");
}

// An entry in the user's folder that is no file is passed over, and the
// next folder's entry is taken.
TEST(CompanionFiles, ADesktopEntryThatIsNoFileIsPassedOver) {
  const std::string bundle = fenwaBundle();
  for (const auto& c : noFile("[Desktop Entry]\nExec=/bin/true\nIcon=near\n", 1 << 20)) {
    SCOPED_TRACE(c.name);
    TempHome home;
    setenv("XDG_DATA_HOME", (home / "user").c_str(), 1);
    setenv("XDG_DATA_DIRS", (home / "sys").c_str(), 1);
    c.place(home / ("user/applications/" + bundle + ".desktop"));
    writeText(home / ("sys/applications/" + bundle + ".desktop"), "[Desktop Entry]\nExec=/bin/sleep %U\nIcon=far\n");
    auto found = std::make_shared<std::pair<std::optional<fs::path>, std::optional<std::string>>>();
    ASSERT_TRUE(returnsAtAll([found, bundle, root = home.path()] {
      *found = {desktopEntryExecutable(bundle, root), desktopEntryIcon(bundle, root)};
    }));
    EXPECT_EQ(found->first, fs::path("/bin/sleep"));
    EXPECT_EQ(found->second, "far");
  }
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DATA_DIRS");
}

}  // namespace nimbar::test
