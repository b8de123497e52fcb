/*
 * Answers JSON requests about one agent session by finding the session and dispatching on the
 * command. A request first passes through onMainPart, which copies the live session and carries
 * out an unbind on the main thread; the rest can run on any thread, working on that copy.
 * resolve() prefers the live session and otherwise rebuilds one from disk. The answer functions
 * then act through agentSessionSeams(), where a function that is not set counts as a failure or a
 * missing value. Routes and parsed transcripts are kept in agentBridgeCaches() between requests,
 * and a failed send or an attempted unarchive drops the route.
 */
#include "companion/sessions/agent_session_bridge.h"

#include "agents/list/agent_session_places.h"
#include "companion/sessions/archived_sessions.h"
#include "companion/sessions/bridge_caches.h"
#include "companion/sessions/transcript_image.h"
#include "core/files.h"
#include "core/json/json_read.h"
#include "core/language.h"
#include "core/main_queue.h"

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <latch>
#include <memory>

namespace nimbar {

using nlohmann::json;
using bridgeseam::AgentInputRoute;
using bridgeseam::AgentTranscriptItem;
using Kind = AgentInputRoute::Kind;

namespace {

constexpr int kItemLimit = 120;

std::function<std::optional<AgentSession>(const std::string&)>& snapshotHook() {
  static std::function<std::optional<AgentSession>(const std::string&)> hook;
  return hook;
}

std::function<void(const std::string&)>& unbindHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

// For a caller on a thread of its own (a host calling the C entry): runs
// `work` on the main thread and waits until it ran, or was dropped because
// the application is going.
void waitOnMain(std::function<void()> work) {
  // Counts down when the last copy of the queued closure is destroyed, which happens both after it
  // ran and when it is dropped unrun. Counting down inside the work would leave the caller waiting
  // for ever in the second case.
  struct CountDown {
    std::shared_ptr<std::latch> done;
    ~CountDown() { done->count_down(); }
  };
  // Shared ownership keeps the latch alive while count_down() is still finishing, even if the
  // waiter has already woken and returned.
  auto done = std::make_shared<std::latch>(1);
  onMain([work = std::move(work), countDown = std::make_shared<CountDown>(done)] { work(); });
  done->wait();
}

json failure(const std::string& text) { return {{"error", text}}; }

std::string roleName(AgentTranscriptItem::Role role) {
  switch (role) {
    case AgentTranscriptItem::Role::user: return "user";
    case AgentTranscriptItem::Role::assistant: return "assistant";
    case AgentTranscriptItem::Role::tool: return "tool";
    case AgentTranscriptItem::Role::nextStep: return "nextStep";
    case AgentTranscriptItem::Role::plan: break;
  }
  return "plan";
}

std::string stepStatus(bridgeseam::AgentPlanStep::Status status) {
  switch (status) {
    case bridgeseam::AgentPlanStep::Status::pending: return "pending";
    case bridgeseam::AgentPlanStep::Status::inProgress: return "in_progress";
    case bridgeseam::AgentPlanStep::Status::completed: break;
  }
  return "completed";
}

// The text trimmed; with images, a blank line (when there is text) and the
// image paths one a line.
std::string messageWithImages(const std::string& text, const std::vector<std::string>& images) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  // For "  hi " begin is 2 and the last kept index is 3, so two characters are copied. Images /a
  // and /b then give hi, an empty line, and /a and /b on lines of their own.
  std::string message = begin == std::string::npos ? "" : text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
  if (images.empty()) return message;
  if (!message.empty()) message += "\n\n";
  for (size_t i = 0; i < images.size(); ++i) message += (i ? "\n" : "") + images[i];
  return message;
}

// One resolved request: the session and what is known about it.
struct Target {
  std::string id;
  AgentSession session;
  bool archived = false;  // rebuilt from disk
  std::optional<bridgeseam::ClaudeDesktopRecord> record;
  bool archivedInClaude() const { return record && record->archived; }
};

// Reuses a session's route while it is under 10 seconds old, with one exception: an unavailable
// route of a live session is looked up again each time, so the session is usable as soon as a way
// to reach it appears. For an archived session that answer is kept too. The age counts from before
// the lookup, since now is read first.
AgentInputRoute routeOf(const Target& t) {
  const double now = agentBridgeNow();
  auto cached = agentBridgeCaches().with([&](AgentBridgeCaches& c) -> std::optional<AgentInputRoute> {
    auto it = c.routes.find(t.id);
    if (it == c.routes.end() || now - it->second.at >= 10) return std::nullopt;
    if (it->second.route.kind == Kind::unavailable && !t.archived) return std::nullopt;
    return it->second.route;
  });
  if (cached) return *cached;
  AgentInputRoute route;
  if (t.archived) route = agentOffNimbarRoute(t.session, t.record);
  else if (auto& find = agentSessionSeams().agentInputRoute) route = find(t.session);
  agentBridgeCaches().with([&](AgentBridgeCaches& c) { c.routes[t.id] = {route, now}; });
  return route;
}

void forgetRoute(const std::string& id) {
  agentBridgeCaches().with([&](AgentBridgeCaches& c) { c.routes.erase(id); });
}

std::string stampOf(const AgentSession& s) {
  auto& stamp = agentSessionSeams().agentTranscriptStamp;
  return stamp ? stamp(s.transcript) : std::string();
}

// Needs a transcript, because it is dereferenced unchecked; both callers return early when there
// is none.
std::vector<AgentTranscriptItem> parseItems(const AgentSession& s) {
  auto& items = agentSessionSeams().agentTranscriptItems;
  return items ? items(*s.transcript, kItemLimit, agentInClaudeDesktop(s)) : std::vector<AgentTranscriptItem>{};
}

// Returns a copy, and only when it was parsed at the same stamp; a changed transcript therefore
// counts as a miss, and readAnswer overwrites the old entry.
std::optional<std::vector<AgentTranscriptItem>> cachedItems(const std::string& id, const std::string& stamp) {
  return agentBridgeCaches().with([&](AgentBridgeCaches& c) -> std::optional<std::vector<AgentTranscriptItem>> {
    auto it = c.transcripts.find(id);
    if (it == c.transcripts.end() || it->second.stamp != stamp) return std::nullopt;
    return it->second.items;
  });
}

json readAnswer(const Target& t, const json& request) {
  const AgentSession& s = t.session;
  json answer = {{"status", std::string(agentStatusName(s.status))},
                 {"source", agentSourceName(s.source)},
                 {"client", s.source}};
  if (s.title) answer["title"] = *s.title;
  if (auto& thinking = agentSessionSeams().agentThinkingLine) {
    if (auto line = thinking(s, false)) {
      json value = {{"text", line->text}, {"detail", line->detail}};
      // Seconds become milliseconds, so 1.5 is sent as 1500.
      if (line->since) value["since"] = *line->since * 1000.0;
      answer["thinking"] = value;
    }
  }
  json route = agentBridgeRouteValue(routeOf(t));
  // An archived record still yields an available desktop route, so the override has to come after
  // agentBridgeRouteValue; sendAnswer refuses such a session by the same test.
  if (t.archivedInClaude()) {
    route["archived"] = true;
    route["available"] = false;
    route["canStop"] = false;
    route["hint"] = L("这个会话在 Claude 里已归档", "This session is archived in Claude");
  }
  answer["route"] = route;
  // No transcript is parsed for a session that has none or has a host set. The empty stamp cannot
  // count as unchanged later, so once there is a transcript to read, its items are sent in full.
  if (!s.transcript || s.host) {
    answer["items"] = json::array();
    answer["stamp"] = "";
    return answer;
  }
  const std::string stamp = stampOf(s);
  answer["stamp"] = stamp;
  // The caller sends back the stamp of an earlier answer. If it still matches, the items are left
  // out, but the status, title, thinking line and route set above still go out.
  if (auto asked = jsonMemberText(request, "stamp"); asked && !stamp.empty() && *asked == stamp) {
    answer["unchanged"] = true;
    return answer;
  }
  auto items = cachedItems(t.id, stamp);
  if (!items) {
    items = parseItems(s);
    agentBridgeCaches().with([&](AgentBridgeCaches& c) { c.transcripts[t.id] = {stamp, *items}; });
  }
  json list = json::array();
  for (const auto& item : *items) list.push_back(agentBridgeItemValue(item));
  answer["items"] = list;
  return answer;
}

json imageAnswer(const Target& t, const json& request) {
  const AgentSession& s = t.session;
  auto reference = jsonMemberText(request, "text");
  if (s.host || !s.transcript || !reference || reference->size() > 8192) return json::object();
  const std::string stamp = stampOf(s);
  auto items = cachedItems(t.id, stamp);
  if (!items) items = parseItems(s);
  auto image = agentTranscriptImage(*reference, *items, s.cwd);
  return image ? json{{"image", *image}} : json::object();
}

json sendAnswer(const Target& t, const json& request) {
  std::vector<std::string> images;
  if (const json* list = jsonMember(request, "images"); list && list->is_array()) {
    for (const auto& v : *list) {
      if (!v.is_string()) {
        // One entry that is not a string drops the whole image list, and the message goes on with
        // its text alone.
        images.clear();
        break;
      }
      images.push_back(v.get<std::string>());
    }
  }
  const std::string message = messageWithImages(jsonMemberText(request, "text").value_or(""), images);
  if (message.empty()) return failure(L("没有要发的内容", "Nothing to send"));
  const AgentInputRoute route = routeOf(t);
  // The route of an archived session can still be the desktop one, so this test must come before
  // anything is sent.
  if (t.archivedInClaude())
    return failure(L("这个会话在 Claude 里已归档，先取出来再发", "This session is archived in Claude; take it out first"));
  auto& seams = agentSessionSeams();
  if (route.kind == Kind::unavailable) return failure(route.reason);
  if (route.kind == Kind::desktop) {
    const auto sent = seams.agentSendToDesktop ? seams.agentSendToDesktop(route.app, message, route.target, false)
                                               : bridgeseam::AgentDesktopSend::failed;
    std::optional<std::string> note;
    // agentDesktopSendNote decides whether a result other than sent is a failure: no note counts
    // as success, and a note becomes the error text. If the function is not set, the error text is
    // empty.
    if (sent != bridgeseam::AgentDesktopSend::sent)
      note = seams.agentDesktopSendNote ? seams.agentDesktopSendNote(sent, route.app) : std::optional<std::string>("");
    if (!note) return {{"ok", true}};
    forgetRoute(t.id);
    return failure(*note);
  }
  if (seams.agentSendText && seams.agentSendText(message, route)) return {{"ok", true}};
  forgetRoute(t.id);
  const std::string why = seams.agentSendFailureText ? seams.agentSendFailureText(route) : std::string();
  return failure(why.empty() ? L("没能送到终端", "Couldn't reach the terminal") : why);
}

json stopAnswer(const Target& t) {
  const AgentInputRoute route = routeOf(t);
  if (route.kind == Kind::terminal || route.kind == Kind::unavailable)
    return failure(L("这个会话不能从这里停下", "This session can't be stopped from here"));
  auto& interrupt = agentSessionSeams().agentSendInterrupt;
  if (interrupt && interrupt(route)) return {{"ok", true}};
  return failure(L("没能停下它，请到那边按 Esc 或停止", "Couldn't stop it; press Esc or Stop over there"));
}

json unarchiveAnswer(const Target& t) {
  if (!t.archivedInClaude()) return {{"ok", true}};
  auto& unarchive = agentSessionSeams().agentUnarchiveClaudeSession;
  const bool out = unarchive && unarchive(t.id);
  // The app's record changed (or may have): the next request reads it and
  // works the route out afresh instead of trusting the archived ones.
  agentBridgeForget(t.id);
  if (out) return {{"ok", true}};
  return failure(L("没能在 Claude 里取出这个会话，请到那边处理", "Couldn't take this session out of the archive in Claude; handle it there"));
}

// Main thread: the live session the request names, if any.
std::optional<AgentSession> liveSession(const json& request) {
  auto id = jsonMemberText(request, "session");
  if (!id || id->empty() || !snapshotHook()) return std::nullopt;
  return snapshotHook()(*id);
}

// Main thread: "unbind" releases a live session from the task the request
// names when it is bound to that task. It changes the model, so it runs here,
// before the answer leaves.
void unbindOnMain(const std::optional<AgentSession>& live, const json& request) {
  if (!live || jsonMemberText(request, "command") != "unbind") return;
  const auto task = jsonMemberText(request, "text");
  // The task must match, so a request made for an earlier binding leaves alone a session that has
  // since moved to another task.
  if (task && !task->empty() && live->taskId == *task && unbindHook()) unbindHook()(live->id);
}

// Main thread: what a request needs of the model, the live session, after
// any change the request makes to it.
std::optional<AgentSession> onMainPart(const json& request) {
  auto live = liveSession(request);
  unbindOnMain(live, request);
  return live;
}

std::optional<Target> resolve(const std::string& id, const std::optional<AgentSession>& live) {
  Target t{id, {}, false, std::nullopt};
  if (live) {
    t.session = *live;
    return t;
  }
  // Only a session rebuilt from disk gets a desktop record, so archivedInClaude() is false for
  // every live one.
  const std::filesystem::path home = userHome();
  auto archived = agentArchivedSession(id, home);
  if (!archived) return std::nullopt;
  t.archived = true;
  t.session = *archived;
  t.record = agentBridgeDesktopRecord(id, home);
  // With a desktop record the session is reached through that app, so the ended status set by
  // agentArchivedSession is replaced by ready.
  if (t.record) {
    t.session.bundle = claudeDesktopBundle;
    t.session.status = AgentStatus::ready;
  }
  return t;
}

}  // namespace

