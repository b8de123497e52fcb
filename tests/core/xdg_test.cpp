/*
 * Checks how the XDG base directories are resolved from the environment and how the main group of
 * a desktop entry is parsed. The directory test changes process-wide variables through a scoped
 * holder, so each block runs on its own values and the environment is put back afterwards. The
 * parser test compares the complete key map for each text, so an extra key fails just as a missing
 * one does.
 */
#include "core/xdg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace nimbar {
namespace {

// Sets an environment variable for the scope, then puts back what was there.
class ScopedVariable {
 public:
  // The old value is copied before the change, because setenv may invalidate the pointer getenv
  // returned. A null value unsets the variable, which is not the same as setting it to an empty
  // string.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedVariable() {
    // An empty old_ means the variable was not set before, so it is removed rather than set to an
    // empty string.
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // The pointer is kept and read again in the destructor, so the name must outlive the holder; the
  // callers here pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Xdg, AbsoluteVariablesElseTheStandardPlaces) {
  const std::filesystem::path home = "/home/someone";
  {
    ScopedVariable config("XDG_CONFIG_HOME", "/elsewhere/config");
    ScopedVariable data("XDG_DATA_HOME", "relative/data");
    ScopedVariable runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    // Four pieces, two kept: the relative one and the empty one between the colons are dropped,
    // and the order of the rest stays.
    ScopedVariable dirs("XDG_DATA_DIRS", "/opt/share:relative::/usr/share");
    EXPECT_EQ(xdgConfigHome(home), "/elsewhere/config");
    EXPECT_EQ(xdgDataHome(home), "/home/someone/.local/share");  // a relative value is ignored
    EXPECT_EQ(xdgRuntimeDir(), std::filesystem::path("/run/user/1000"));
    EXPECT_EQ(xdgDataDirs(), (std::vector<std::filesystem::path>{"/opt/share", "/usr/share"}));
  }
  {
    // An empty value counts as unset, so the default under home is used.
    ScopedVariable config("XDG_CONFIG_HOME", "");
    ScopedVariable data("XDG_DATA_HOME", nullptr);
    ScopedVariable runtime("XDG_RUNTIME_DIR", "run");
    ScopedVariable dirs("XDG_DATA_DIRS", nullptr);
    EXPECT_EQ(xdgConfigHome(home), "/home/someone/.config");
    EXPECT_EQ(xdgDataHome(home), "/home/someone/.local/share");
    // The runtime directory has no default, so a relative value leaves nothing to return.
    EXPECT_EQ(xdgRuntimeDir(), std::nullopt);
    EXPECT_EQ(xdgDataDirs(), (std::vector<std::filesystem::path>{"/usr/local/share", "/usr/share"}));
  }
}

// One reader for every desktop entry the program reads (an application's
// Name and Icon, a browser's Exec, the autostart entry's switches).
TEST(Xdg, DesktopEntriesAreReadByTheFreedesktopRules) {
  using Group = std::map<std::string, std::string>;
  const struct {
    const char* name;
    const char* text;
    Group group;
  } cases[] = {
      {"plain", "[Desktop Entry]\nName=Editor\nExec=editor %U\n", {{"Name", "Editor"}, {"Exec", "editor %U"}}},
      {"blanks around =", "[Desktop Entry]\nName = Editor\nIcon\t=\teditor\n", {{"Name", "Editor"}, {"Icon", "editor"}}},
      {"blanks around the header", "  [Desktop Entry]  \r\nName=Editor\r\n", {{"Name", "Editor"}}},
      {"a header with more after it is no entry header", "[Desktop Entry]junk\nExec=evil\n", {}},
      {"keys before the group", "Exec=evil\n[Desktop Entry]\nName=Editor\n", {{"Name", "Editor"}}},
      {"another group ends it", "[Desktop Entry]\nName=Editor\n[Desktop Action New]\nExec=evil\nName=New\n",
       {{"Name", "Editor"}}},
      {"comments and blank lines", "# Exec=evil\n\n[Desktop Entry]\n  # Name=Not\n\nName=Editor\n", {{"Name", "Editor"}}},
      {"localised keys keep their locale", "[Desktop Entry]\nName[zh_CN]=编辑器\nName=Editor\n",
       {{"Name[zh_CN]", "编辑器"}, {"Name", "Editor"}}},
      {"the first value counts", "[Desktop Entry]\nName=First\nName=Second\n", {{"Name", "First"}}},
      {"escapes", "[Desktop Entry]\nComment=a\\sb\\nc\\td\\\\e\\qf\n", {{"Comment", "a b\nc\td\\e\\qf"}}},
      {"lines that are no key", "[Desktop Entry]\nno equals sign\n=empty\nBad Key=x\nName[=x\nName=Editor\n",
       {{"Name", "Editor"}}},
      {"an empty value", "[Desktop Entry]\nIcon=\n", {{"Icon", ""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(desktopEntryGroup(c.text), c.group) << c.name;
}

}  // namespace
}  // namespace nimbar
