/*
 * Watches a terminal for the permission prompt of Gemini or Cursor, offers it as a card and types
 * the card's answer back as a key. AgentPromptWatcher::watch books the least loaded queue and
 * starts startWatch there, which finds the route; lookForPrompt then polls the screen until the
 * prompt shows or time runs out. offerCard crosses to the main thread to offer the card, and
 * followCard reads on until card or prompt is gone. A watch finishes through `ended` on the main
 * thread, which frees its session and its place on the queue.
 */
#include "agents/terminal/terminal_prompt.h"

#include "core/background.h"
#include "core/json/json_read.h"
#include "core/log.h"
#include "core/main_queue.h"
#include "core/recent_keys.h"
#include "core/serial_queue.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace nimbar {

namespace {

const std::vector<std::string>& cursorPromptTitles() {
  static const std::vector<std::string> titles{
      "Run this command?",   "Run this command outside the sandbox?", "Run this MCP tool?",
      "Delete this file?",   "Write to this file?",                   "Read this file?",
      "Allow this web search?", "Allow this web fetch?"};
  return titles;
}

// Walks back from the end until `count` line breaks are passed: for "a\nb\nc" and 2 the result is
// "b\nc". A trailing line break counts too, so "a\nb\n" gives just "b\n". A shorter screen comes
// back whole.
std::string lastLines(const std::string& screen, size_t count) {
  size_t at = screen.size();
  for (size_t seen = 0; at > 0; --at)
    if (screen[at - 1] == '\n' && ++seen == count) break;
  return screen.substr(at);
}

void logPrompt(const std::string& text) { logLine(logGeneral(), "terminal prompt: " + text); }

// Sessions whose "why not watched" line was written, at most this many.
constexpr std::size_t kUnwatchedSessionsLogged = 1024;

// Why a session's screen is not watched, once for the session and cause: a
// tool that asks on every tool call would write a line a call. The
// sessions remembered are those heard from last; one forgotten is logged
// again. Any thread.
void logUnwatched(const std::string& session, const std::string& cause, const std::string& text) {
  static std::mutex lock;
  static RecentKeys logged(kUnwatchedSessionsLogged);
  {
    std::lock_guard guard(lock);
    // The key joins cause and session, so one session can be logged once for each cause. The lock
    // is released before the line is written.
    if (!logged.touch(cause + '\n' + session)) return;
  }
  logPrompt(text);
}

}  // namespace

// Looks at the tail alone, so an old prompt further up does not count. Gemini needs both option
// texts; Cursor needs "(y)" together with a known title, as either could occur in ordinary output.
// Other sources never match.
bool agentTerminalPromptShown(const std::string& source, const std::string& screen) {
  const auto tail = lastLines(screen, 40);
  auto has = [&](const std::string& text) { return tail.find(text) != std::string::npos; };
  if (source == "gemini") return has("Allow once") && has("No, suggest changes");
  if (source == "cursor") {
    if (!has("(y)")) return false;
    for (const auto& title : cursorPromptTitles())
      if (has(title)) return true;
  }
  return false;
}

// Gemini's refusal has no text and sets the key's flag instead. Other sources get y or n.
AgentTerminalKey agentTerminalAnswerKey(const std::string& source, bool allow) {
  if (source == "gemini") return allow ? AgentTerminalKey{false, "1"} : AgentTerminalKey{true, ""};
  return {false, allow ? "y" : "n"};
}

// Cursor in Ghostty is turned down here, which makes startWatch end the watch.
bool agentTerminalApprovalRoute(const AgentInputRoute& route, const std::string& source) {
  using Kind = AgentInputRoute::Kind;
  if (route.kind == Kind::tmux || route.kind == Kind::iterm) return source == "gemini" || source == "cursor";
  if (route.kind == Kind::ghostty) return source == "gemini";
  return false;
}