void setAgentSessionSnapshot(std::function<std::optional<AgentSession>(const std::string&)> snapshot) {
  snapshotHook() = std::move(snapshot);
}

void setAgentSessionUnbind(std::function<void(const std::string&)> unbind) { unbindHook() = std::move(unbind); }

json agentBridgeRouteValue(const AgentInputRoute& route) {
  switch (route.kind) {
    case Kind::terminal: return {{"available", true}, {"canStop", false}};
    case Kind::unavailable: return {{"available", false}, {"canStop", false}, {"hint", route.reason}};
    default: return {{"available", true}, {"canStop", true}};
  }
}

json agentBridgeItemValue(const AgentTranscriptItem& item) {
  json value = {{"id", item.id}, {"role", roleName(item.role)}, {"text", item.text}};
  if (!item.tool.empty()) value["tool"] = item.tool;
  if (!item.ask.empty()) value["ask"] = item.ask;
  if (!item.actions.empty()) value["actions"] = item.actions;
  if (!item.steps.empty()) {
    json steps = json::array();
    for (const auto& s : item.steps) steps.push_back({{"text", s.text}, {"status", stepStatus(s.status)}});
    value["steps"] = steps;
  }
  return value;
}

// A desktop record wins over the Codex check, which runs only for the source codex. If neither
// applies, the route keeps its default kind and carries just a reason. The codexDesktop argument,
// when set, replaces the seam.
AgentInputRoute agentOffNimbarRoute(const AgentSession& session,
                                    const std::optional<bridgeseam::ClaudeDesktopRecord>& desktop,
                                    const std::function<bool(const std::string&)>& codexDesktop) {
  AgentInputRoute route;
  if (desktop) {
    route.kind = Kind::desktop;
    route.app = bridgeseam::AgentDesktopApp::claude;
    route.target = session.id;
    return route;
  }
  const auto& knows = codexDesktop ? codexDesktop : agentSessionSeams().codexDesktopThread;
  if (session.source == "codex" && knows && knows(session.id)) {
    route.kind = Kind::desktop;
    route.app = bridgeseam::AgentDesktopApp::codex;
    route.target = session.id;
    return route;
  }
  route.reason = L("会话已结束，这里只能查看", "This session has ended; read only here");
  return route;
}

