/*
 * Checks how the status line setting is taken over and given back, on real files in a temporary
 * home. `state` tells whether the setting is free, ours or someone else's. `install` puts our
 * command in, first saving another owner's object and command text in two side files and the old
 * settings in a backup, and `uninstall` puts the saved object back. Both return a failure that is
 * empty on success, so EXPECT_FALSE means it went well. Whatever cannot be read must be left
 * exactly as it is.
 */
#include "agents/usage/status_line.h"

#include "agents/hooks/config_file.h"
#include "core/files.h"
#include "hostile_inputs.h"
#include "temp_home.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace nimbar;
using nlohmann::json;
using Kind = AgentStatusLine::State::Kind;
namespace fs = std::filesystem;

namespace {

// Parsing compares values, not key order or spacing. Tests that need the exact bytes read the text
// instead.
json settingsOf(const AgentStatusLine& line) { return json::parse(test::readText(line.settingsURL())); }

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  // Keeps only the permission bits. If `stat` fails, the zeroed struct gives mode 0, which matches
  // none of the expected modes.
  return info.st_mode & 0777;
}

}  // namespace

TEST(StatusLine, FreeSettingsGetOurCommand) {
  test::TempHome home;
  const AgentStatusLine line(home.path());
  EXPECT_EQ(line.state().kind, Kind::free);
  EXPECT_FALSE(line.install(false));
  EXPECT_EQ(settingsOf(line), (json{{"statusLine", {{"type", "command"}, {"command", AgentStatusLine::command()}}}}));
  // There was no settings file to begin with, so there is nothing to back up.
  EXPECT_FALSE(fs::exists(agentBackupPath(line.settingsURL())));
  EXPECT_EQ(line.state().kind, Kind::ours);
  // Already ours: nothing is written, whatever takeOver says.
  const auto before = test::readText(line.settingsURL());
  EXPECT_FALSE(line.install(true));
  EXPECT_EQ(test::readText(line.settingsURL()), before);
  // Nothing was saved: uninstall removes the setting.
  EXPECT_FALSE(line.uninstall());
  EXPECT_EQ(settingsOf(line), json::object());
}

TEST(StatusLine, TakeOverKeepsTheUsersObjectAndGivesItBack) {
  test::TempHome home;
  const AgentStatusLine line(home.path());
  // Unsorted keys, uneven spacing, a null and a fraction: the backup must match this text byte for
  // byte, while the restored settings need only hold equal values.
  const std::string user = R"({"zeta": 1, "statusLine": {"type": "command", "command": "~/bin/my line", "padding": 2},
    "alpha": {"b": [1, 2.5, "x/y"], "a": null}})";
  test::writeText(line.settingsURL(), user);
  EXPECT_EQ(line.state(), (AgentStatusLine::State{Kind::other, "~/bin/my line"}));

  const auto before = test::readText(line.settingsURL());
  // Declining is not reported as a failure. Only the unchanged file shows that nothing was done.
  EXPECT_FALSE(line.install(false));  // another command: not without the user
  EXPECT_EQ(test::readText(line.settingsURL()), before);

  EXPECT_FALSE(line.install(true));
  const json after = settingsOf(line);
  // Only the type and command are replaced. Other members of the user's object, here the padding,
  // stay in force.
  EXPECT_EQ(after["statusLine"], (json{{"type", "command"}, {"command", AgentStatusLine::command()}, {"padding", 2}}));
  EXPECT_EQ(after["alpha"], json::parse(user)["alpha"]);
  EXPECT_EQ(after["zeta"], 1);
  // The whole object is saved, not just the command, because `uninstall` needs the padding as
  // well. It is written compactly with sorted keys, while the second file holds the bare command
  // text without quotes.
  EXPECT_EQ(test::readText(line.originalURL()), R"({"command":"~/bin/my line","padding":2,"type":"command"})");
  EXPECT_EQ(test::readText(line.commandURL()), "~/bin/my line");
  // Both side files can be read and written by their owner alone.
  EXPECT_EQ(modeOf(line.originalURL()), 0600u);
  EXPECT_EQ(modeOf(line.commandURL()), 0600u);
  EXPECT_EQ(test::readText(agentBackupPath(line.settingsURL())), user);

  EXPECT_FALSE(line.uninstall());
  EXPECT_EQ(settingsOf(line), json::parse(user));
  EXPECT_FALSE(fs::exists(line.originalURL()));
  EXPECT_FALSE(fs::exists(line.commandURL()));
  // A second take-over leaves the first backup as it was.
  EXPECT_FALSE(line.install(true));
  EXPECT_EQ(test::readText(agentBackupPath(line.settingsURL())), user);
}

