// The hook operations on the model: switching integrations, the hub that
// follows them, Codex trust through a stand-in `codex` in the temporary
// home, and the status the host reads.

#include "agents/hooks/agent_hooks.h"
#include "model/model_agent_hooks.h"
#include "hostile_inputs.h"
#include "services_host.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace nimbar;
using namespace nimbar::test;
using Json = nlohmann::json;

namespace {

struct HooksHost : ServicesHost {
  bool manifest = false;
  HooksHost() {
    auto& s = model.agentIntake.services;
    s.runAgentHub = [this](bool on) { trace.push_back(on ? "hub on" : "hub off"); };
    s.saveAgentsNow = [this] { trace.push_back("save"); };
    s.anyBrowserManifest = [this] { return manifest; };
    installAgentHookServices(model);
    model.agentHooksInstalled = false;
    std::filesystem::create_directories(home() / ".codex");
  }
  std::filesystem::path home() const { return host.home.path(); }
  AgentHooks hooks() const { return AgentHooks(home()); }
  // A `codex` that answers as the stand-in app server with every listed
  // hook in the given state (the first listing; later ones "trusted").
  void fakeCodex(const std::string& firstStatus, bool exits = false) {
    const auto codex = home() / ".local/bin/codex";
    std::filesystem::create_directories(codex.parent_path());
    std::filesystem::copy_file(std::filesystem::path(NIMBAR_SOURCE_DIR) / "tests/agents/hooks/fake_codex_app_server.py",
                               codex, std::filesystem::copy_options::overwrite_existing);
    // The listing is built from our hooks as the installer will write them.
    AgentHooks scratch(home(), AgentHookServices{});
    (void)scratch.codex().install();
    Json first = Json::array(), later = Json::array();
    size_t index = 0;
    for (const auto& key : scratch.codexHookKeys()) {
      const Json hook = {{"command", *scratch.codexCommands().begin()}, {"key", key.key},
                         {"currentHash", "sha256:" + std::to_string(index++)}};
      first.push_back(hook), later.push_back(hook);
      first.back()["trustStatus"] = firstStatus;
      later.back()["trustStatus"] = "trusted";
    }
    writeText(home() / "scenario.json", Json{{"exit", exits}, {"lists", {first, later}}}.dump());
  }
  int codexRequests() const {
    std::ifstream in(home() / "requests.jsonl");
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }
};

}  // namespace

TEST(AgentHooksModel, SwitchingAllOnTrustsCodexAndStartsTheHub) {
  HooksHost h;
  h.fakeCodex("untrusted");
  setAgentHooks(h.model, true);
  EXPECT_TRUE(*h.model.agentHooksInstalled);
  EXPECT_TRUE(h.has("hub on"));
  EXPECT_FALSE(*h.model.agentCodexTrustPending);
  EXPECT_FALSE(*h.model.agentCodexTrustFailed);
  EXPECT_FALSE(*h.model.agentCodexAuthorizing);
  EXPECT_TRUE(h.hooks().codexTrustRecord());
  const Json status = agentHookStatus(h.model);
  EXPECT_EQ(status["agentHooks"], true);
  EXPECT_EQ(status["agentSources"], Json::parse(R"(["claude","codex"])"));
  EXPECT_FALSE(status.contains("agentCodexTrust"));
  EXPECT_FALSE(status.contains("agentHookError"));

  // Codex switched on again with its trust recorded: no new trust job.
  const int requests = h.codexRequests();
  setAgentHook(h.model, "codex", true);
  EXPECT_EQ(h.codexRequests(), requests);

  // All off: the hub stops, the sessions go and the empty list is saved.
  h.add("s1", "claude", AgentStatus::working);
  setAgentHooks(h.model, false);
  EXPECT_FALSE(*h.model.agentHooksInstalled);
  EXPECT_TRUE(h.has("hub off"));
  EXPECT_TRUE(h.has("save"));
  EXPECT_TRUE(h.model.agents().empty());
  const Json off = agentHookStatus(h.model);
  EXPECT_EQ(off["agentHooks"], false);
  EXPECT_FALSE(off.contains("agentSources"));
  EXPECT_FALSE(off.contains("agentCodexTrust"));
}

