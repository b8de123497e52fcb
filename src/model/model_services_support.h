#pragma once

// Helpers shared by the agent services' source files (not a public header).

#include "agents/hub/agent_file_watch.h"
#include "agents/hub/agent_services.h"
#include "model/agent_service_seams.h"
#include "model/nimbar_model.h"

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace nimbar {

// A repeating timer on the model's scheduler; it holds the model weakly and
// does nothing once stopped or once the model is gone.
struct AgentRepeatingTimer {
  bool stopped = false;
};

struct AgentMirrorState;

struct AgentServiceRuntime {
  std::shared_ptr<AgentRepeatingTimer> timer, coffeeTimer, transcriptTimer;
  std::unique_ptr<AgentFileWatch> watch = makeAgentFileWatch();  // a test swaps it (setAgentFileWatch)
  std::map<std::string, double> fileTimes;  // transcript path -> last known modification time
  std::shared_ptr<AgentMirrorState> mirrors;  // what the mirroring passes keep between ticks
};

namespace services {

AgentServiceRuntime& runtime(NimbarModel& model);
const AgentServiceSeams& seams(const NimbarModel& model);
AgentDate now(const NimbarModel& model);
void onTitleQueue(const NimbarModel& model, std::function<void()> work);
void onMain(const NimbarModel& model, std::function<void()> work);
// The main-queue hop as a value, for work that leaves the main thread.
using AgentQueue = std::function<void(std::function<void()>)>;
AgentQueue mainQueue(const NimbarModel& model);
// Runs `read` on the title queue and hands its result to `use` on the main
// queue while the model still exists.
template <class Result>
void readOffMain(NimbarModel& model, std::function<Result()> read, std::function<void(NimbarModel&, Result)> use) {
  QPointer<NimbarModel> weak(&model);
  onTitleQueue(model, [weak, read = std::move(read), use = std::move(use), toMain = mainQueue(model)] {
    auto result = std::make_shared<Result>(read());
    toMain([weak, use, result] {
      if (weak) use(*weak, std::move(*result));
    });
  });
}
// Short work off the main thread (the background helper's pool).
void onGlobal(const NimbarModel& model, std::function<void()> work);
// Work that may block for seconds (ssh, a login shell) on the named serial
// queue, so it holds up nothing else.
void onQueue(const NimbarModel& model, const std::string& queue, std::function<void()> work);
void agentFrontRun(const NimbarModel& model, std::function<void()> work);
// Runs `act` on the main queue while the model still exists.
std::function<void()> withModel(NimbarModel& model, std::function<void(NimbarModel&)> act);
bool hidden(const NimbarModel& model, const AgentSession& session);
bool agentsTabOpen(const NimbarModel& model);
void sizeChanged(const NimbarModel& model);
// The stored session, or none.
std::optional<AgentSession> stored(const NimbarModel& model, const std::string& id);
std::string homeFolder(const NimbarModel& model);
bool requestPendingFor(const NimbarModel& model, const std::string& session);

}  // namespace services

}  // namespace nimbar
