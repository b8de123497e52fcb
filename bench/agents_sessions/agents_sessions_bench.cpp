// Events per second through NimbarModel::receiveAgentEvent with 2 and with
// 200 live sessions, in the same run. Each event goes through the whole
// intake (normalisation, filters, state machine, table write, reactions)
// and schedules the debounced save and state push, which do not run inside
// the measured loop (the model's clock stands still). Prints the ratio of
// the per-event cost at 200 sessions to that at 2 sessions (goal: <= 2).

#include "agents/hub/agent_store.h"
#include "core/defaults_store.h"
#include "model/agent_session_saver.h"
#include "model/nimbar_model.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace nimbar;
using nlohmann::json;

void noHost(const char*) {}

// One turn of a Claude Code session: prompt, tool call, tool result, reply.
std::vector<json> turnOf(const std::string& id) {
  const json base = {{"session_id", id}, {"cwd", "/nowhere/project-" + id}, {"transcript_path", "/nowhere/" + id + ".jsonl"}};
  const auto event = [&](const std::string& name, json extra) {
    json payload = base;
    payload.update(extra);
    payload["hook_event_name"] = name;
    return json{{"v", 2}, {"source", "claude"}, {"mode", "send"}, {"term", "kitty"}, {"tty", "pts/4"}, {"payload", payload}};
  };
  return {
      event("UserPromptSubmit", {{"prompt", "Please add a test for the parser\nand run it"}, {"permission_mode", "default"}}),
      event("PreToolUse", {{"tool_name", "Bash"}, {"tool_input", {{"command", "make test"}, {"description", "Run tests"}}},
                           {"tool_use_id", "toolu_" + id}, {"model", "claude-opus"}}),
      event("PostToolUse", {{"tool_name", "Bash"}, {"tool_response", {{"stdout", "ok"}}}}),
      event("Stop", {{"last_assistant_message", "Added the test; all tests pass."}}),
  };
}

void BM_ReceiveAgentEvent(benchmark::State& state) {
  const int sessions = static_cast<int>(state.range(0));
  const auto home = bench::scratchFolder("nimbar-bench");
  DefaultsStore::setShared(home / "defaults.json");
  ManualScheduler clock;
  NimbarModel model(&noHost, {}, &clock);
  AgentSessionSaver saver(clock, [&] { saveAgentSessions(model.agents(), agentSessionsURL(home)); });
  model.agentsChanged = [&] {
    saver.schedule();
    model.publishAgentState();
  };

  std::vector<std::vector<json>> turns;
  for (int i = 0; i < sessions; ++i) turns.push_back(turnOf("s" + std::to_string(i)));
  for (const auto& turn : turns) {
    for (const auto& env : turn) model.receiveAgentEvent(env);
  }

  size_t step = 0;
  for (auto _ : state) {
    const auto& turn = turns[(step / 4) % turns.size()];
    clock.advance(0.001);  // every event is a real change of its session
    model.receiveAgentEvent(turn[step % 4]);
    ++step;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  if (model.agents().size() != static_cast<size_t>(sessions)) state.SkipWithError("sessions were lost");
  DefaultsStore::shared().flush();  // the last writes land before the folder goes
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_ReceiveAgentEvent)->Arg(2)->Arg(200);

}  // namespace

int main(int argc, char** argv) {
  using nimbar::bench::RatioReporter;
  QCoreApplication app(argc, argv);
  return nimbar::bench::runWithRatios(argc, argv,
                                      {{"BM_ReceiveAgentEvent/200", "BM_ReceiveAgentEvent/2",
                                        "per-event cost at 200 sessions / at 2 sessions", RatioReporter::Compare::cost,
                                        "<= 2"}});
}
