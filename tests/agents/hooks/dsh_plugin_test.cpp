// DeepSeek Harness: the package, the patch block in each profile and the
// earlier npm integration's removal.

#include "agents/hooks/agent_hooks.h"
#include "agents/hooks/dsh_plugin.h"
#include "agents/hooks/plugin_texts.h"
#include "hostile_inputs.h"
#include "temp_home.h"

#include <gtest/gtest.h>

using namespace nimbar;
using namespace nimbar::test;
using Json = nlohmann::json;

TEST(DshPlugin, MarkersAndTextOperations) {
  EXPECT_EQ(AgentDshPlugin::begin.size(), 126u);
  // The script's file name has room for a digest of this length, as the 16 digits of
  // index-0000000000000000.js in the next test show.
  EXPECT_EQ(agentDshPluginDigest().size(), 16u);
  const std::string block = "B\n";
  struct Case {
    std::string text;
    std::optional<std::string> inserted;
  };
  // The patch must stay a YAML list. An empty "[]" gives way to the block, since a block after it
  // would not parse, and comments are kept. A missing final newline is added first, and a
  // top-level mapping yields nullopt because a list item cannot be appended to it.
  const std::vector<Case> cases{
      {"", "B\n"},
      {"[]\n", "B\n"},
      {"# mine\n# more\n", "# mine\n# more\nB\n"},
      {"# mine\n[]\n", "# mine\nB\n"},
      {"- insert:\n    - id: x", "- insert:\n    - id: x\nB\n"},
      {"-\n  a: 1\n", "-\n  a: 1\nB\n"},
      {"insert:\n  - id: x\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(AgentDshPlugin::inserting(block, c.text), c.inserted) << c.text;
  const std::string begin(AgentDshPlugin::begin), end(AgentDshPlugin::end);
  // Removal cuts from the begin marker through the end marker. If no entry is left the text
  // becomes "[]", still a valid empty list, and a begin marker without its end leaves the text
  // untouched.
  EXPECT_EQ(AgentDshPlugin::removing("- a\n" + begin + "\nx\n" + end + "\n- b\n"), "- a\n- b\n");
  EXPECT_EQ(AgentDshPlugin::removing(begin + "\nx\n" + end + "\n"), "[]\n");
  EXPECT_EQ(AgentDshPlugin::removing("- a\n" + begin + "\nx\n"), "- a\n" + begin + "\nx\n");
  // Comments and blank lines do not count as entries, so this tells whether a patch holds anything
  // of substance.
  EXPECT_EQ(AgentDshPlugin::entries(" # c\n- a\n\n"), "- a");
}

TEST(DshPlugin, InstallPatchesEveryProfileAndUninstallLeavesTheRest) {
  TempHome home;
  AgentDshPlugin dsh(home.path());
  EXPECT_FALSE(dsh.available());
  // Folders are made out of order, with a hidden one and a plain file beside them, to show that
  // profiles() sorts its names and skips the other two.
  for (const char* p : {"b", "a", ".hidden"}) std::filesystem::create_directories(dsh.profilesFolder() / p);
  writeText(dsh.profilesFolder() / "file", "");
  EXPECT_EQ(dsh.profiles(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(dsh.connected());
  EXPECT_FALSE(dsh.anyAdded());

  // Profile a starts with an empty list and b with no patch file at all; both must end up holding
  // exactly the block.
  writeText(dsh.patchURL("a"), "[]\n");
  // b lists the earlier npm package only in its bundles.
  writeText(dsh.manifestURL("b"), R"({"name":"b","dsh":{"profile":{"bundles":["x","zarn-nimbar-dsh"]}}})");
  writeText(dsh.profilesFolder() / "b/node_modules/zarn-nimbar-dsh/index.js", "");
  EXPECT_TRUE(dsh.legacyAdded("b"));
  // A script under another digest stands for an earlier install, which the new one must clear
  // away.
  writeText(dsh.package() / "index-0000000000000000.js", "old");

  ASSERT_FALSE(dsh.install());
  EXPECT_TRUE(dsh.connected());
  EXPECT_TRUE(dsh.current());
  EXPECT_EQ(readText(dsh.patchURL("a")), dsh.block());
  EXPECT_EQ(readText(dsh.patchURL("b")), dsh.block());
  EXPECT_EQ(readText(dsh.script()), agentDshPluginSource);
  EXPECT_FALSE(std::filesystem::exists(dsh.package() / "index-0000000000000000.js"));
  EXPECT_FALSE(dsh.legacyAdded("b"));
  // The manifest is written back with sorted keys and an indent of two. Only the old package's
  // name leaves the bundles; "x" stays.
  EXPECT_EQ(readText(dsh.manifestURL("b")), "{\n  \"dsh\": {\n    \"profile\": {\n      \"bundles\": [\n        \"x\"\n"
                                            "      ]\n    }\n  },\n  \"name\": \"b\"\n}\n");
  EXPECT_FALSE(std::filesystem::exists(dsh.profilesFolder() / "b/node_modules/zarn-nimbar-dsh"));

  // A second install writes nothing.
  const auto stamp = std::filesystem::last_write_time(dsh.patchURL("a"));
  // Moving the time back an hour makes a rewrite visible even if both installs fall within one
  // tick of the file clock.
  std::filesystem::last_write_time(dsh.patchURL("a"), stamp - std::chrono::hours(1));
  ASSERT_FALSE(dsh.install());
  EXPECT_EQ(std::filesystem::last_write_time(dsh.patchURL("a")), stamp - std::chrono::hours(1));

  // A profile whose patch is a mapping is named and left alone.
  std::filesystem::create_directories(dsh.profilesFolder() / "c");
  writeText(dsh.patchURL("c"), "insert:\n  - id: x\n");
  // The failure's detail carries the profile's name.
  auto failed = dsh.install();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->detail, "c");
  EXPECT_EQ(readText(dsh.patchURL("c")), "insert:\n  - id: x\n");

  // Uninstall succeeds although c still holds a mapping, and a returns to the "[]" it began with.
  ASSERT_FALSE(dsh.uninstall());
  EXPECT_EQ(readText(dsh.patchURL("a")), "[]\n");
  EXPECT_FALSE(std::filesystem::exists(dsh.package()));
}

TEST(DshPlugin, NewProfilesArePatchedOnceConnected) {
  TempHome home;
  AgentHooks hooks(home.path());
  // The two objects share nothing but the files under this home, so what dsh installs is what
  // hooks finds there.
  AgentDshPlugin dsh(home.path());
  std::filesystem::create_directories(dsh.profilesFolder() / "a");
  EXPECT_FALSE(hooks.patchNewDshProfiles());  // never connected
  ASSERT_FALSE(dsh.install());
  std::filesystem::create_directories(dsh.profilesFolder() / "b");
  // One profile without the block is enough to make connected() false, so unpatchedProfiles() is
  // what tells a new profile from a home never connected.
  EXPECT_FALSE(dsh.connected());
  EXPECT_EQ(dsh.unpatchedProfiles(), std::vector<std::string>{"b"});
  // Opting out holds back the patch though b still needs it. Once that is lifted the call returns
  // true for the work done, and false when nothing is left to patch.
  hooks.setOptedOut({"dsh"});
  EXPECT_FALSE(hooks.patchNewDshProfiles());
  hooks.setOptedOut({});
  EXPECT_TRUE(hooks.patchNewDshProfiles());
  EXPECT_TRUE(dsh.connected());
  EXPECT_FALSE(hooks.patchNewDshProfiles());
}

TEST(DshPlugin, AQuoteInTheScriptPathIsDoubled) {
  TempHome home;
  // The script path lands in a single-quoted YAML string, where a quote is written twice: it's
  // becomes it''s.
  const auto odd = home / "it's";
  AgentDshPlugin dsh(odd);
  std::filesystem::create_directories(dsh.profilesFolder() / "a");
  ASSERT_FALSE(dsh.install());
  EXPECT_NE(readText(dsh.patchURL("a")).find("it''s"), std::string::npos);
  EXPECT_TRUE(dsh.installedCurrent("a"));
}

// One profile that cannot be changed stops no other: a manifest that cannot
// be written keeps the old package (logged), a patch file that cannot be
// read is named and kept, and every other profile is patched.
TEST(DshPlugin, AProfileThatCannotBeChangedDoesNotStopTheOthers) {
  TempHome home;
  AgentDshPlugin dsh(home.path());
  // Here the old package is named under dependencies, the other place besides the bundles where
  // legacyAdded() finds it.
  const std::string legacy = R"({"dependencies":{"zarn-nimbar-dsh":"1"}})";
  for (const char* p : {"a", "b", "c"}) writeText(dsh.manifestURL(p), legacy);
  test::placeNotAFile(dsh.patchURL("d"), test::NotAFile::fifo);
  AgentHookResult failed;
  {
    // The fault covers the install alone; the inner scope ends it before the files are checked.
    FilesFault fault(FilesFault::unwritable, dsh.manifestURL("b"));
    failed = dsh.install();
  }
  ASSERT_TRUE(failed);
  // Only d is named. The manifest of b could not be written, yet its patch went in, so b is not
  // reported as failed.
  EXPECT_EQ(failed->detail, "d");
  EXPECT_EQ(readText(dsh.manifestURL("b")), legacy);
  EXPECT_TRUE(dsh.legacyAdded("b"));
  for (const char* p : {"a", "b", "c"}) EXPECT_EQ(readText(dsh.patchURL(p)), dsh.block()) << p;
  // c comes after b in order, so its clean-up shows that the failure at b did not end the loop.
  EXPECT_FALSE(dsh.legacyAdded("c"));
  EXPECT_EQ(std::filesystem::status(dsh.patchURL("d")).type(), std::filesystem::file_type::fifo);
}
