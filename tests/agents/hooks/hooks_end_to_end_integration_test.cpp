// From install to answer: the installed entries run exactly as the agent
// tools run them (/bin/sh -c with the event on stdin) against the real agent
// socket hub, and uninstalling gives every user file back byte for byte.

#include "agents/hooks/agent_hooks.h"
#include "agents/hub/agent_hub.h"
#include "agents/hub/reply_channel.h"
#include "hook_harness.h"
#include "temp_home.h"
#include "hub_start.h"

#include <gtest/gtest.h>

using namespace nimbar;
using namespace nimbar::test;
using Json = nlohmann::json;

namespace {

// What a user already keeps in the tools' folders, in their own formatting.
const std::map<std::string, std::string> userFiles{
    {".claude/settings.json",
     "{\n    \"model\": \"sonnet\",\n    \"hooks\": {\"PreToolUse\": [{\"matcher\": \"Bash\", "
     "\"hooks\": [{\"type\": \"command\", \"command\": \"~/bin/audit.sh\"}]}]},\n"
     "    \"statusLine\": {\"type\": \"command\", \"command\": \"~/bin/line.sh\"}\n}\n"},
    {".codex/hooks.json",
     R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"say done"}]}]}})"},
    {".gemini/settings.json", "{\"theme\": \"Dracula\", \"selectedAuthType\": \"oauth-personal\"}\n"},
    {".cursor/hooks.json",
     "{\n  \"version\": 1,\n  \"hooks\": {\"afterFileEdit\": [{\"command\": \"./format.sh\"}]}\n}"},
    {".kimi-code/config.toml", "default_model = \"kimi-k2\"\n\n[models.kimi-k2]\nprovider = \"moonshot\"\n"},
    {".qwen/settings.json", "{\"general\": {\"vimMode\": true}}"},
    {".factory/settings.json", "{\"model\": \"droid-1\"}\n"},
    {".trae/hooks.json", "{\"version\": 1}"},
    {".vibe/hooks.toml",
     "# mine\n[[hooks]]\nname = \"fmt\"\ntype = \"post_tool\"\ncommand = \"fmt\"\ntimeout = 5\n"},
    {".codewhale/config.toml", "model = \"deepseek-chat\"\n[hooks]\nenabled = true\n"},
};
const std::vector<std::string> emptyToolFolders{".codebuddy", ".qoder", ".copilot", ".grok",
                                                ".antigravity", ".zcode"};

// The command of our entry for an event in a JSON settings file.
std::string installedCommand(const std::filesystem::path& file, const std::string& event) {
  const Json root = Json::parse(readText(file));
  for (const Json& item : root["hooks"][event]) {
    const Json& entry = item.contains("hooks") ? item["hooks"][0] : item;
    const std::string command = entry.value("command", "");
    if (command.find(agentHookMarker) != std::string::npos) return command;
  }
  return {};
}

class HooksEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [path, text] : userFiles) writeText(home / path, text);
    for (const auto& folder : emptyToolFolders) std::filesystem::create_directories(home / folder);
    hub = AgentHub::create(home.path());
    hub->onEvent = [this](const Json& envelope) { events.push_back(envelope); };
    hub->onRequest = [this](const Json& envelope, std::shared_ptr<AgentReplyChannel> channel) {
      requests.push_back(envelope);
      channel->reply(answer);
    };
    ASSERT_TRUE(test::startHub(*hub));
  }
  void TearDown() override { test::stopHub(*hub); }

  HookOutcome runEntry(const std::string& file, const std::string& event, const std::string& input) {
    const std::string command = installedCommand(home / file, event);
    EXPECT_FALSE(command.empty()) << file << " " << event;
    return runHook(home.path(), {.args = {"-c", command}, .input = input});
  }

  TempHome home;
  std::shared_ptr<AgentHub> hub;
  std::vector<Json> events;
  std::vector<Json> requests;
  std::string answer =
      R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})";
};

}  // namespace

