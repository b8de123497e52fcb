// The host list as typed, the remote host name, which remote homes may
// stand in a tunnel, and the remote homes file.

#include "agents/remote/agent_remote_hosts.h"
#include "core/paths.h"
#include "hostile_inputs.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace nimbar;
using namespace nimbar::test;
using Hosts = std::vector<std::string>;

// Commas, spaces, tabs and newlines all separate hosts, and a repeat is dropped in favour of its
// first place, so "b,a,b,a" stays b, a. A piece that starts with "-" is dropped because ssh would
// read it as an option.
TEST(AgentSSHHosts, SplitsTrimsFiltersAndDropsRepeats) {
  const struct {
    std::string text;
    Hosts hosts;
  } cases[] = {
      {"dev, -oProxyCommand=x,me@box\tdev", {"dev", "me@box"}},
      {"", {}},
      {" ,\n\t, ", {}},
      {"a\nb,c d", {"a", "b", "c", "d"}},
      {"host:2222 h_1.example.org", {"host:2222", "h_1.example.org"}},
      {"\u3000dev\u00a0", {"dev"}},                    // Unicode spaces trimmed
      {"服务器 straße", {"服务器", "straße"}},         // letters of any script
      {"dev;rm evil$(x) it's a\"b c/d ok", {"ok"}},  // pieces with shell characters go
      {"-dev --x dev-1", {"dev-1"}},
      {"b,a,b,a", {"b", "a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(agentSSHHosts(c.text), c.hosts) << c.text;
}

TEST(AgentSSHHosts, HostNameIsThePartAfterTheLastAt) {
  const std::pair<std::string, std::string> cases[] = {
      {"dev", "dev"}, {"me@dev", "dev"}, {"a@b@dev", "dev"}, {"me@", ""}};
  for (const auto& [host, name] : cases) EXPECT_EQ(agentRemoteHostName(host), name) << host;
}

// Only an absolute path will do, since "~" is not expanded. A colon separates the parts of an ssh
// forwarding argument and would split the path, and control characters such as newline, tab and
// 0x7f are refused. A plain space is allowed.
TEST(AgentSSHHosts, RemoteHomesThatCanCarryATunnel) {
  const std::pair<std::string, bool> cases[] = {
      {"/home/me", true},     {"/home/my user", true}, {"/", true},
      {"", false},            {"home/me", false},      {"~/x", false},
      {"/home/a:b", false},   {"/home/me\n", false},   {"/home/\tme", false},
      {"/home/\x7f", false},
  };
  for (const auto& [home, usable] : cases) EXPECT_EQ(agentRemoteHomeUsable(home), usable) << home;
}

TEST(AgentRemoteHomes, ReadsOnlyAnObjectOfStrings) {
  TempHome home;
  EXPECT_EQ(agentRemoteHomesURL(home.path()), home.path() / ".zarn-nimbar/ssh-homes.json");
  EXPECT_TRUE(loadAgentRemoteHomes(home.path()).empty());  // missing
  const std::pair<std::string, std::map<std::string, std::string>> cases[] = {
      {R"({"dev":"/home/me","b@x":"/root"})", {{"dev", "/home/me"}, {"b@x", "/root"}}},
      {"{}", {}},
      {"not json", {}},
      {R"(["dev"])", {}},
      {R"({"dev":"/home/me","x":3})", {}},
      {"", {}},
  };
  // The file counts as a whole: one value that is not a string makes it read as empty, so the good
  // "dev" entry beside "x":3 is lost as well.
  for (const auto& [text, homes] : cases) {
    writeText(agentRemoteHomesURL(home.path()), text);
    EXPECT_EQ(loadAgentRemoteHomes(home.path()), homes) << text;
  }
}

TEST(AgentRemoteHomes, AnUnreadableFileIsSetAsideBeforeASave) {
  TempHome home;
  const auto file = agentRemoteHomesURL(home.path());
  const std::map<std::string, std::string> homes = {{"dev", "/home/me"}};
  // The first text is not JSON and the second has a value of the wrong type. The third stands for
  // a file that cannot be opened for reading, which the fault below brings about.
  const std::string unreadable[] = {"not json", R"({"dev":3})", "mine, unreadable"};
  for (const auto& text : unreadable) {
    writeText(file, text);
    if (text == unreadable[2]) {
      // The fault lives only in this block, so it covers the save and is gone before the load that
      // follows.
      FilesFault fault(FilesFault::unreadable, file);
      ASSERT_TRUE(saveAgentRemoteHomes(home.path(), homes)) << text;
    } else {
      ASSERT_TRUE(saveAgentRemoteHomes(home.path(), homes)) << text;
    }
    // The save succeeds each time and leaves a readable file, which the next round overwrites with
    // its own bad text. So each round sets aside exactly one file.
    EXPECT_EQ(loadAgentRemoteHomes(home.path()), homes) << text;
  }
  // Each one kept, none replaced by the next.
  EXPECT_EQ(readText(file.string() + ".unreadable"), unreadable[0]);
  // The first copy has no number and counting starts at 2, so an earlier copy is never
  // overwritten.
  EXPECT_EQ(readText(file.string() + ".unreadable.2"), unreadable[1]);
  EXPECT_EQ(readText(file.string() + ".unreadable.3"), unreadable[2]);
  // A readable file is simply replaced.
  ASSERT_TRUE(saveAgentRemoteHomes(home.path(), {{"x", "/root"}}));
  // A fourth copy would mean that the good file from the last round had been taken for an
  // unreadable one.
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".unreadable.4"));
}

// A FIFO or a link to /dev/zero in the file's place neither blocks nor
// floods the reader, and is moved aside by the next save.
TEST(AgentRemoteHomes, SomethingThatIsNoFileReadsEmptyAndIsSetAside) {
  for (auto kind : {NotAFile::fifo, NotAFile::deviceLink}) {
    SCOPED_TRACE(notAFileName(kind));
    TempHome home;
    const auto file = agentRemoteHomesURL(home.path());
    placeNotAFile(file, kind);
    EXPECT_TRUE(loadAgentRemoteHomes(home.path()).empty());
    ASSERT_TRUE(saveAgentRemoteHomes(home.path(), {{"dev", "/home/me"}}));
    EXPECT_EQ(loadAgentRemoteHomes(home.path()).size(), 1u);
    // symlink_status looks at the entry itself and does not follow a link to the device, so this
    // shows that the link was moved and not what it points to.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(file.string() + ".unreadable")));
  }
}

TEST(AgentRemoteHomes, AFailedSaveIsReportedAndKeepsTheFile) {
  TempHome home;
  const auto file = agentRemoteHomesURL(home.path());
  // This save has to come before the fault, so that there is a file the failed save could damage.
  ASSERT_TRUE(saveAgentRemoteHomes(home.path(), {{"dev", "/home/me"}}));
  // The fault sits on the folder, not on the file. The old text must still be there in full, not
  // cut short or half replaced.
  FilesFault unwritable(FilesFault::unwritable, file.parent_path());
  EXPECT_FALSE(saveAgentRemoteHomes(home.path(), {{"x", "/root"}}));
  EXPECT_EQ(readText(file), R"({"dev":"/home/me"})");
}

TEST(AgentRemoteHomes, WritesCompactIntoAPrivateHooksHome) {
  TempHome home;
  const std::map<std::string, std::string> homes = {{"dev", "/home/me"}, {"x@y", "/root"}};
  ASSERT_TRUE(saveAgentRemoteHomes(home.path(), homes));
  // The map is sorted by key, so the text is the same for the same homes and can be compared
  // whole.
  EXPECT_EQ(readText(agentRemoteHomesURL(home.path())), R"({"dev":"/home/me","x@y":"/root"})");
  EXPECT_EQ(loadAgentRemoteHomes(home.path()), homes);
  // The word struct is needed because a function has the same name. Nothing in this test creates
  // the folder, so the mode checked below is the one the save gave it: open to its owner only.
  struct stat info {};
  ASSERT_EQ(::stat(hooksHome(home.path()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}
