// Claude Code, Codex and Gemini CLI, as their makers ship them, run our hooks
// end to end: our installer connects the tool, the tool runs one
// non-interactive prompt against a loopback model, our hub receives every
// hook event, and the events make the session the panel shows.

#include "agents/hooks/agent_hooks.h"
#include "agents/hooks/codex_app_server.h"
#include "agents/hub/agent_transcript_tail.h"
#include "agents/requests/answer_body.h"
#include "agents/requests/danger.h"
#include "agents/sources/transcript_read.h"
#include "live_sessions.h"
#include "real_cli.h"
#include "temp_home.h"
#include "required_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace nimbar::test {
namespace {

constexpr char kPrompt[] = "Say hi from the shell";
constexpr char kReply[] = "All done.";
constexpr char kCommand[] = "echo hi";

using Env = std::map<std::string, std::string>;

// How one agent tool runs offline against the loopback model, and how it
// names things in its own hook dialect.
struct Client {
  std::string source;       // our source key, also its name in the set-up
  std::string shellTool;    // the tool the session shows for the shell call
  std::string promptEvent;  // the tool's own hook event names
  std::string toolEvent;
  std::string toolDoneEvent;
  std::string stopEvent;
  // Configuration the tool needs before our installer merges into it.
  std::function<void(const fs::path& home, const std::string& baseUrl)> prepare;
  std::function<std::vector<std::string>(const std::string& prompt)> args;
  std::function<Env(const std::string& baseUrl)> env;
};

Env claudeEnv(const std::string& url) {
  return {{"ANTHROPIC_BASE_URL", url},
          {"ANTHROPIC_API_KEY", "sk-loopback"},
          {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}};
}

const std::vector<Client>& clients() {
  static const std::vector<Client> all = {
      {"claude", "Bash", "UserPromptSubmit", "PreToolUse", "PostToolUse", "Stop",
       [](const fs::path&, const std::string&) {},
       [](const std::string& prompt) {
         return std::vector<std::string>{"-p", prompt, "--allowedTools", "Bash"};
       },
       claudeEnv},
      {"codex", "Bash", "UserPromptSubmit", "PreToolUse", "PostToolUse", "Stop",
       [](const fs::path& home, const std::string& url) {
         writeText(home / ".codex/config.toml",
                   "model = \"gpt-loopback\"\n"
                   "model_provider = \"loopback\"\n\n"
                   "[model_providers.loopback]\n"
                   "name = \"loopback\"\n"
                   "base_url = \"" + url + "/v1\"\n"
                   "wire_api = \"responses\"\n"
                   "supports_websockets = false\n");
       },
       [](const std::string& prompt) {
         // Codex runs hooks only once they are trusted: `connect` has its
         // app server trust them.
         return std::vector<std::string>{"exec", "--skip-git-repo-check", prompt};
       },
       [](const std::string&) { return Env{}; }},
      {"gemini", "run_shell_command", "BeforeAgent", "BeforeTool", "AfterTool", "AfterAgent",
       [](const fs::path& home, const std::string&) {
         writeText(home / ".gemini/settings.json",
                   R"({"security":{"auth":{"selectedType":"gemini-api-key"}}})");
       },
       [](const std::string& prompt) {
         return std::vector<std::string>{"--approval-mode", "yolo", "-p", prompt};
       },
       [](const std::string& url) {
         return Env{{"GOOGLE_GEMINI_BASE_URL", url},
                    {"GEMINI_API_KEY", "loopback"},
                    {"GEMINI_CLI_TRUST_WORKSPACE", "true"}};
       }},
  };
  return all;
}

const Client& client(const std::string& source) {
  for (const auto& c : clients())
    if (c.source == source) return c;
  throw std::out_of_range(source);
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

fs::path real(const fs::path& path) { return fs::weakly_canonical(path); }

// One tool, its loopback model and our installed hooks in a fresh home.
class RealClient {
 public:
  RealClient(const Client& client, const std::string& command)
      : client_(client), cli_(findRealCli(client.source)) {
    if (cli_.skipReason.empty())
      model_ = std::make_unique<FakeModelServer>(home_ / "model-requests.jsonl", command, kReply);
  }

  // Why the run cannot happen here, or empty.
  std::string unavailable() const {
    if (!cli_.skipReason.empty()) return cli_.skipReason;
    return model_->port() ? std::string() : model_->error();
  }

  // Connects the tool with our installer; empty on success, else the failure.
  std::string connect() {
    client_.prepare(home_.path(), model_->baseUrl());
    AgentHooks hooks(home_.path());
    if (auto failure = hooks.install()) return agentFailureText(*failure);
    if (client_.source == "codex")
      if (auto failed = trustCodexHooks(cli_.program, home_.path(), codexEnvironment(home_.path()), 60))
        return "Codex did not trust our hooks: " + failed->message;
    auto sources = hooks.connectedSources();
    if (std::find(sources.begin(), sources.end(), client_.source) == sources.end())
      return client_.source + " is not among the connected sources: " + joined(sources);
    return {};
  }

  CliRun run(std::vector<std::string> args, Env extra = {}) {
    Env env = client_.env(model_->baseUrl());
    env.insert(extra.begin(), extra.end());
    return runCli(cli_.program, args, home_.path(), work(), env);
  }
  CliRun runPrompt() { return run(client_.args(kPrompt)); }

  fs::path home() const { return home_.path(); }
  fs::path work() const { return home_ / "project"; }
  const FakeModelServer& model() const { return *model_; }

 private:
  const Client& client_;
  TempHome home_;
  RealCliInstall cli_;
  std::unique_ptr<FakeModelServer> model_;
};

// The tool result Claude Code sent back to the model for its one tool call.
json toolResult(const FakeModelServer& model) {
  for (const auto& body : model.requests()) {
    for (const auto& message : body.value("messages", json::array())) {
      if (!message.contains("content") || !message["content"].is_array()) continue;
      for (const auto& block : message["content"])
        if (block.value("type", "") == "tool_result") return block;
    }
  }
  return {};
}

// With ZARN_NIMBAR_RECORD_TRANSCRIPTS set to a folder, the tool's transcript
// is kept there as "<source>.<extension>", the home path replaced by "/home/user",
// to refresh the checked-in fixtures.
void recordTranscript(const std::string& source, const fs::path& transcript, const fs::path& home) {
  const char* folder = std::getenv("ZARN_NIMBAR_RECORD_TRANSCRIPTS");
  if (!folder) return;
  std::string text = readText(transcript);
  for (const std::string& from : {real(home).string(), home.string()})
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), "/home/user");
  writeText(fs::path(folder) / (source + transcript.extension().string()), text);
}

