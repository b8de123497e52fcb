/*
 * Builds a model whose agent services leave their effects in `trace`, so a test can send hook
 * events and then ask what was called. Most queues run their job inline, while title jobs wait in
 * `titleJobs` until drain() runs them in order. The model owns the fake file watch, and `watch`
 * only borrows it.
 */
#include "services_host.h"

#include <algorithm>

namespace nimbar::test {

using nlohmann::json;

bool FakeFileWatch::add(const std::string& path) {
  ++adds;
  if (refuse) return false;
  files.insert(path);
  return true;
}

// The swap empties `changed`, so a change is reported once. A reported path also leaves `files`
// and has to be added again to be watched.
std::set<std::string> FakeFileWatch::takeChanged() {
  std::set<std::string> out;
  out.swap(changed);
  for (const auto& path : out) files.erase(path);
  return out;
}

// The services capture `this`, so the host must stay at one address while the model can call them.
ServicesHost::ServicesHost() : model(host.make()) {
  auto& s = model.agentIntake.services;
  const auto note = [this](std::string entry) { trace.push_back(std::move(entry)); };
  s.titleQueue = [this](std::function<void()> job) { titleJobs.push_back(std::move(job)); };
  s.toMain = [](std::function<void()> job) { job(); };
  s.frontQueue = [](std::function<void()> job) { job(); };
  s.globalQueue = [](const std::string&, std::function<void()> job) { job(); };
  s.ensureListening = [note] { note("listen"); };
  s.openInFront = [note](const std::string&) { note("open"); };
  s.home = [this] { return host.home.path().string(); };
  // The usage book loads from and saves to the temporary home.
  model.agentUsageLinks.home = host.home.path();
  host.traceAlerts(model, note);
  auto fake = std::make_unique<FakeFileWatch>();
  // The raw pointer is taken before the move, which leaves `fake` empty.
  watch = fake.get();
  setAgentFileWatch(model, std::move(fake));
  model.agentHooksInstalled = true;
}

void ServicesHost::drain() {
  while (!titleJobs.empty()) {
    auto job = std::move(titleJobs.front());
    // The job leaves the queue before it runs, so a job that queues another is handled by the same
    // loop.
    titleJobs.pop_front();
    ++titleReads;
    job();
  }
}

int ServicesHost::count(const std::string& entry) const {
  return static_cast<int>(std::count(trace.begin(), trace.end(), entry));
}

void ServicesHost::receive(const std::string& event, json payload, const std::string& source) {
  // The event name overwrites one in the payload, while the session id and folder are filled in
  // only when absent.
  payload["hook_event_name"] = event;
  if (!payload.contains("session_id")) payload["session_id"] = "s1";
  if (!payload.contains("cwd")) payload["cwd"] = "/work/app";
  model.receiveAgentEvent({{"source", source}, {"payload", payload}});
}

AgentSession ServicesHost::add(const std::string& id, const std::string& source, AgentStatus status) {
  const auto session = agentNewSession(id, source, "/work/app", status, now(), now());
  model.setAgent(session);
  return session;
}

// Returns null for an unknown id. The pointer leads into the model's table, so fetch it again
// after the table is replaced.
const AgentSession* ServicesHost::session(const std::string& id) const {
  const auto it = model.agents().find(id);
  return it == model.agents().end() ? nullptr : &it->second;
}

void ServicesHost::setPref(const std::function<void(NimbarPreferences&)>& change) {
  // Edits a copy and assigns it whole, so several changes reach the model as one write.
  NimbarPreferences p = *model.pref;
  change(p);
  model.pref = p;
}

}  // namespace nimbar::test
