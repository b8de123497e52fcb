// Codex's own app server, from the real-client cache, trusts the hooks we
// install, and the trust record reads back from its config.toml.

#include "agents/hooks/agent_hooks.h"
#include "agents/hooks/codex_app_server.h"
#include "core/files.h"
#include "real_cli.h"
#include "temp_home.h"
#include "required_tools.h"

#include <gtest/gtest.h>

using namespace nimbar;
using namespace nimbar::test;

TEST(CodexTrustRealClient, InstallTrustReadBackAndLapse) {
  const auto cli = findRealCli("codex");
  if (!cli.skipReason.empty()) NIMBAR_SKIP_MISSING_TOOL(cli.skipReason);
  TempHome home;
  std::filesystem::create_directories(home / ".codex");
  // Install alone leaves trust pending but not lapsed, and the edit at the end of the test is told
  // apart from this state by the lapsed flag.
  AgentHooks hooks(home.path(), AgentHookServices{});
  ASSERT_FALSE(hooks.install());
  EXPECT_TRUE(hooks.codexTrustPending());
  EXPECT_FALSE(hooks.codexTrustLapsed());

  // Starts as true so that the false expected below has to come from the call itself; a call that
  // left the variable untouched would fail the test.
  bool confirmed = true;
  auto failed = confirmCodexTrust(cli.program, home.path(), codexEnvironment(home.path()), 60, confirmed);
  ASSERT_FALSE(failed) << failed->message;
  EXPECT_FALSE(confirmed);

  int count = 0;
  failed = trustCodexHooks(cli.program, home.path(), codexEnvironment(home.path()), 60, &count);
  ASSERT_FALSE(failed) << int(failed->kind) << " " << failed->message;
  const auto keys = hooks.codexHookKeys();
  EXPECT_EQ(count, int(keys.size()));
  const auto trusted = codexTrustedHashes(readText(home / ".codex/config.toml"));
  // Each key is looked up on its own, because an equal count would not show that the trusted
  // hashes belong to our entries.
  for (const auto& key : keys) EXPECT_TRUE(trusted.count(key.key)) << key.key;
  const auto record = hooks.codexTrustRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->hashes, trusted);
  EXPECT_FALSE(hooks.codexTrustPending());

  // The same call as before the trust step. The variable still holds false from then, so true can
  // only be a fresh answer.
  failed = confirmCodexTrust(cli.program, home.path(), codexEnvironment(home.path()), 60, confirmed);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(confirmed);

  // One of our entries edited: trust has lapsed.
  auto root = nlohmann::json::parse(readText(home / ".codex/hooks.json"));
  // Changes the entry on disk behind the trust already recorded, so the hooks are pending again
  // and, unlike right after the install, also lapsed.
  root["hooks"]["Stop"][0]["hooks"][0]["timeout"] = 9;
  writeText(home / ".codex/hooks.json", root.dump(2));
  EXPECT_TRUE(hooks.codexTrustPending());
  EXPECT_TRUE(hooks.codexTrustLapsed());
}
