/*
 * Mirrors into the model what other agent applications keep on disk: unread marks and permission
 * answers from the Claude desktop app, and session activity from Craft Agent. A pass chooses its
 * work on the main thread, reads files on the title queue from copied state, and applies the
 * result back on the main thread. A busy flag for each pass stops a second read from starting
 * before the first returns. The state between ticks is shared with the running closures, so it
 * outlives the model if a read is still out. syncAgentMirrors starts the passes from the
 * transcript watch.
 */
#include "model/model_sources.h"

#include "agents/list/agent_session_places.h"
#include "agents/sources/claude_desktop.h"
#include "agents/sources/craft_sessions.h"
#include "agents/sources/leveldb_reader.h"
#include "core/files.h"
#include "model/model_services_support.h"

#include <nlohmann/json.hpp>

#include <QPointer>

#include <sys/stat.h>

namespace nimbar {

// What the passes keep between ticks (main thread only).
struct AgentMirrorState {
  std::map<std::string, std::string> claudeSessions;  // desktop id -> Claude Code id
  // Identifies the storage contents that claudeUnread came from. The two must be replaced
  // together, or a matching stamp would bring back the wrong marks.
  std::string claudeUnreadStamp;
  // No value means the marks could not be had, which is not the same as an empty set: readUnread
  // then looks for the focused session instead.
  std::optional<std::set<std::string>> claudeUnread;
  bool claudeUnreadBusy = false;
  bool claudePermissionsBusy = false;
  std::map<std::string, double> craftStamps;  // session file -> modification time
  // The last prompt and reply ids handled for each session, from which craftSessionEvents works
  // out what is new.
  std::map<std::string, CraftSeen> craftSeen;
  bool craftBusy = false;
};

namespace {

using services::homeFolder;
using services::now;
using services::readOffMain;

bool inClaudeDesktop(const NimbarModel& model, const std::string& id) {
  const auto it = model.agents().find(id);
  return it != model.agents().end() && it->second.bundle == claudeDesktopBundle;
}

// Turns the map round to look up by Claude Code id. Keys are visited in order and emplace keeps an
// existing entry, so d1 and d2 both pointing to c1 give c1 to d1.
std::map<std::string, std::string> localsOf(const std::map<std::string, std::string>& sessions) {
  std::map<std::string, std::string> locals;
  for (const auto& [local, id] : sessions) locals.emplace(id, local);  // the first met counts
  return locals;
}

// ---- Claude desktop unread marks ----

struct UnreadRead {
  std::string stamp;
  std::optional<std::set<std::string>> unread;
  std::map<std::string, std::string> sessions;
  std::optional<std::string> focused;
};

// Runs on the title queue and works only on the copies it is given, never on the live state.
UnreadRead readUnread(const std::filesystem::path& home, const AgentMirrorState& copy, const std::set<std::string>& wanted) {
  UnreadRead read;
  const auto folder = claudeDesktopLocalStorage(home);
  read.stamp = levelDBStamp(folder);  // taken first: a write during the pass is read next time
  read.unread = read.stamp == copy.claudeUnreadStamp ? copy.claudeUnread : claudeDesktopUnreadIds(folder);
  // The session records are read again only if a wanted id is not in the known map. With d1 to c1
  // known, wanting c1 reuses the map, while wanting c1 and c2 reads the records.
  bool mapped = true;
  for (const auto& id : wanted) {
    bool found = false;
    for (const auto& [local, cc] : copy.claudeSessions) found |= cc == id;
    mapped &= found;
  }
  read.sessions = mapped ? copy.claudeSessions : claudeDesktopSessionIds(copy.claudeSessions,
                                                                       claudeDesktopSessionRecords(home));
  // The log is consulted only when the unread marks are not available, to learn which session has
  // the focus.
  if (!read.unread && claudeDesktopFocusedHook()) read.focused = claudeDesktopFocusedHook()(claudeDesktopLog(home));
  return read;
}

// Clears unread marks here for sessions already seen in the Claude desktop app. Without an unread
// session from that app nothing is read from the disk.
void syncClaudeDesktopUnread(NimbarModel& model, const std::shared_ptr<AgentMirrorState>& state) {
  std::set<std::string> candidates;
  for (const auto& id : model.agentUnread.get()) if (inClaudeDesktop(model, id)) candidates.insert(id);
  if (model.preview || candidates.empty() || state->claudeUnreadBusy) return;
  state->claudeUnreadBusy = true;
  const std::filesystem::path home = homeFolder(model);
  QPointer<NimbarModel> weak(&model);
  // A full copy of the state goes along because the permissions pass may write claudeSessions on
  // the main thread during the read.
  services::onTitleQueue(model, [weak, state, home, copy = *state, candidates, toMain = services::mainQueue(model)] {
    auto read = std::make_shared<UnreadRead>(readUnread(home, copy, candidates));
    toMain([weak, state, read] {
      // Cleared before the model is tested, so no path through this closure leaves the pass marked
      // busy.
      state->claudeUnreadBusy = false;
      state->claudeUnreadStamp = read->stamp;
      state->claudeUnread = read->unread;
      state->claudeSessions = read->sessions;
      if (!weak) return;
      NimbarModel& m = *weak;
      std::map<std::string, double> since;  // marks are kept in ms
      // Brings the marks to the seconds that now() uses: 90,000 ms becomes 90.
      for (const auto& [id, ms] : m.agentServices.unreadSince) since[id] = ms / 1000;
      // Judged on the marks as they are now, not on the candidates gathered before the read, so
      // changes made meanwhile count.
      const auto seen = agentUnreadSeenInClaude(m.agentUnread.get(), since, localsOf(read->sessions), read->unread,
                                                read->focused, now(m));
      if (seen.empty()) return;
      std::set<std::string> unread = m.agentUnread.get();
      for (const auto& id : seen) {
        unread.erase(id);
        m.agentServices.unreadSince.erase(id);
      }
      m.agentUnread.set(std::move(unread));
    });
  });
}

// ---- Claude desktop permission answers ----

struct PermissionRead {
  std::vector<ClaudeDesktopPermission> permissions;
  std::map<std::string, std::string> sessions;
};

// Applies the answers given in the desktop app to sessions that waited when the read began. Each
// one is checked again, since it may have been removed or answered here in the meantime.
void applyAnswers(NimbarModel& model, const std::vector<std::string>& waiting, const PermissionRead& read) {
  for (const auto& id : waiting) {
    const auto it = model.agents().find(id);
    const auto since = model.agentServices.waitingSince.find(id);
    if (it == model.agents().end() || !agentNeedsYou(it->second.status) ||
        since == model.agentServices.waitingSince.end())
      continue;
    // More than one desktop id can stand for the same session, so all of them are collected,
    // unlike in localsOf, which keeps one.
    std::set<std::string> locals;
    for (const auto& [local, cc] : read.sessions) if (cc == id) locals.insert(local);
    const auto answer = claudeDesktopPermissionAnswer(read.permissions, locals, since->second);
    if (!answer) continue;
    // The table is edited as a copy and set whole. `it` points into the table being replaced, so
    // it must not be used after setAgents.
    AgentSessionTable table = model.agents();
    // A true answer lets the tool run, so the session shows a running tool; a false one sends it
    // back to working.
    table[id].status = *answer ? AgentStatus::runningTool : AgentStatus::working;
    model.setAgents(std::move(table));
    std::vector<std::string> requests;
    for (const auto& request : model.agentRequests.get())
      if (request->sessionId == id) requests.push_back(request->id);
    // The request was settled in the other app, so the ones still pending here for this session
    // are released as well.
    model.releaseAnsweredAgentRequests(requests, id);
    if (services::agentsTabOpen(model)) services::sizeChanged(model);
  }
}

// Reads the desktop app's log only while one of its sessions needs the user and no earlier read is
// still out.
void syncClaudeDesktopPermissions(NimbarModel& model, const std::shared_ptr<AgentMirrorState>& state) {
  std::vector<std::string> waiting;
  for (const auto& [id, session] : model.agents())
    if (session.bundle == claudeDesktopBundle && agentNeedsYou(session.status)) waiting.push_back(id);
  if (model.preview || waiting.empty() || state->claudePermissionsBusy) return;
  state->claudePermissionsBusy = true;
  const std::filesystem::path home = homeFolder(model);
  QPointer<NimbarModel> weak(&model);
  services::onTitleQueue(model, [weak, state, home, known = state->claudeSessions, waiting,
                                 toMain = services::mainQueue(model)] {
    auto read = std::make_shared<PermissionRead>();
    read->permissions = claudeDesktopPermissions(claudeDesktopLogTail(claudeDesktopLog(home)));
    read->sessions = claudeDesktopSessionIds(known, claudeDesktopSessionRecords(home));
    toMain([weak, state, read, waiting] {
      state->claudePermissionsBusy = false;
      // Shared with the unread pass, which can skip the session records when this map already
      // covers its ids.
      state->claudeSessions = read->sessions;
      if (weak) applyAnswers(*weak, waiting, *read);
    });
  });
}

// ---- Craft Agent ----

struct CraftChange {
  std::string path;
  double modified = 0;
  CraftSessionState state;
};

// Returns the sessions whose files changed since the stamps were taken. Files that cannot be
// examined, read or parsed are left out.
std::vector<CraftChange> readCraft(const std::filesystem::path& home, const std::map<std::string, double>& stamps,
                                   double at) {
  std::vector<CraftChange> changes;
  for (const auto& file : craftSessionFiles(home, 21'600, at)) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) continue;
    const double modified = static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9;
    // Exact comparison is right here because both values come from the same calculation. A time
    // that moved backwards, as after restoring a file, also counts as a change.
    if (auto it = stamps.find(file.string()); it != stamps.end() && it->second == modified) continue;
    const auto text = readStoredFile(file);
    auto parsed = text.state == StoredFile::State::read ? craftSessionState(text.text, home) : std::nullopt;
    // Only a parsed file becomes a change and gets its stamp recorded, so one caught half written
    // is tried again on the next pass.
    if (parsed) changes.push_back({file.string(), modified, std::move(*parsed)});
  }
  return changes;
}

// Has no list of sessions to wait for, since the files themselves can bring in new ones; only
// preview or an unfinished read holds it back.
void syncCraftSessions(NimbarModel& model, const std::shared_ptr<AgentMirrorState>& state) {
  if (model.preview || state->craftBusy) return;
  state->craftBusy = true;
  const std::filesystem::path home = homeFolder(model);
  // Taken on the main thread, because the closure must not touch the model on the title queue.
  const double at = now(model);
  QPointer<NimbarModel> weak(&model);
  services::onTitleQueue(model, [weak, state, home, stamps = state->craftStamps, at,
                                 toMain = services::mainQueue(model)] {
    auto changes = std::make_shared<std::vector<CraftChange>>(readCraft(home, stamps, at));
    toMain([weak, state, changes] {
      state->craftBusy = false;
      for (const auto& change : *changes) {
        state->craftStamps[change.path] = change.modified;
        const auto seen = state->craftSeen.find(change.state.id);
        // A session met for the first time has no earlier ids, and craftSessionEvents is told so
        // with an empty optional.
        const auto events = craftSessionEvents(
            change.state, seen == state->craftSeen.end() ? std::nullopt : std::optional(seen->second),
            weak ? now(*weak) : change.state.updated);
        for (const auto& event : events)
          if (weak) weak->receiveAgentEvent(event);
        // Updated after the events are delivered, so the next change to the file is compared with
        // what was handled here.
        state->craftSeen[change.state.id] = {change.state.promptId, change.state.replyId};
      }
    });
  });
}

}  // namespace

// Called on every tick of the watch; a pass with nothing to do or a read still out returns without
// queueing work.
void syncAgentMirrors(NimbarModel& model) {
  // Only a model given an agent home reads the other applications' files.
  if (!services::seams(model).home) return;
  auto& state = services::runtime(model).mirrors;
  if (!state) state = std::make_shared<AgentMirrorState>();
  syncClaudeDesktopUnread(model, state);
  syncClaudeDesktopPermissions(model, state);
  syncCraftSessions(model, state);
}

void connectSourceServices(NimbarModel& model) {
  AgentServiceSeams& seams = model.agentIntake.services;
  const std::filesystem::path home = homeFolder(model);
  // The home folder is fixed when this is connected, so the home slot must be set before; a later
  // change to it does not reach this closure. The model itself is not captured.
  seams.claudeDesktopLiveSessions = [home] { return claudeDesktopLiveSessions(claudeDesktopSessionRecords(home)); };
}

}  // namespace nimbar
