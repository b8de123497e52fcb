// Every reader of a desktop entry takes the same size limit: an entry of
// exactly kDesktopEntryLimit bytes is read, one byte more is no entry.
#include "agents/sources/desktop_file.h"
#include "core/xdg.h"
#include "platform/login_item_linux.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace nimbar {
namespace {

// An enabled entry that opens /bin/true, padded with a comment to `size` bytes.
std::string entryOfSize(std::uint64_t size) {
  std::string text = "[Desktop Entry]\nName=Padded\nExec=/bin/true %u\n#";
  text.resize(size - 1, 'x');
  return text + '\n';
}

TEST(DesktopEntryLimit, AnEntryPastTheLimitIsAbsentForEveryReader) {
  test::TempHome home;
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  const auto applications = home / "data" / "applications";
  const struct {
    const char* name;
    std::filesystem::path file;
    std::function<bool()> found;
  } readers[] = {
      {"a desktop entry's value", home / "plain.desktop",
       [&] { return desktopEntryValue(home / "plain.desktop", "Name").has_value(); }},
      {"an application's open command", applications / "padded.desktop",
       [] { return !desktopFileCommand("padded", "https://example.org").empty(); }},
      {"the autostart entry", home / "config" / "autostart" / "zarn-nimbar.desktop",
       [&] { return LinuxLoginItem(home / "config").enabled(); }},
  };
  for (const auto& reader : readers) {
    SCOPED_TRACE(reader.name);
    test::writeText(reader.file, entryOfSize(kDesktopEntryLimit));
    EXPECT_TRUE(reader.found());
    test::writeText(reader.file, entryOfSize(kDesktopEntryLimit + 1));
    EXPECT_FALSE(reader.found());
  }
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace nimbar