TEST(StatusLine, OddSettings) {
  test::TempHome home;
  const AgentStatusLine line(home.path());
  // A string in place of the object: free, replaced, nothing saved.
  test::writeText(line.settingsURL(), R"({"statusLine": "echo hi"})");
  EXPECT_EQ(line.state().kind, Kind::free);
  // A plain string counts as free, so it is replaced without the take-over flag, and the uninstall
  // below removes the key instead of bringing the string back.
  EXPECT_FALSE(line.install(false));
  EXPECT_FALSE(fs::exists(line.originalURL()));
  EXPECT_FALSE(line.uninstall());
  EXPECT_EQ(settingsOf(line), json::object());
  // An object without a command is someone else's, with an empty text.
  test::writeText(line.settingsURL(), R"({"statusLine": {"type": "static"}})");
  EXPECT_EQ(line.state(), (AgentStatusLine::State{Kind::other, ""}));
  // A damaged saved object: the setting goes and both files still go.
  EXPECT_FALSE(line.install(true));
  // The install has just saved the object with type "static"; overwriting it leaves nothing usable
  // to restore.
  test::writeText(line.originalURL(), "{broken");
  EXPECT_FALSE(line.uninstall());
  EXPECT_EQ(settingsOf(line), json::object());
  EXPECT_FALSE(fs::exists(line.originalURL()));
  EXPECT_FALSE(fs::exists(line.commandURL()));
}

TEST(StatusLine, UnreadableSettingsAreNeverReplaced) {
  test::TempHome home;
  const AgentStatusLine line(home.path());
  // One text is not JSON and the other is valid JSON whose root is not an object. `state` calls
  // both free, yet `install` and `uninstall` refuse, so a free state does not promise that an
  // install will succeed.
  for (const char* text : {"not json", "[1, 2]"}) {
    test::writeText(line.settingsURL(), text);
    EXPECT_EQ(line.state().kind, Kind::free);
    EXPECT_TRUE(line.install(true));
    EXPECT_TRUE(line.uninstall());
    EXPECT_EQ(test::readText(line.settingsURL()), text);
  }
  // A file we may not read (the backup exists already, so only the read guards it).
  const std::string text = R"({"statusLine": {"command": "zarn-nimbar-hook"}, "keep": true})";
  test::writeText(line.settingsURL(), text);
  test::writeText(agentBackupPath(line.settingsURL()), "{}");
  {
    // The fault lasts until the end of this block, so the comparison after it can read the file
    // again. Taking an unreadable file for an empty one would lose the "keep" member.
    test::FilesFault unreadable(test::FilesFault::unreadable, line.settingsURL());
    EXPECT_TRUE(line.install(false));
    EXPECT_TRUE(line.uninstall());
  }
  EXPECT_EQ(test::readText(line.settingsURL()), text);
}

// The saved line replaced by something that cannot be read (a FIFO would
// block the read for good): the uninstall is refused and nothing is lost.
TEST(StatusLine, ASavedLineThatCannotBeReadIsNeverDropped) {
  test::TempHome home;
  const AgentStatusLine line(home.path());
  test::writeText(line.settingsURL(), R"({"statusLine": {"type": "command", "command": "mine"}})");
  ASSERT_FALSE(line.install(true));
  const auto settings = test::readText(line.settingsURL());
  // Every kind is tried on the same installed state. That works because a refused uninstall
  // changes nothing, so the next round starts from the same settings.
  for (auto kind : {test::NotAFile::fifo, test::NotAFile::deviceLink, test::NotAFile::folder}) {
    SCOPED_TRACE(test::notAFileName(kind));
    test::placeNotAFile(line.originalURL(), kind);
    const auto refused = line.uninstall();
    // Has to stop the test here, because the failure is dereferenced on the next line.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->path, line.originalURL());
    EXPECT_EQ(test::readText(line.settingsURL()), settings);
    // `symlink_status` looks at the entry itself and does not follow a link to its target.
    EXPECT_TRUE(fs::exists(fs::symlink_status(line.originalURL())));
    EXPECT_TRUE(fs::exists(line.commandURL()));
  }
}

TEST(StatusLine, FailedSettingsWriteLeavesTheStateAsItWas) {
  test::TempHome home;
  const AgentStatusLine line(home.path());
  test::writeText(line.settingsURL(), R"({"statusLine": {"command": "mine"}})");
  {
    // The fault is set on the folder holding the settings, so the take-over fails when it comes to
    // write there. The user's command must then still be in force, with the file unchanged to the
    // byte.
    test::FilesFault unwritable(test::FilesFault::unwritable, line.settingsURL().parent_path());
    EXPECT_TRUE(line.install(true));
  }
  EXPECT_EQ(line.state(), (AgentStatusLine::State{Kind::other, "mine"}));
  EXPECT_EQ(test::readText(line.settingsURL()), R"({"statusLine": {"command": "mine"}})");
}
