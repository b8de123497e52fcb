/*
 * Exercises the autostart entry that starts the program at login: how its Exec line is quoted,
 * which texts count as enabled, and how enabling and disabling change the file. The cases that
 * touch the disk first redirect the environment into a temporary folder and then make the login
 * item, so the user's own autostart folder stays out of play. Errors come back as an optional
 * message, where nullopt means success. The later cases put something unusable in the entry's
 * place and expect a message naming the path, with the obstacle left as it was.
 */
#include "platform/login_item_linux.h"
#include "hostile_inputs.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace nimbar {
namespace {

namespace fs = std::filesystem;

// Points $XDG_CONFIG_HOME (and $HOME) into a temporary folder whose path
// holds a space, and puts both back afterwards.
class ConfigHome {
 public:
  // config_ is built from home_, so home_ has to be declared first. Both variables are saved
  // before either is changed.
  ConfigHome() : config_(home_ / "my config") {
    save("XDG_CONFIG_HOME");
    save("HOME");
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    ::setenv("HOME", home_.path().c_str(), 1);
  }
  ~ConfigHome() {
    // This runs before home_ is destroyed, so the environment no longer points into the folder
    // when it goes. A variable that was unset is unset again, which is not the same as setting it
    // to an empty string.
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  const fs::path& config() const { return config_; }
  fs::path entry() const { return config_ / "autostart" / "zarn-nimbar.desktop"; }
  const fs::path& home() const { return home_.path(); }

 private:
  void save(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    // The value is copied because a later setenv may invalidate the pointer getenv returned.
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  test::TempHome home_;
  fs::path config_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(LoginItem, ExecQuotesTheProgramPerDesktopEntryRules) {
  // Two escapes stack up here. Quoting puts a backslash before a quote, backtick, dollar or
  // backslash, and the entry file's string rules then double each backslash: one backslash in the
  // path becomes two, then four. A percent sign is doubled because a single one starts a field
  // code. The expected texts are raw strings, so they show the characters exactly as they stand in
  // the file.
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/ZarnNimbar", R"("/usr/bin/ZarnNimbar")"},
      {"/opt/Zarn Nimbar/ZarnNimbar", R"("/opt/Zarn Nimbar/ZarnNimbar")"},
      {R"(/a"b)", R"("/a\\"b")"},
      {"/a`b$c", R"("/a\\`b\\$c")"},
      {R"(/a\b)", R"("/a\\\\b")"},
      {"/100%/x", R"("/100%%/x")"},
      {"/a\nb", R"("/a\nb")"},
  };
  for (const auto& [program, exec] : cases) EXPECT_EQ(desktopExecArgument(program), exec) << program;
}

TEST(LoginItem, EntryTextDecidesWhetherItIsEnabled) {
  // Only keys in the [Desktop Entry] group count: Hidden=true under an action group or in a
  // comment line leaves the entry enabled.
  const std::pair<std::string, bool> cases[] = {
      {"[Desktop Entry]\nExec=x\n", true},
      {"[Desktop Entry]\nHidden=true\n", false},
      {"[Desktop Entry]\nHidden = true\n", false},
      {"[Desktop Entry]\nHidden=false\n", true},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\nExec=x\n[Desktop Action Quit]\nHidden=true\n", true},
      {"# Hidden=true\n[Desktop Entry]\nExec=x\n", true},
  };
  for (const auto& [text, enabled] : cases) EXPECT_EQ(desktopEntryEnabled(text), enabled) << text;
}

TEST(LoginItem, EnableWritesTheEntryUnderXdgConfigHomeAndDisableRemovesIt) {
  ConfigHome env;
  auto item = makeLoginItem();
  EXPECT_FALSE(item->enabled());
  EXPECT_EQ(item->disable(), std::nullopt) << "a missing entry is fine";

  // The space and the dollar sign make the written Exec line depend on the quoting.
  const fs::path program = env.home() / "Zarn Nimbar" / "Zarn$Nimbar";
  ASSERT_EQ(item->enable(program), std::nullopt);
  EXPECT_TRUE(item->enabled());
  const auto text = test::readText(env.entry());
  EXPECT_NE(text.find("Exec=" + desktopExecArgument(program.string()) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
  EXPECT_EQ(text.find("Hidden"), std::string::npos);

  // The user (or the desktop's start-up tool) hides the entry.
  test::writeText(env.entry(), text + "Hidden=true\n");
  EXPECT_FALSE(item->enabled());
  // Enabling must clear the Hidden line and not just accept that a file exists, or enabled() would
  // stay false.
  ASSERT_EQ(item->enable(program), std::nullopt);
  EXPECT_TRUE(item->enabled());

  ASSERT_EQ(item->disable(), std::nullopt);
  EXPECT_FALSE(fs::exists(env.entry()));
  EXPECT_FALSE(item->enabled());
}

TEST(LoginItem, QuickTogglesLeaveTheLastState) {
  ConfigHome env;
  auto item = makeLoginItem();
  // The sequence repeats true, so enabling over an existing entry is covered, and it ends on true
  // so that exactly one file is expected below.
  for (bool on : {true, false, true, true, false, true}) {
    ASSERT_EQ(on ? item->enable("/usr/bin/ZarnNimbar") : item->disable(), std::nullopt);
    EXPECT_EQ(item->enabled(), on);
  }
  // Written through a temporary file: nothing else is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(env.entry().parent_path()), fs::directory_iterator()), 1);
}

TEST(LoginItem, AnEntryThatCannotBeReadIsLeftAloneWithAMessage) {
  ConfigHome env;
  fs::create_directories(env.entry() / "inside");  // unreadable as a file, and not removable
  auto item = makeLoginItem();
  EXPECT_FALSE(item->enabled());
  auto error = item->enable("/usr/bin/ZarnNimbar");
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find(env.entry().string()), std::string::npos) << *error;
  EXPECT_TRUE(fs::is_directory(env.entry() / "inside"));
  // Disabling may not report success while something still stands at the entry's path.
  EXPECT_TRUE(item->disable().has_value());
}

// An entry that is no regular file of at most 1 MiB is not read (a FIFO
// nobody writes would hold the read for good, a link to /dev/zero would be
// read without end): it does not count as enabled and is not replaced.
TEST(LoginItem, AnEntryThatIsNoFileIsNeitherReadNorReplaced) {
  using test::NotAFile;
  // The oversized file begins with a valid, enabled entry and is one byte over the limit
  // (1048577), so only its size can make it count as not enabled.
  const struct {
    const char* name;
    std::function<void(const fs::path&)> place;
  } cases[] = {
      {"a FIFO", [](const fs::path& f) { test::placeNotAFile(f, NotAFile::fifo); }},
      {"a link to /dev/zero", [](const fs::path& f) { test::placeNotAFile(f, NotAFile::deviceLink); }},
      {"a file over 1 MiB",
       [](const fs::path& f) { test::writeText(f, "[Desktop Entry]\nExec=x\n"), fs::resize_file(f, (1 << 20) + 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigHome env;
    c.place(env.entry());
    // symlink_status does not follow links, so a link that was replaced by a regular file shows up
    // as a changed type.
    const auto before = fs::symlink_status(env.entry()).type();
    const auto size = [&] { return fs::is_regular_file(env.entry()) ? fs::file_size(env.entry()) : 0; };
    const auto sizeBefore = size();
    // The item and the outcome are shared and captured by value, so a call that hangs never refers
    // to locals of this loop after the assertion has left it.
    auto item = std::shared_ptr<LoginItem>(makeLoginItem());
    auto outcome = std::make_shared<std::pair<bool, std::optional<std::string>>>();
    // The braces evaluate left to right, so enabled() is asked before enable() could change
    // anything.
    ASSERT_TRUE(test::returnsAtAll([item, outcome] { *outcome = {item->enabled(), item->enable("/usr/bin/ZarnNimbar")}; }));
    EXPECT_FALSE(outcome->first);
    ASSERT_TRUE(outcome->second);
    EXPECT_NE(outcome->second->find(env.entry().string()), std::string::npos) << *outcome->second;
    EXPECT_EQ(fs::symlink_status(env.entry()).type(), before);
    EXPECT_EQ(size(), sizeBefore);
  }
}

TEST(LoginItem, ConfigHomeFollowsXdgOnlyWhenAbsolute) {
  ConfigHome env;
  EXPECT_EQ(nimbarConfigHome(), env.config());
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  EXPECT_EQ(nimbarConfigHome(), env.home() / ".config");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(nimbarConfigHome(), env.home() / ".config");
}

}  // namespace
}  // namespace nimbar