TEST_F(HooksEndToEnd, InstalledEntriesReachTheHubAndUninstallRestoresEveryUserFile) {
  AgentHooks hooks(home.path());
  ASSERT_FALSE(hooks.install());
  EXPECT_EQ(hooks.connectedSources(),
            (std::vector<std::string>{"claude", "codex", "gemini", "cursor", "codebuddy", "kimi",
                                      "qwen", "qoder", "zcode", "droid", "copilot", "grok", "trae",
                                      "antigravity", "vibe", "codewhale"}));
  EXPECT_TRUE(hooks.installed());
  EXPECT_FALSE(hooks.needsUpgrade());

  // A permission request waits for the answer, which the script prints.
  auto permission = runEntry(".claude/settings.json", "PermissionRequest",
                             R"({"session_id":"e2e","hook_event_name":"PermissionRequest",)"
                             R"("tool_name":"Bash","tool_input":{"command":"make"}})");
  EXPECT_EQ(permission.exitCode, 0);
  EXPECT_EQ(permission.out, answer + "\n");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["mode"], "wait");
  EXPECT_EQ(requests[0]["source"], "claude");
  EXPECT_GE(requests[0]["ppid"].get<long long>(), permission.pid);
  EXPECT_EQ(requests[0]["tty"], permission.tty);
  EXPECT_EQ(requests[0]["payload"]["session_id"], "e2e");
  EXPECT_EQ(requests[0]["payload"]["cwd"], home.path().string());

  // A dangerous command before it runs gets "ask" from the guard.
  auto guard = runEntry(".claude/settings.json", "PreToolUse",
                        R"({"session_id":"e2e","hook_event_name":"PreToolUse",)"
                        R"("tool_name":"Bash","tool_input":{"command":"rm -rf ~"}})");
  EXPECT_EQ(guard.exitCode, 0);
  const Json verdict = Json::parse(guard.out, nullptr, false);
  ASSERT_TRUE(verdict.is_object()) << guard.out;
  EXPECT_EQ(verdict["hookSpecificOutput"]["permissionDecision"], "ask");
  ASSERT_TRUE(waitUntil([&] { return events.size() == 1; }));
  EXPECT_EQ(events[0]["mode"], "guard");

  // Observed events are delivered; Cursor still gets its fixed answer.
  struct Case {
    const char* file;
    const char* event;
    std::string input;
    std::string printed;
    std::string source;
  };
  const std::vector<Case> cases{
      {".codex/hooks.json", "Stop", R"({"session_id":"c1","hook_event_name":"Stop"})", "", "codex"},
      {".gemini/settings.json", "BeforeTool", R"({"session_id":"g1","hook_event_name":"BeforeTool"})",
       "", "gemini"},
      {".cursor/hooks.json", "beforeSubmitPrompt",
       R"({"conversation_id":"k1","hook_event_name":"beforeSubmitPrompt","prompt":"hi"})",
       "{\"continue\":true}\n", "cursor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const size_t before = events.size();
    auto outcome = runEntry(c.file, c.event, c.input);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, c.printed);
    ASSERT_TRUE(waitUntil([&] { return events.size() == before + 1; }));
    EXPECT_EQ(events.back()["source"], c.source);
    EXPECT_EQ(events.back()["mode"], "send");
  }

  // With the hub stopped the entries still end at once with status 0.
  ASSERT_TRUE(test::stopHub(*hub));
  auto stopped = runEntry(".claude/settings.json", "PermissionRequest",
                          R"({"session_id":"e2e","hook_event_name":"PermissionRequest"})");
  EXPECT_EQ(stopped.exitCode, 0);
  EXPECT_EQ(stopped.out, "");
  auto cursor = runEntry(".cursor/hooks.json", "beforeSubmitPrompt",
                         R"({"hook_event_name":"beforeSubmitPrompt"})");
  EXPECT_EQ(cursor.out, "{\"continue\":true}\n");
  EXPECT_EQ(requests.size(), 1u);

  // A deleted script never fails a hook.
  std::filesystem::remove(hooks.scriptURL());
  auto missing = runEntry(".claude/settings.json", "Stop", R"({"hook_event_name":"Stop"})");
  EXPECT_EQ(missing.exitCode, 0);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "");

  ASSERT_FALSE(hooks.uninstall());
  for (const auto& [path, text] : userFiles) EXPECT_EQ(readText(home / path), text) << path;
  EXPECT_TRUE(hooks.connectedSources().empty());
  EXPECT_FALSE(std::filesystem::exists(home / ".copilot/hooks/zarn-nimbar.json"));
  EXPECT_FALSE(std::filesystem::exists(home / ".grok/hooks/zarn-nimbar.json"));
}

// A droid Bash call padded past the 8 MiB the hub reads cannot be held: the
// installed script prints the gate's deny and its reason, through nc and
// through the python3 client alike (the hub reads what is left of the call
// so that neither meets a closed connection while still writing).
TEST_F(HooksEndToEnd, AGatedCallTooLargeToReadIsDeniedThroughTheScript) {
  AgentHooks hooks(home.path());
  ASSERT_FALSE(hooks.install());
  const std::string call = Json{{"session_id", "big"}, {"hook_event_name", "PreToolUse"}, {"tool_name", "Bash"},
                                {"tool_input", {{"command", "rm -rf ~/projects # " + std::string(9'000'000, 'a')}}}}
                               .dump();
  // No nc anywhere the script looks: only python3 can send.
  const auto tools = home / "tools";
  std::filesystem::create_directories(tools);
  for (const char* tool : {"tr", "sed", "cat", "grep", "ps", "python3"})
    std::filesystem::create_symlink(std::filesystem::path("/usr/bin") / tool, tools / tool);
  const std::string script = readText(hooks.scriptURL());
  for (const char* client : {"nc", "python3"}) {
    SCOPED_TRACE(client);
    const bool python = std::string(client) == "python3";
    if (python) {
      std::string text = script;
      for (auto at = text.find("/usr/bin/nc"); at != std::string::npos; at = text.find("/usr/bin/nc"))
        text.replace(at, 11, "/nonexistent/nc");
      writeText(hooks.scriptURL(), text);
    }
    const auto outcome = runHook(home.path(), {.args = {"-c", installedCommand(home / ".factory/settings.json", "PreToolUse")},
                                               .input = call,
                                               .path = python ? tools.string() : "/usr/bin:/bin"});
    EXPECT_EQ(outcome.exitCode, 0);
    const Json printed = Json::parse(outcome.out, nullptr, false);
    ASSERT_TRUE(printed.is_object()) << outcome.out.substr(0, 200);
    EXPECT_EQ(printed["hookSpecificOutput"]["permissionDecision"], "deny");
    EXPECT_NE(printed["hookSpecificOutput"]["permissionDecisionReason"].get<std::string>().find("8 MiB"),
              std::string::npos);
  }
  EXPECT_TRUE(requests.empty());
}
