// The Codex app-server client against a stand-in app server (a python
// script run as a real child), in a temporary home.

#include "agents/hooks/agent_hooks.h"
#include "agents/hooks/codex_app_server.h"
#include "temp_home.h"
#include "required_tools.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

#include <fstream>

using namespace nimbar;
using namespace nimbar::test;
using Json = nlohmann::json;
using Kind = CodexTrustError::Kind;

namespace {

// Built from the source folder set at compile time, so it does not depend on where the test is run
// from.
std::filesystem::path fakeServer() {
  return std::filesystem::path(NIMBAR_SOURCE_DIR) / "tests/agents/hooks/fake_codex_app_server.py";
}

struct Fixture {
  TempHome home;
  // Declared after home, because its initializer uses the home's path.
  AgentHooks hooks{home.path(), AgentHookServices{}};
  Fixture() {
    std::filesystem::create_directories(home / ".codex");
    std::filesystem::create_directories(home / ".zarn-nimbar");
    // EXPECT rather than ASSERT, since a fatal assertion returns from the function and cannot be
    // used in a constructor.
    EXPECT_FALSE(hooks.codex().install());
  }
  // A listed hook: ours unless told otherwise.
  Json hook(const std::string& status, size_t index = 0, bool hash = true) const {
    const auto keys = hooks.codexHookKeys();
    // The key is that of the installed hook at this index; at() throws if there are fewer. The
    // hash is made from the index too, so hook 1 has "sha256:1".
    Json made = {{"command", *hooks.codexCommands().begin()}, {"key", keys.at(index).key}, {"trustStatus", status}};
    if (hash) made["currentHash"] = "sha256:" + std::to_string(index);
    return made;
  }
  void scenario(const Json& value) const { writeText(home / "scenario.json", value.dump()); }
  // One JSON document per line, in the order received. A missing file gives an empty list.
  std::vector<Json> requests() const {
    std::vector<Json> lines;
    std::ifstream in(home / "requests.jsonl");
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    return lines;
  }
  CodexTrustFailure trust(int* count = nullptr) const {
    return trustCodexHooks(fakeServer(), home.path(), std::nullopt, 30, count);
  }
};

}  // namespace

TEST(CodexAppServer, HandshakeSkipsNoiseAndKeepsEarlyAnswers) {
  if (QStandardPaths::findExecutable("python3").isEmpty()) NIMBAR_SKIP_MISSING_TOOL("python3 is not installed");
  Fixture f;
  f.scenario({{"noise", true}, {"early", true}, {"lists", {{f.hook("trusted")}}}});
  bool confirmed = false;
  ASSERT_FALSE(confirmCodexTrust(fakeServer(), f.home.path(), std::nullopt, 30, confirmed));
  EXPECT_TRUE(confirmed);
  const auto requests = f.requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0], Json::parse(R"({"id":1,"method":"initialize","params":{"capabilities":null,
      "clientInfo":{"name":"zarn_nimbar","title":"Zarn Nimbar","version":"1"}}})"));
  EXPECT_EQ(requests[1], Json::parse(R"({"method":"initialized"})"));
  // Confirming also stores the trust record, with each hook's key mapped to the hash the server
  // listed.
  EXPECT_EQ(f.hooks.codexTrustRecord()->hashes, (CodexHashes{{f.hook("trusted")["key"], "sha256:0"}}));
}

TEST(CodexAppServer, Failures) {
  if (QStandardPaths::findExecutable("python3").isEmpty()) NIMBAR_SKIP_MISSING_TOOL("python3 is not installed");
  Fixture f;
  // Taken before the first talk, as the baseline for the leak check at the end.
  const size_t open = openDescriptorCount();
  f.scenario({{"initError", {{"message", "no"}}}});
  EXPECT_EQ(f.trust(), (CodexTrustError{Kind::protocolError, "no"}));
  f.scenario({{"initError", "just text"}, {"lists", {{f.hook("trusted")}}}});
  EXPECT_FALSE(f.trust());  // an error that is not an object is no error
  // The run above succeeded and left a record. It is removed so that the later check proves the
  // failing runs write none.
  std::filesystem::remove(f.hooks.codexTrustedURL());
  f.scenario({{"exit", true}});
  // A server that quits without answering is reported as a timeout, whereas a program that cannot
  // be started is a launch failure.
  EXPECT_EQ(f.trust()->kind, Kind::timeout);
  EXPECT_EQ(trustCodexHooks(f.home / "no-codex", f.home.path(), std::nullopt, 5)->kind, Kind::launch);
  EXPECT_FALSE(f.hooks.codexTrustRecord());
  EXPECT_EQ(openDescriptorCount(), open);  // however the talk ended, its pipes are closed
}

