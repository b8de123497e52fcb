// Codex hook trust decided from the files: hook keys, the signature, the
// trusted hashes of config.toml and the trust record.

#include "agents/hooks/agent_hooks.h"
#include "agents/hooks/codex_trust.h"
#include "temp_home.h"

#include <gtest/gtest.h>

using namespace nimbar;
using namespace nimbar::test;
using Json = nlohmann::json;

TEST(CodexTrust, KeysAndEvents) {
  const std::pair<std::string, std::string> events[] = {
      {"PreToolUse", "pre_tool_use"}, {"SessionStart", "session_start"}, {"Stop", "stop"},
      {"SubagentStop", "subagent_stop"}};
  // Hook keys carry the event in snake case, so "SubagentStop" has to become "subagent_stop"
  // before the two can be compared.
  for (const auto& [event, key] : events) EXPECT_EQ(codexHookEventKey(event), key);
  // The event is the third field from the end, counted in colons, so colons inside the path do no
  // harm: "/p:x:pre_tool_use:0:1" still gives "pre_tool_use". "a:b" has too few fields, and in
  // "a::b:c" that field is empty, so both give an empty string.
  const std::pair<std::string, std::string> keys[] = {
      {"/p:x:pre_tool_use:0:1", "pre_tool_use"}, {"/h/hooks.json:stop:0:0", "stop"}, {"a:b", ""}, {"::", ""},
      {"a::b:c", ""}, {"/x:y:stop:0:0", "stop"}};
  for (const auto& [key, event] : keys) EXPECT_EQ(codexHookKeyEvent(key), event) << key;
}