// The first usable detail wins, in the order command, file, URL, tool; a value of the wrong type
// counts as absent. Details with both a command and a path thus give {"command": ...} alone, and
// of several URLs the first is kept.
nlohmann::json agentGeminiPermissionInput(const nlohmann::json& payload) {
  if (!payload.is_object() || !payload.contains("details") || !payload["details"].is_object())
    return nlohmann::json::object();
  const auto& d = payload["details"];
  auto text = [&](const char* key) -> std::string {
    return d.contains(key) && d[key].is_string() ? d[key].get<std::string>() : "";
  };
  if (auto command = text("command"); !command.empty()) return {{"command", command}};
  std::string path = d.contains("filePath") && d["filePath"].is_string() ? text("filePath") : text("fileName");
  if (!path.empty()) return {{"file_path", path}};
  if (d.contains("urls") && d["urls"].is_array() && !d["urls"].empty() && d["urls"][0].is_string())
    return {{"url", d["urls"][0]}};
  if (d.contains("toolName") && d["toolName"].is_string())
    return {{"tool", d["toolName"]}, {"server", d.contains("serverName") ? d["serverName"] : nlohmann::json("")}};
  return nlohmann::json::object();
}

// Accepts the decision nested under hookSpecificOutput or a bare object with `behavior`. Missing
// bytes, unparsable text and other behaviors give none, on which typeAnswer types nothing.
std::optional<bool> agentTerminalAnswerAllows(const std::optional<std::string>& bytes) {
  if (!bytes) return std::nullopt;
  auto json = parseJson(*bytes).value_or(nlohmann::json());
  if (!json.is_object()) return std::nullopt;
  const nlohmann::json* decision = &json;
  if (json.contains("hookSpecificOutput") && json["hookSpecificOutput"].is_object() &&
      json["hookSpecificOutput"].contains("decision") && json["hookSpecificOutput"]["decision"].is_object())
    decision = &json["hookSpecificOutput"]["decision"];
  if (!decision->contains("behavior") || !(*decision)["behavior"].is_string()) return std::nullopt;
  const auto behavior = (*decision)["behavior"].get<std::string>();
  if (behavior == "allow") return true;
  if (behavior == "deny") return false;
  return std::nullopt;
}