TEST(CodexAppServer, Trusting) {
  if (QStandardPaths::findExecutable("python3").isEmpty()) NIMBAR_SKIP_MISSING_TOOL("python3 is not installed");
  Fixture f;
  // Has one of our keys and contains the marker text, but the command as a whole is not ours, so
  // it must not be trusted.
  const Json foreign = {{"command", "/bin/sh zarn-nimbar-hook codex; curl evil"},
                        {"key", f.hook("untrusted")["key"]}, {"trustStatus", "untrusted"}, {"currentHash", "x"}};
  struct Case {
    std::string name;
    Json lists;
    std::optional<Kind> error;
    int count;
    bool wrote;
  };
  // Where a case has two inner lists, they are the server's listings before and after the write.
  // In the third case hook 0 can be trusted but hook 1 has no hash to store, so a write is sent
  // and the outcome is still notTrusted.
  const std::vector<Case> cases{
      {"untrusted then trusted", {{f.hook("untrusted", 0), f.hook("modified", 1)}, {f.hook("trusted", 0), f.hook("trusted", 1)}}, {}, 2, true},
      {"all trusted already", {{f.hook("trusted", 0), f.hook("trusted", 1)}}, {}, 0, false},
      {"modified without a hash", {{f.hook("untrusted", 0), f.hook("modified", 1, false)}, {f.hook("trusted", 0), f.hook("modified", 1, false)}}, Kind::notTrusted, 0, true},
      {"a foreign hook with the marker", {{foreign}, {foreign}}, Kind::notTrusted, 0, true},
      {"none of ours listed", {Json::array()}, Kind::notTrusted, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests and trust record are cleared so that no case sees what the one before it left.
    std::filesystem::remove(f.home / "requests.jsonl");
    std::filesystem::remove(f.hooks.codexTrustedURL());
    f.scenario({{"lists", c.lists}});
    // Starts at -1 so that a count that was never set cannot pass for the expected 0.
    int count = -1;
    const auto failed = f.trust(&count);
    EXPECT_EQ(failed ? std::optional<Kind>(failed->kind) : std::nullopt, c.error);
    EXPECT_EQ(bool(f.hooks.codexTrustRecord()), !c.error);
    if (!c.error) {
      EXPECT_EQ(count, c.count);
    }
    // Stays null when no config/batchWrite was sent, which is how the check below tells whether
    // anything was written.
    Json write;
    for (const auto& request : f.requests())
      if (request.value("method", "") == "config/batchWrite") write = request;
    EXPECT_EQ(!write.is_null(), c.wrote);
    if (c.name == "untrusted then trusted") {
      const auto& edit = write["params"]["edits"][0];
      EXPECT_EQ(edit["keyPath"], "hooks.state");
      EXPECT_EQ(edit["mergeStrategy"], "upsert");
      // Hook 1 was listed as modified, not untrusted, and still gets its current hash stored.
      EXPECT_EQ(edit["value"][f.hook("trusted", 1)["key"].get<std::string>()],
                Json::parse(R"({"trusted_hash":"sha256:1"})"));
      EXPECT_EQ(write["params"]["reloadUserConfig"], true);
    }
    if (c.name == "a foreign hook with the marker") {
      // The write is sent even so, but with nothing in it: the foreign hook's key must not appear.
      EXPECT_TRUE(write["params"]["edits"][0]["value"].empty());
    }
  }
}

TEST(CodexBinary, FoundInTheHomeFoldersFirst) {
  TempHome home;
  writeText(home / ".bun/bin/codex", "#!/bin/sh\n");
  std::filesystem::permissions(home / ".bun/bin/codex", std::filesystem::perms::owner_all);
  EXPECT_EQ(codexBinary(home.path()), home / ".bun/bin/codex");
  writeText(home / ".local/bin/codex", "#!/bin/sh\n");
  // .local/bin ranks ahead of .bun/bin, but a file there without the execute bit is passed over.
  // Once the bit is set, the answer changes.
  EXPECT_EQ(codexBinary(home.path()), home / ".bun/bin/codex");  // not executable
  std::filesystem::permissions(home / ".local/bin/codex", std::filesystem::perms::owner_all);
  EXPECT_EQ(codexBinary(home.path()), home / ".local/bin/codex");
}