TEST(CodexTrust, TrustedHashesFromConfigToml) {
  struct Case {
    std::string text;
    CodexHashes hashes;
  };
  // A key counts only with a trusted_hash in its own [hooks.state."k"] table or inline under
  // [hooks.state]. A colon in place of the equals sign gives nothing, a repeated trusted_hash
  // takes the later value ("b" over "a"), and the last line may lack its newline.
  const std::vector<Case> cases{
      {"[hooks.state.\"k\"]\ntrusted_hash = \"h\"\n", {{"k", "h"}}},
      {"[hooks.state.\"k\"]\ntrusted_hash=\"h\"\n", {{"k", "h"}}},
      {"[hooks.state.\"k\"]\ntrusted_hash: \"h\"\n", {}},
      {"[hooks.state.\"k\"]\ntrusted_hash = \"a\"\ntrusted_hash = \"b\"\n", {{"k", "b"}}},
      {"[hooks.state]\n  \"k\" = { trusted_hash = \"h\" }\n", {{"k", "h"}}},
      {"[other]\n\"k\" = { trusted_hash = \"h\" }\n", {}},
      {"[hooks.state]\n\"k\" = { enabled = true }\n[hooks.state.\"j\"]\n\ttrusted_hash = \"g\"", {{"j", "g"}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(codexTrustedHashes(c.text), c.hashes) << c.text;
}

TEST(CodexTrust, HookHashesFromTheListing) {
  // Entry b drops out for its status and c for want of a currentHash. The key "a" comes twice, and
  // the later hash "3" replaces "1".
  const auto hooks = Json::parse(R"([
    {"key":"a","currentHash":"1","trustStatus":"trusted"},
    {"key":"b","currentHash":"2","trustStatus":"modified"},
    {"key":"c","trustStatus":"trusted"},
    {"key":"a","currentHash":"3","trustStatus":"trusted"}])");
  EXPECT_EQ(codexTrustedHookHashes({hooks.begin(), hooks.end()}), (CodexHashes{{"a", "3"}}));
}

TEST(CodexTrust, PendingFollowsRecordSignatureAndConfig) {
  TempHome home;
  AgentHooks hooks(home.path(), AgentHookServices{});
  EXPECT_FALSE(hooks.codexTrustPending());  // no Codex
  std::filesystem::create_directories(home / ".codex");
  // This foreign Stop group stays at index 0 through the install, which is why our own Stop group
  // is addressed as index 1 further down.
  writeText(home / ".codex/hooks.json", R"({"hooks":{"Stop":[{"hooks":[{"command":"other"}]}]}})");
  EXPECT_FALSE(hooks.codexTrustPending());  // none of ours
  // install() returns a failure or nothing, so a false result means success.
  ASSERT_FALSE(hooks.codex().install());
  std::filesystem::create_directories(home / ".zarn-nimbar");
  EXPECT_TRUE(hooks.codexTrustPending());
  EXPECT_FALSE(hooks.codexTrustLapsed());

  // Keys carry the real path, even through a symbolic link.
  std::filesystem::create_directories(home / "real");
  // From here on .codex/hooks.json is a link. Later edits are written to real/hooks.json, which
  // leaves the link in place.
  std::filesystem::rename(home / ".codex/hooks.json", home / "real/hooks.json");
  std::filesystem::create_symlink(home / "real/hooks.json", home / ".codex/hooks.json");
  const auto keys = hooks.codexHookKeys();
  ASSERT_FALSE(keys.empty());
  const std::string real = agentRealPath(home / "real/hooks.json");
  // A key is the path, the event, the index of the group and the index of the hook within it,
  // joined by colons.
  EXPECT_EQ(keys.front().key, real + ":session_start:0:0");
  for (const auto& key : keys) EXPECT_TRUE(key.key.starts_with(real + ":")) << key.key;
  // The file holds two Stop groups by now, the foreign one and ours, and just ours yields a key.
  EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](const auto& k) { return k.event == "stop"; }), 1);

  // Trust recorded with each key's hash, and Codex's config agrees.
  CodexHashes recorded;
  std::string config;
  for (const auto& key : keys) {
    // The hash is made up from the event name. That is enough here, because the record and
    // config.toml are only compared with each other as strings.
    recorded[key.key] = "sha256:" + key.event;
    config += "[hooks.state.\"" + key.key + "\"]\ntrusted_hash = \"sha256:" + key.event + "\"\n";
  }
  writeText(home / ".codex/config.toml", config);
  hooks.markCodexTrusted(recorded);
  EXPECT_FALSE(hooks.codexTrustPending());
  // Lapsed was false while there was no record and is true now that one exists, even though
  // nothing is pending.
  EXPECT_TRUE(hooks.codexTrustLapsed());
  ASSERT_TRUE(hooks.codexTrustRecord());
  EXPECT_EQ(hooks.codexTrustRecord()->hashes, recorded);

  // A foreign group before ours moves our key; trusted under the new key it
  // still holds, without an entry it is pending.
  Json root = Json::parse(readText(home / ".codex/hooks.json"));
  // The new group takes index 0, so our hook's key changes from pre_tool_use:0:0 to
  // pre_tool_use:1:0.
  root["hooks"]["PreToolUse"].insert(root["hooks"]["PreToolUse"].begin(),
                                     Json::parse(R"({"hooks":[{"command":"mine"}]})"));
  writeText(home / "real/hooks.json", root.dump());
  // Marking again ties the record to the file as it now stands. The pending state that follows
  // therefore comes from the missing config entry, as adding that entry alone clears it.
  hooks.markCodexTrusted(recorded);
  EXPECT_TRUE(hooks.codexTrustPending());
  writeText(home / ".codex/config.toml",
            config + "[hooks.state.\"" + real + ":pre_tool_use:1:0\"]\ntrusted_hash = \"sha256:pre_tool_use\"\n");
  EXPECT_FALSE(hooks.codexTrustPending());

  // A changed entry changes the signature; a malformed record is none; an
  // empty hashes map compares nothing.
  root["hooks"]["Stop"][1]["hooks"][0]["timeout"] = 9;
  // Our Stop hook now has a timeout of 9 while the record and config.toml are unchanged, so the
  // signature alone makes trust pending.
  writeText(home / "real/hooks.json", root.dump());
  EXPECT_TRUE(hooks.codexTrustPending());
  // The three texts fail in different ways: not an object, no hashes, and a hash that is a number
  // instead of a string.
  for (const char* text : {"[]", R"({"signature":"x"})", R"({"signature":"x","hashes":{"a":1}})"}) {
    writeText(hooks.codexTrustedURL(), text);
    EXPECT_FALSE(hooks.codexTrustRecord()) << text;
    EXPECT_TRUE(hooks.codexTrustPending());
  }
  // Marking takes the signature of the present file, so with no hashes to look up even an empty
  // config.toml leaves nothing pending.
  hooks.markCodexTrusted({});
  writeText(home / ".codex/config.toml", "");
  EXPECT_FALSE(hooks.codexTrustPending());
}

TEST(CodexTrust, SignatureOfAMissingFileListsEveryEvent) {
  TempHome home;
  AgentHooks hooks(home.path(), AgentHookServices{});
  // The signature is itself JSON text: an array with one object per event, each mapping the event
  // name to its list of entries. A missing hooks.json gives empty lists, not an error.
  const Json signature = Json::parse(hooks.codexSignature());
  ASSERT_EQ(signature.size(), codexHookEvents().size());
  EXPECT_EQ(signature[0], Json::parse(R"({"SessionStart":[]})"));
  // The text is compact JSON, with no spaces between its tokens.
  EXPECT_EQ(hooks.codexSignature().find(' '), std::string::npos);
}