namespace {

// One watch: the steps below run on its queue, the checks of the card on
// the main thread; each hands the next over, so none waits for another.
struct PromptWatch {
  std::shared_ptr<AgentPromptLinks> links;
  AgentSession session;
  std::string source;
  nlohmann::json input;
  double wait = 0;
  std::shared_ptr<SerialQueue> queue;
  std::function<bool()> alive;   // any thread: the watcher is still there
  std::function<void()> ended;   // main thread: the watch is over
  AgentInputRoute route;         // set by the first step
  // Counted from after the route is found, so a slow lookup does not use up the wait. Ghostty
  // watches leave it unset.
  std::chrono::steady_clock::time_point deadline;  // for the prompt to show
  std::string request;           // the card, set on the main thread
};

using PromptWatchPtr = std::shared_ptr<PromptWatch>;
using PromptStep = void (*)(const PromptWatchPtr&);

// A queue of the process-wide set; nothing ever deletes it, so nothing
// ever waits for its thread.
std::shared_ptr<SerialQueue> promptQueue(int index) {
  auto& queue = background::queue("zarn.nimbar.agent-terminal-prompt." + std::to_string(index));
  return std::shared_ptr<SerialQueue>(&queue, [](SerialQueue*) {});
}

// An empty link falls back to the real terminal access; the other links with a built-in
// counterpart work the same way.
std::optional<std::string> readScreen(const AgentPromptLinks& links, const AgentInputRoute& route) {
  return links.read ? links.read(route) : agentReadScreen(route);
}

// The answer typed into the terminal, while the prompt still shows.
void typeAnswer(const AgentPromptLinks& links, const AgentInputRoute& route, const std::string& source,
                const std::optional<std::string>& bytes) {
  auto allow = agentTerminalAnswerAllows(bytes);
  if (!allow) return;
  // A readable screen without the prompt means it was answered already, and the key would land in
  // whatever runs now. An unreadable screen does not stop the answer.
  if (auto screen = readScreen(links, route); screen && !agentTerminalPromptShown(source, *screen)) return;
  const auto key = agentTerminalAnswerKey(source, *allow);
  links.type ? links.type(key, route) : agentSendKey(key, route);
}

// On the watch's queue.
void stepAfter(const PromptWatchPtr& w, double seconds, PromptStep step) {
  // The timer fires on the thread of the queue's context, so the queue is free for its other
  // watches during the delay. 0.25 seconds become 250 ms.
  const auto delay = std::chrono::milliseconds(std::llround(seconds * 1000));
  QTimer::singleShot(delay, w->queue->context(), [w, step] { step(w); });
}

// From the main thread. A queue that refuses work ends the watch.
void stepOnQueueAfter(const PromptWatchPtr& w, double seconds, PromptStep step) {
  if (!w->queue->async([w, seconds, step] { stepAfter(w, seconds, step); })) w->ended();
}

// The watcher's load and session map belong to the main thread, so the end is passed there.
void endFromQueue(const PromptWatchPtr& w) {
  onMain([w] { w->ended(); });
}

void followCard(const PromptWatchPtr& w);

void offerCard(const PromptWatchPtr& w) {
  // Copies what typing needs instead of holding the watch, so an answer can still be typed after
  // the watch has ended, as it has for Ghostty.
  auto deliver = [links = w->links, route = w->route, source = w->source](std::optional<std::string> bytes) {
    typeAnswer(*links, route, source, bytes);
  };
  onMain([w, deliver] {
    std::optional<std::string> request;
    // The watcher may have gone while this call waited for the main thread, so it is asked again
    // before a card is offered.
    if (w->alive() && w->links->offer) request = w->links->offer(w->session, w->source, w->input, deliver, w->queue);
    logPrompt("card for " + w->session.id + " " + request.value_or("not shown"));
    // Without a card there is nothing to follow, and a Ghostty watch ends with the offer. Ending
    // frees the session for a new watch.
    if (!request || w->route.kind == AgentInputRoute::Kind::ghostty) return w->ended();
    w->request = *request;
    stepOnQueueAfter(w, w->links->followStep, followCard);
  });
}

// While the card shows: a prompt answered in the terminal drops the card.
void followCard(const PromptWatchPtr& w) {
  if (!w->alive()) return endFromQueue(w);
  auto screen = readScreen(*w->links, w->route);
  // A failed read counts as still showing, so one bad read does not take the card away.
  const bool shown = !screen || agentTerminalPromptShown(w->source, *screen);
  onMain([w, shown] {
    const auto& links = *w->links;
    // A card that was answered or withdrawn ends the watch, and so does the lack of a `pending`
    // link. This comes before the screen result, so `vanished` is reported just for a card still
    // pending.
    if (!w->alive() || !links.pending || !links.pending(w->request)) return w->ended();
    if (!shown) {
      if (links.vanished) links.vanished(w->request, w->session.id);
      return w->ended();
    }
    stepOnQueueAfter(w, links.followStep, followCard);
  });
}

// The time is checked before the read. With a wait of 0 the single read in startWatch decides, and
// the first call here ends the watch. A failed read is simply tried again after waitStep.
void lookForPrompt(const PromptWatchPtr& w) {
  if (!w->alive()) return endFromQueue(w);
  if (std::chrono::steady_clock::now() > w->deadline) {
    logPrompt("no prompt on screen for " + w->session.id);
    return endFromQueue(w);
  }
  if (auto screen = readScreen(*w->links, w->route); screen && agentTerminalPromptShown(w->source, *screen))
    return offerCard(w);
  stepAfter(w, w->links->waitStep, lookForPrompt);
}

void logWatching(const PromptWatch& w) { logPrompt("watching " + w.session.id + " (" + w.source + ")"); }

// The first step: the route, and one read that shows the screen can be read.
void startWatch(const PromptWatchPtr& w) {
  if (!w->alive()) return endFromQueue(w);
  w->route = w->links->route ? w->links->route(w->session) : agentInputRoute(w->session);
  if (!agentTerminalApprovalRoute(w->route, w->source)) {
    logUnwatched(w->session.id, "keys",
                 w->session.id + " has no terminal that takes keys (" + agentRouteDescription(w->route) + ")");
    return endFromQueue(w);
  }
  // The card is offered without looking at the screen first, so no deadline is needed.
  if (w->route.kind == AgentInputRoute::Kind::ghostty) {
    logWatching(*w);
    return offerCard(w);
  }
  w->deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                        std::chrono::duration<double>(w->wait));
  // This read also tests access: failure ends the watch here, while later failures are tolerated.
  auto screen = readScreen(*w->links, w->route);
  if (!screen) {
    logUnwatched(w->session.id, "screen",
                 "the screen of " + w->session.id + " cannot be read (" + agentRouteDescription(w->route) + ")");
    return endFromQueue(w);
  }
  logWatching(*w);
  if (agentTerminalPromptShown(w->source, *screen)) return offerCard(w);
  stepAfter(w, w->links->waitStep, lookForPrompt);
}

}  // namespace