#define SKIP_WHEN_UNAVAILABLE(tool)                                      \
  if (auto why = (tool).unavailable(); !why.empty()) NIMBAR_SKIP_MISSING_TOOL(why)

class OnePrompt : public ::testing::TestWithParam<std::string> {};

// The whole road: installed entries, hook script, hub, event intake,
// normalisation and state machine, driven by the real tool.
TEST_P(OnePrompt, BecomesASessionWithPromptToolCallAndReply) {
  const Client& c = client(GetParam());
  RealClient tool(c, kCommand);
  SKIP_WHEN_UNAVAILABLE(tool);
  ASSERT_EQ(tool.connect(), "");
  LiveSessions live(tool.home());
  ASSERT_TRUE(live.listening());

  const CliRun run = tool.runPrompt();
  ASSERT_TRUE(run.finished) << run.output;
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr(kReply));
  ASSERT_TRUE(live.waitFor("SessionEnd")) << "events: " << joined(live.events()) << "\n" << run.output;
  EXPECT_TRUE(inOrder(live.events(), {"SessionStart", c.promptEvent, c.toolEvent, c.toolDoneEvent,
                                      c.stopEvent, "SessionEnd"}))
      << joined(live.events());

  const AgentSession* prompted = live.after(c.promptEvent);
  ASSERT_NE(prompted, nullptr);
  EXPECT_EQ(prompted->source, c.source);
  EXPECT_EQ(real(prompted->cwd), real(tool.work()));
  EXPECT_EQ(prompted->status, AgentStatus::working);
  EXPECT_EQ(prompted->prompt, kPrompt);

  const AgentSession* calling = live.after(c.toolEvent);
  ASSERT_NE(calling, nullptr);
  EXPECT_EQ(calling->status, AgentStatus::runningTool);
  EXPECT_EQ(calling->tool, c.shellTool);
  EXPECT_EQ(calling->detail, kCommand);

  const AgentSession* stopped = live.after(c.stopEvent);
  ASSERT_NE(stopped, nullptr);
  EXPECT_EQ(stopped->status, AgentStatus::ready);
  EXPECT_EQ(stopped->tool, "");
  EXPECT_EQ(stopped->prompt, kPrompt);
  EXPECT_EQ(stopped->firstPrompt, kPrompt);
  EXPECT_EQ(stopped->reply, kReply);
  EXPECT_EQ(stopped->lastMessage, kReply);
  ASSERT_TRUE(stopped->turnDurations.has_value());
  EXPECT_EQ(stopped->turnDurations->size(), 1u);
  EXPECT_FALSE(stopped->turnStarted.has_value());

  // The newest part of the tool's own transcript (JSON Lines: Claude Code
  // and Codex) tells the same prompt and reply as its hooks did.
  if (c.source != "gemini") {
    ASSERT_TRUE(stopped->transcript.has_value());
    const AgentTranscriptTail tail = agentTranscriptTail(*stopped->transcript);
    EXPECT_EQ(tail.prompt, kPrompt);
    EXPECT_EQ(tail.reply, kReply);
  }

  // The transcript as the session view reads it shows the prompt, the shell
  // call and the reply.
  if (stopped->transcript) {
    const auto items = agentTranscriptItems(*stopped->transcript);
    const auto has = [&](AgentTranscriptItem::Role role, const std::string& part) {
      return std::any_of(items.begin(), items.end(), [&](const AgentTranscriptItem& item) {
        return item.role == role && item.text.find(part) != std::string::npos;
      });
    };
    EXPECT_TRUE(has(AgentTranscriptItem::Role::user, kPrompt)) << *stopped->transcript;
    // Codex names the command "cmd" in its exec_command arguments, which the
    // tool detail does not read: its call shows by name alone.
    EXPECT_TRUE(has(AgentTranscriptItem::Role::tool, c.source == "codex" ? "exec_command" : kCommand))
        << *stopped->transcript;
    EXPECT_TRUE(has(AgentTranscriptItem::Role::assistant, kReply)) << *stopped->transcript;
    recordTranscript(c.source, *stopped->transcript, tool.home());
  }

  // A non-interactive run ends its session when the tool exits, and with
  // idle clean-up on (the default) the panel drops it at once unless it is
  // open in the panel.
  EXPECT_EQ(live.after("SessionEnd"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(RealClients, OnePrompt, ::testing::Values("claude", "codex", "gemini"),
                         [](const auto& test) { return test.param; });

// Claude Code checks its own settings file; ours must pass that check.
TEST(ClaudeCode, DoctorFindsNoInvalidSettingsAfterOurInstall) {
  RealClient tool(client("claude"), kCommand);
  SKIP_WHEN_UNAVAILABLE(tool);
  writeText(tool.home() / ".claude/settings.json",
            R"json({"permissions":{"allow":["Bash(ls:*)"]},"hooks":{"Stop":[{"hooks":[{"type":"command","command":"true"}]}]}})json");
  ASSERT_EQ(tool.connect(), "");

  const CliRun run = tool.run({"doctor"}, {{"TERM", "dumb"}});
  ASSERT_TRUE(run.finished) << run.output;
  ASSERT_THAT(run.output, HasSubstr("Claude Code doctor"));
  EXPECT_THAT(run.output, Not(HasSubstr("Invalid settings"))) << run.output;
}

// The guard's "ask" reaches Claude Code and outranks the Bash allow rule of
// the run; in -p mode it cannot ask, so it does not run the call and tells
// the model our reason instead. The command would only fail here (the
// folder is no repository), never do harm.
TEST(ClaudeCode, DangerGuardVerdictKeepsTheCommandFromRunning) {
  const std::string dangerous = "git push --force origin main";
  RealClient tool(client("claude"), dangerous);
  SKIP_WHEN_UNAVAILABLE(tool);
  ASSERT_EQ(tool.connect(), "");
  LiveSessions live(tool.home());
  ASSERT_TRUE(live.listening());
  const auto reason = agentDangerReason("Bash", json{{"command", dangerous}});
  ASSERT_TRUE(reason.has_value());

  const CliRun run = tool.runPrompt();
  ASSERT_TRUE(run.finished) << run.output;
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ASSERT_TRUE(live.waitFor("SessionEnd")) << joined(live.events());

  const json result = toolResult(tool.model());
  ASSERT_TRUE(result.is_object()) << "no tool result reached the model";
  EXPECT_EQ(result.value("content", json()), "Zarn Nimbar: " + *reason);
  EXPECT_EQ(result.value("is_error", false), true);
  EXPECT_THAT(live.events(), Not(Contains("PostToolUse")));
  EXPECT_THAT(live.events(), Not(Contains("PostToolUseFailure")));

  const AgentSession* calling = live.after("PreToolUse");
  ASSERT_NE(calling, nullptr);
  EXPECT_EQ(calling->tool, "Bash");
  EXPECT_EQ(calling->danger, reason);
  const AgentSession* stopped = live.after("Stop");
  ASSERT_NE(stopped, nullptr);
  EXPECT_EQ(stopped->status, AgentStatus::ready);
}

// Without an allow rule Claude Code asks before a command that writes; the
// hub holds that request and our answer line lets the command run.
TEST(ClaudeCode, PermissionAnsweredThroughTheHubLetsTheCommandRun) {
  RealClient tool(client("claude"), "touch made-by-claude");
  SKIP_WHEN_UNAVAILABLE(tool);
  ASSERT_EQ(tool.connect(), "");
  json asked;
  LiveSessions live(tool.home(), [&](const json& envelope) -> std::optional<std::string> {
    asked = envelope;
    return agentDecision(true, "claude", std::nullopt, std::nullopt, std::nullopt);
  });
  ASSERT_TRUE(live.listening());

  const CliRun run = tool.run({"-p", kPrompt}, {});
  ASSERT_TRUE(run.finished) << run.output;
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ASSERT_TRUE(live.waitFor("SessionEnd")) << joined(live.events());

  EXPECT_EQ(asked.value("mode", ""), "wait");
  EXPECT_TRUE(fs::exists(tool.work() / "made-by-claude"));
  EXPECT_TRUE(inOrder(live.events(), {"PreToolUse", "PermissionRequest", "PostToolUse", "Stop"}))
      << joined(live.events());
  const AgentSession* waiting = live.after("PermissionRequest");
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(waiting->status, AgentStatus::waiting);
  EXPECT_EQ(waiting->tool, "Bash");
  EXPECT_EQ(waiting->detail, "touch made-by-claude");
}

}  // namespace
}  // namespace nimbar::test