TEST(AgentHooksModel, TrustStatesReachTheStatus) {
  HooksHost h;
  h.fakeCodex("untrusted", true);  // Codex that exits at once: the job fails
  setAgentHooks(h.model, true);
  EXPECT_TRUE(*h.model.agentCodexTrustPending);
  EXPECT_TRUE(*h.model.agentCodexTrustFailed);
  EXPECT_EQ(agentHookStatus(h.model)["agentCodexTrust"], "failed");
  h.model.agentCodexTrustFailed = false;
  EXPECT_EQ(agentHookStatus(h.model)["agentCodexTrust"], "pending");
  writeText(h.hooks().codexTrustedURL(), "{}");
  EXPECT_EQ(agentHookStatus(h.model)["agentCodexTrust"], "lapsed");
  h.model.agentCodexAuthorizing = true;
  EXPECT_EQ(agentHookStatus(h.model)["agentCodexTrust"], "authorizing");
  // A trust job already running: asking again does nothing.
  const int requests = h.codexRequests();
  authorizeCodexHooks(h.model);
  EXPECT_EQ(h.codexRequests(), requests);
}

// A trust attempt that fails leaves a line in the log saying why; one that
// succeeds leaves none.
TEST(AgentHooksModel, AFailedTrustAttemptLogsWhy) {
  HooksHost h;
  h.fakeCodex("untrusted", true);  // Codex that exits at once
  testing::internal::CaptureStderr();
  setAgentHooks(h.model, true);
  const std::string failed = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(*h.model.agentCodexTrustFailed);
  EXPECT_NE(failed.find("Zarn Nimbar Codex hooks not trusted: codex app-server gave no answer"), std::string::npos)
      << failed;

  h.fakeCodex("untrusted");
  testing::internal::CaptureStderr();
  authorizeCodexHooks(h.model);
  const std::string trusted = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(*h.model.agentCodexTrustFailed);
  EXPECT_EQ(trusted.find("Codex hooks not trusted"), std::string::npos) << trusted;
}

TEST(AgentHooksModel, SkippedToolsStayOffAndAPreviewTouchesNothing) {
  HooksHost h;
  h.model.preview = true;
  setAgentHooks(h.model, true);
  EXPECT_FALSE(h.hooks().installed());
  EXPECT_FALSE(h.has("hub on"));
  EXPECT_TRUE(agentHookStatus(h.model).empty());
  h.model.preview = false;
  // The tools left out in the first run stay out.
  setAgentHooks(h.model, true, {"codex"});
  EXPECT_EQ(agentHookStatus(h.model)["agentSources"], Json::parse(R"(["claude"])"));
}

TEST(AgentHooksModel, ABrowserManifestCountsAsInstalled) {
  HooksHost h;
  std::filesystem::remove_all(h.home() / ".codex");
  refreshAgentHooks(h.model);
  EXPECT_FALSE(*h.model.agentHooksInstalled);
  h.manifest = true;
  refreshAgentHooks(h.model);
  EXPECT_TRUE(*h.model.agentHooksInstalled);
  EXPECT_EQ(agentHookStatus(h.model)["agentSources"], Json::array());
}

// Claude's settings, with our hooks in them, replaced by something that
// cannot be read: the hooks are unknown, not absent. The hub keeps serving,
// one line names the file, the settings page is told, and the file stays.
TEST(AgentHooksModel, ASettingsFileThatCannotBeReadKeepsTheHubServing) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> place;
    bool locked = false;
  };
  const std::vector<Case> cases{
      {"a FIFO", [](const auto& f) { placeNotAFile(f, NotAFile::fifo); }},
      {"nested 100,000 deep", [](const auto& f) { writeText(f, deepJsonMember("hooks", 100000)); }},
      {"no permission", [](const auto&) {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HooksHost h;
    std::filesystem::remove_all(h.home() / ".codex");
    setAgentHooks(h.model, true);
    ASSERT_TRUE(*h.model.agentHooksInstalled);
    const auto file = h.hooks().claude().url;
    c.place(file);
    const auto before = std::filesystem::symlink_status(file).type();
    const auto text = before == std::filesystem::file_type::regular ? readText(file) : std::string();
    std::optional<FilesFault> fault;
    if (c.locked) fault.emplace(FilesFault::unreadable, file);
    const std::string said = stderrOf(h.host.home, [&] {
      refreshAgentHooks(h.model);
      setAgentHook(h.model, "gemini", false);
    });
    EXPECT_TRUE(*h.model.agentHooksInstalled);
    EXPECT_FALSE(h.has("hub off"));
    EXPECT_NE(said.find(file.string()), std::string::npos) << said;
    const auto listed = agentHookStatus(h.model).value("agentHookUnreadable", Json::array());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].get<std::string>().rfind(file.string(), 0), 0u) << listed;
    fault.reset();
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), before);
    if (before == std::filesystem::file_type::regular) {
      EXPECT_EQ(readText(file), text);
    }
  }
}
