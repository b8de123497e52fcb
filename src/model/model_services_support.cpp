/*
 * Gives the agent services one way to hop between queues, read the clock and look up model state.
 * Work leaves the main thread and comes back through the function slots in the model's
 * agentIntake.services, and the agentProcess functions are implementations over the background,
 * main and front queues. The lookups read the model directly and hand back plain values or copies.
 */
#include "model/model_services_support.h"

#include "agents/hub/agent_payload.h"
#include "agents/requests/front_queue.h"
#include "core/background.h"
#include "core/files.h"
#include "core/main_queue.h"
#include "core/serial_queue.h"
#include "model/tabs.h"

#include <cmath>

namespace nimbar {

void agentProcessTitleQueue(std::function<void()> work) {
  background::enqueue("zarn.nimbar.agent-titles", std::move(work));
}

void agentProcessMainQueue(std::function<void()> work) { onMain(std::move(work)); }

void agentProcessFrontQueue(std::function<void()> work) { agentFrontQueue().async(std::move(work)); }

// An empty name asks for no particular queue, so the work goes to background::run instead of a
// named one. onGlobal hands its slot an empty name too.
void agentProcessNamedQueue(const std::string& queue, std::function<void()> work) {
  if (queue.empty()) return background::run(std::move(work));
  background::enqueue(queue, std::move(work));
}

}  // namespace nimbar

namespace nimbar::services {

AgentServiceRuntime& runtime(NimbarModel& model) {
  // Created on first use, so callers can dereference the result without a null check.
  auto& runtime = model.agentServices.runtime;
  if (!runtime) runtime = std::make_shared<AgentServiceRuntime>();
  return *runtime;
}

const AgentServiceSeams& seams(const NimbarModel& model) { return model.agentIntake.services; }

// The scheduler counts milliseconds and AgentDate seconds: 90,500 ms becomes 90.5.
AgentDate now(const NimbarModel& model) { return model.scheduler().nowMs() / 1000.0; }

void onTitleQueue(const NimbarModel& model, std::function<void()> work) { seams(model).titleQueue(std::move(work)); }

void onMain(const NimbarModel& model, std::function<void()> work) { seams(model).toMain(std::move(work)); }

AgentQueue mainQueue(const NimbarModel& model) { return seams(model).toMain; }

void onGlobal(const NimbarModel& model, std::function<void()> work) { seams(model).globalQueue({}, std::move(work)); }

void onQueue(const NimbarModel& model, const std::string& queue, std::function<void()> work) {
  seams(model).globalQueue(queue, std::move(work));
}

std::function<void()> withModel(NimbarModel& model, std::function<void(NimbarModel&)> act) {
  QPointer<NimbarModel> weak(&model);
  // The pointer is tested when the closure runs, not when it is made, so a model destroyed in
  // between turns the call into nothing.
  return [weak, act = std::move(act)] {
    if (weak) act(*weak);
  };
}

void agentFrontRun(const NimbarModel& model, std::function<void()> work) { seams(model).frontQueue(std::move(work)); }

bool hidden(const NimbarModel& model, const AgentSession& session) {
  return agentSessionHidden(session, agentHiddenRules(model.pref->agentHiddenDirs),
                            agentHiddenRules(model.pref->agentHiddenPrompts));
}

bool agentsTabOpen(const NimbarModel& model) { return *model.open && *model.tab == nimbarAgentsTab; }

void sizeChanged(const NimbarModel& model) {
  if (model.sizeChanged) model.sizeChanged();
}

// Hands out a copy: an edit reaches the model only through setAgent.
std::optional<AgentSession> stored(const NimbarModel& model, const std::string& id) {
  const auto it = model.agents().find(id);
  if (it == model.agents().end()) return std::nullopt;
  return it->second;
}

std::string homeFolder(const NimbarModel& model) {
  // The home slot wins over the user's real home. syncAgentMirrors tests the slot itself, so this
  // fallback does not switch mirroring on.
  if (seams(model).home) return seams(model).home();
  return userHome().string();
}

bool requestPendingFor(const NimbarModel& model, const std::string& session) {
  for (const auto& request : *model.agentRequests)
    if (request && request->sessionId == session) return true;
  return false;
}

}  // namespace nimbar::services
