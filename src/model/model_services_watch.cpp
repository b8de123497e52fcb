// The 2 s transcript watch, Codex catch-up and what a tail changes.
#include "model/model_services.h"

#include "agents/hub/agent_requests_answered.h"
#include "model/model_services_support.h"
#include "model/model_sources.h"

#include <sys/stat.h>

#include <charconv>

namespace nimbar {

using namespace services;

namespace {

// The shortest decimal text that reads back as exactly `value`.
std::string shortest(double value) {
  // The shortest form of a double fits well within 64 characters, so to_string is only a fallback
  // for a failed conversion.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

std::optional<double> modificationTime(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  // Seconds with the nanoseconds as a fraction: 1700000000 s and 500000000 ns give 1700000000.5.
  return info.st_mtim.tv_sec + info.st_mtim.tv_nsec / 1e9;
}

AgentFileWatch& fileWatch(NimbarModel& model) { return *runtime(model).watch; }

// The transcript's modification time: remembered while its watch reports
// nothing, else read from the disk (and the watch added again).
std::optional<double> transcriptTime(NimbarModel& model, const std::string& path, const std::set<std::string>& changed) {
  auto& run = runtime(model);
  AgentFileWatch& watch = fileWatch(model);
  const auto known = run.fileTimes.find(path);
  // All three must hold. Without a live watch, silence says nothing about the file, so its time is
  // read from the disk on every pass.
  if (known != run.fileTimes.end() && !changed.count(path) && watch.watching(path)) return known->second;
  const auto time = modificationTime(path);
  if (!time) {
    // A file that cannot be examined loses its remembered time, so it is looked up afresh if it
    // returns.
    run.fileTimes.erase(path);
    return std::nullopt;
  }
  run.fileTimes[path] = *time;
  if (!watch.watching(path)) watch.add(path);
  return time;
}

void readTranscript(NimbarModel& model, const std::string& id, const std::string& path) {
  readOffMain<AgentTranscriptTail>(
      model, [path] { return agentTranscriptTail(path); },
      [id](NimbarModel& m, AgentTranscriptTail tail) { applyTranscriptTail(m, tail, id); });
}

}  // namespace

// One tick of the watch: mirrors and overdue waits first, then a read for each local, live session
// whose transcript or own update time has moved. The results arrive later through
// applyTranscriptTail.
void watchAgentTranscripts(NimbarModel& model) {
  if (!*model.agentHooksInstalled || model.preview) return;
  const auto& seam = seams(model);
  if (seam.ensureListening) seam.ensureListening();
  syncAgentMirrors(model);
  expireAgentBackgroundWaits(model, services::now(model));
  auto& stamps = model.agentServices.transcriptStamps;
  // Stamps of removed sessions go, so an id that comes back has its transcript read again.
  std::erase_if(stamps, [&](const auto& entry) { return !model.agents().count(entry.first); });
  // Fetched once for the whole pass, so two sessions on the same transcript both see its change.
  const auto changed = fileWatch(model).takeChanged();
  std::vector<std::pair<std::string, std::string>> reads;
  for (const auto& [id, session] : model.agents()) {
    if (session.host || session.status == AgentStatus::ended || !session.transcript) continue;
    const auto time = transcriptTime(model, *session.transcript, changed);
    if (!time) continue;
    // Joins the file's time and the session's, as in "1700000000.5|1700000001". An event that only
    // moves `updated` therefore also causes a read, since the same tail can mean something else
    // for the changed session.
    const std::string stamp = shortest(*time) + "|" + shortest(session.updated);
    if (stamps[id] == stamp) continue;
    // Saved when the read is queued, not when it returns, so the next tick does not queue the same
    // read again.
    stamps[id] = stamp;
    reads.emplace_back(id, *session.transcript);
  }
  // Started after the loop because applying a tail can change the session table, which must not
  // happen while it is iterated, even if a queue slot runs its work at once.
  for (const auto& [id, path] : reads) readTranscript(model, id, path);
}

// Applies a tail in a fixed order: activity time, missed Codex events, question, answered
// requests, then the reply. Each step may change the stored session, so later steps look it up
// again.
void applyTranscriptTail(NimbarModel& model, const AgentTranscriptTail& tail, const std::string& id) {
  auto session = stored(model, id);
  if (!session) return;
  if (!session->active && tail.at) {
    // Filled in only while unset and never later than the last update: with `updated` at 100, a
    // tail at 105 gives 100 and one at 90 gives 90.
    session->active = std::min(session->updated, *tail.at);
    model.setAgent(*session);
    if (agentsTabOpen(model)) services::sizeChanged(model);
  }
  for (const auto& envelope : codexCatchUpEvents(tail, *session)) model.receiveAgentEvent(envelope);
  applyCodexQuestion(model, tail, id);
  std::vector<AgentPendingRequest> requests;
  for (const auto& request : *model.agentRequests)
    if (request && request->sessionId == id) requests.push_back(*request);
  model.releaseAnsweredAgentRequests(agentRequestsAnswered(requests, tail.toolCalls), id);
  // Saving the earlier copy here would undo what the events and releases above changed, and the
  // session may be gone altogether.
  session = stored(model, id);
  if (!session) return;
  const auto reply = agentTranscriptReply(tail, *session);
  if (!reply || reply == session->reply) return;
  session->reply = reply;
  model.setAgent(*session);
  if (agentsTabOpen(model)) services::sizeChanged(model);
}

// Brings the session in line with the question at the end of a Codex transcript: announces a new
// one, refreshes a known one and clears one that is no longer there.
void applyCodexQuestion(NimbarModel& model, const AgentTranscriptTail& tail, const std::string& id) {
  auto session = stored(model, id);
  if (!session || session->source != "codex") return;
  auto& asked = model.agentServices.codexQuestions;
  if (tail.question) {
    if (session->status == AgentStatus::ended) return;
    const auto& question = *tail.question;
    const auto known = asked.find(id);
    // A question already announced, or a session already in the question state, is updated in
    // place without another Notification event.
    if ((known != asked.end() && known->second == question.id) || session->status == AgentStatus::question) {
      session->codexQuestion = question;
      model.setAgent(*session);
      session->status = AgentStatus::question;
      model.setAgent(*session);
    } else {
      // Recorded before the event goes out, so a later tail with the same question takes the
      // branch above and does not announce it twice.
      asked[id] = question.id;
      nlohmann::json payload = {{"hook_event_name", "Notification"},
                                {"session_id", id},
                                {"notification_type", "elicitation_dialog"},
                                {"message", question.text}};
      if (!session->cwd.empty()) payload["cwd"] = session->cwd;
      model.receiveAgentEvent({{"v", 2}, {"source", "codex"}, {"mode", "send"}, {"payload", payload}});
      // Handling the event may have changed or removed the session, so the question is added to a
      // fresh copy.
      if (auto after = stored(model, id)) {
        after->codexQuestion = question;
        model.setAgent(*after);
      }
    }
    if (agentsTabOpen(model)) services::sizeChanged(model);
    return;
  }
  if (!session->codexQuestion) return;
  const bool asking = session->status == AgentStatus::question;
  session->codexQuestion.reset();
  model.setAgent(*session);
  if (asking) {
    // Only a tail that says work has stopped gives ready; otherwise the session is taken to have
    // gone on working after the answer.
    session->status = tail.working == false ? AgentStatus::ready : AgentStatus::working;
    model.setAgent(*session);
  }
  if (agentsTabOpen(model)) services::sizeChanged(model);
}

}  // namespace nimbar