// Invariant: load[i] is the number of entries in `watches` whose value is i. The running watches
// hold this state weakly.
struct AgentPromptWatcher::State {
  std::shared_ptr<AgentPromptLinks> links;
  std::vector<std::shared_ptr<SerialQueue>> queues;
  std::vector<int> load;                  // main thread: the watches each queue runs
  std::map<std::string, size_t> watches;  // main thread: session -> its queue

  // An unknown session is ignored, so a repeated end cannot lower the load twice.
  void ended(const std::string& session) {
    const auto it = watches.find(session);
    if (it == watches.end()) return;
    --load[it->second];
    watches.erase(it);
  }
};

AgentPromptWatcher::AgentPromptWatcher(AgentPromptLinks links) : state_(std::make_shared<State>()) {
  state_->links = std::make_shared<AgentPromptLinks>(std::move(links));
  // Made now, so their threads and descriptors are taken at start, never
  // under load.
  for (int i = 0; i < agentPromptThreads; ++i) state_->queues.push_back(promptQueue(i));
  state_->load.assign(state_->queues.size(), 0);
}

// Letting go of the state makes `alive` false for running watches, which then stop at their next
// step; the destructor does not wait for them.
AgentPromptWatcher::~AgentPromptWatcher() = default;

bool AgentPromptWatcher::watching(const std::string& session) const { return state_->watches.count(session) > 0; }

// One watch at a time for a session. False means that it is already watched, its screen cannot be
// read, or the queue refused the work.
bool AgentPromptWatcher::watch(const AgentSession& session, const std::string& source, const nlohmann::json& input,
                               double wait) {
  if (state_->watches.count(session.id)) return false;
  const auto& links = *state_->links;
  if (!(links.readable ? links.readable(session) : agentScreenMayBeRead(session))) {
    logUnwatched(session.id, "terminal", session.id + " has no terminal whose screen can be read");
    return false;
  }
  // Loads of 1, 0, 2 pick index 1, and a tie goes to the lowest index. There must be at least one
  // queue, since the result is dereferenced.
  const auto least = std::min_element(state_->load.begin(), state_->load.end());
  const auto index = static_cast<size_t>(least - state_->load.begin());
  ++*least;
  state_->watches.emplace(session.id, index);
  auto w = std::make_shared<PromptWatch>();
  w->links = state_->links;
  w->session = session;
  w->source = source;
  w->input = input;
  w->wait = wait;
  w->queue = state_->queues[index];
  // Capturing the state weakly lets the watcher be destroyed under a running watch. The session id
  // is copied because capturing `w` in its own callback would form a cycle that is never freed.
  std::weak_ptr<State> weak = state_;
  w->alive = [weak] { return !weak.expired(); };
  w->ended = [weak, id = session.id] {
    if (auto state = weak.lock()) state->ended(id);
  };
  // The session was booked before this call, so a refusal has to undo the booking, or it would
  // count as watched for good.
  if (!w->queue->async([w] { startWatch(w); })) {
    state_->ended(session.id);
    return false;
  }
  return true;
}

}  // namespace nimbar
