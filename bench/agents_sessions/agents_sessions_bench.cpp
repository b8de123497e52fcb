// Events per second through NimbarModel::receiveAgentEvent with 2 and with
// 200 live sessions, in the same run. Each event goes through the whole
// intake (normalisation, filters, state machine, table write, reactions)
// and schedules the debounced save and state push, which do not run inside
// the measured loop (the model's clock stands still). Prints the ratio of
// the per-event cost at 200 sessions to that at 2 sessions (goal: <= 2).

#include "agents/hub/agent_store.h"
#include "core/defaults_store.h"
#include "core/model/nimbar_model.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace nimbar;
using nlohmann::json;

std::filesystem::path scratchHome() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/nimbar-bench.XXXXXX";
  if (!::mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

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
  const auto home = scratchHome();
  DefaultsStore::setShared(home / "defaults.json");
  ManualScheduler clock;
  NimbarModel model(&noHost, {}, &clock);
  AgentSessionSaver saver(agentSessionsURL(home), [&] { return model.agents(); });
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
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_ReceiveAgentEvent)->Arg(2)->Arg(200);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      perEvent_[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatio() const {
    const auto few = perEvent_.find("BM_ReceiveAgentEvent/2");
    const auto many = perEvent_.find("BM_ReceiveAgentEvent/200");
    if (few == perEvent_.end() || many == perEvent_.end() || few->second <= 0) return;
    std::printf("per-event cost: %.2f us at 2 sessions, %.2f us at 200 sessions; ratio 200/2 = %.2f (goal <= 2)\n",
                few->second * 1e6, many->second * 1e6, many->second / few->second);
  }

 private:
  std::map<std::string, double> perEvent_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio();
  benchmark::Shutdown();
  return 0;
}
