// Agent events through NimbarModel::receiveAgentEvent at 200 sessions, each
// followed by keep-awake's evaluation (with an app rule, so the running
// applications are read from /proc at their pace, off the main thread as in
// the app), against the same intake with nothing after it, in the same run.
// Both arms turn the main loop every 100 events, as the app's loop would. The power layer is a fake; the
// model's clock moves 1 ms an event; one further session keeps working, so
// the computer is kept awake throughout. Goal: <= 1.1 times the cost.

#include "core/defaults_store.h"
#include "model/model_keepawake.h"
#include "model/nimbar_model.h"
#include "platform/power_assertions_fake.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace nimbar;
using nlohmann::json;

void noHost(const char*) {}

std::vector<json> turnOf(const std::string& id) {
  const json base = {{"session_id", id}, {"cwd", "/nowhere/project-" + id}, {"transcript_path", "/nowhere/" + id + ".jsonl"}};
  const auto event = [&](const std::string& name, json extra) {
    json payload = base;
    payload.update(extra);
    payload["hook_event_name"] = name;
    return json{{"v", 2}, {"source", "claude"}, {"mode", "send"}, {"term", "kitty"}, {"tty", "pts/4"}, {"payload", payload}};
  };
  return {
      event("UserPromptSubmit", {{"prompt", "Please add a test for the parser"}, {"permission_mode", "default"}}),
      event("PreToolUse", {{"tool_name", "Bash"}, {"tool_input", {{"command", "make test"}}}, {"tool_use_id", "t" + id}}),
      event("PostToolUse", {{"tool_name", "Bash"}, {"tool_response", {{"stdout", "ok"}}}}),
      event("Stop", {{"last_assistant_message", "Done."}}),
  };
}

void BM_Intake(benchmark::State& state) {
  const bool keepAwake = state.range(0) != 0;
  const auto home = bench::scratchFolder("nimbar-bench");
  DefaultsStore::setShared(home / "defaults.json");
  ManualScheduler clock;
  NimbarModel model(&noHost, {}, &clock);
  installKeepAwake(model, std::make_unique<FakePowerAssertions>());
  model.keepAwake->readAppsOffMain = [](std::function<void()> work) {
    QThreadPool::globalInstance()->start(std::move(work));
  };
  setCoffeeAdvanced(model, true);
  auto p = *model.pref;
  p.awakeApps = "vlc, obs";
  model.pref = p;

  std::vector<std::vector<json>> turns;
  for (int i = 0; i < 200; ++i) turns.push_back(turnOf("s" + std::to_string(i)));
  for (const auto& turn : turns)
    for (const auto& env : turn) model.receiveAgentEvent(env);
  // One session keeps working throughout, as while agents run.
  model.receiveAgentEvent(turnOf("long-running").front());

  size_t step = 0;
  for (auto _ : state) {
    const auto& turn = turns[(step / 4) % turns.size()];
    clock.advance(0.001);
    model.receiveAgentEvent(turn[step % 4]);
    if (keepAwake) keepAwakeTick(model);
    if (++step % 100 == 0) QCoreApplication::processEvents();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  stopKeepAwake(model);
  DefaultsStore::shared().flush();  // the last writes land before the folder goes
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_Intake)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
  using nimbar::bench::RatioReporter;
  QCoreApplication app(argc, argv);
  return nimbar::bench::runWithRatios(argc, argv,
                                      {{"BM_Intake/1", "BM_Intake/0",
                                        "per-event cost with keep-awake's evaluation / without", RatioReporter::Compare::cost,
                                        "<= 1.1"}});
}