namespace {

json agentSessionAnswer(const json& request, const std::optional<AgentSession>& live) {
  auto id = jsonMemberText(request, "session");
  if (!id || id->empty()) return failure("missing session");
  auto target = resolve(*id, live);
  // Comes before the command is looked at, so a session that cannot be found answers missing
  // whatever the command.
  if (!target) return {{"missing", true}};
  auto command = jsonMemberText(request, "command");
  if (!command) return failure("unknown command");
  if (*command == "read") return readAnswer(*target, request);
  if (*command == "image") return imageAnswer(*target, request);
  if (*command == "send") return sendAnswer(*target, request);
  if (*command == "stop") return stopAnswer(*target);
  if (*command == "unarchive") return unarchiveAnswer(*target);
  if (*command == "unbind") return {{"ok", true}};  // carried out on the main thread
  return failure("unknown command");
}

}  // namespace

std::function<json()> agentSessionCall(const json& request) {
  // The capture is evaluated when the closure is made, not when it runs: the unbind is done before
  // this returns, even if the work is never called. The closure holds copies and does not depend
  // on the caller's request.
  return [request, live = onMainPart(request)] { return agentSessionAnswer(request, live); };
}

json agentSessionBridge(const json& request) {
  // Waiting on the main thread for the main thread would never end, and without an application
  // there is no event loop to wait for; both cases run everything in place.
  if (isMainThread() || !QCoreApplication::instance()) return agentSessionCall(request)();
  std::optional<AgentSession> live;
  // live can be captured by reference because waitOnMain returns only once the closure has run or
  // is gone. If it was dropped, live stays empty and the session is looked for on disk.
  waitOnMain([&live, request] { live = onMainPart(request); });
  return agentSessionAnswer(request, live);
}

char* nimbarAgentSession(const char* text) {
  auto parsed = text ? parseJson(text) : std::nullopt;
  // Null, broken or non-object text becomes an empty request, which is answered with the missing
  // session error.
  const json request = parsed && parsed->is_object() ? *parsed : json::object();
  std::string answer;
  try {
    // dump() throws on text that is not valid UTF-8, and the caller then gets null.
    answer = agentSessionBridge(request).dump();
  } catch (const json::exception&) {
    return nullptr;
  }
  return ::strdup(answer.c_str());
}

}  // namespace nimbar
