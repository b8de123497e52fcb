#include "agents/terminal/terminal_prompt.h"

#include "agents/hub/reply_channel.h"
#include "core/json/json_read.h"
#include "core/log.h"
#include "core/main_queue.h"
#include "core/serial_queue.h"

#include <chrono>
#include <future>
#include <thread>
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

std::string lastLines(const std::string& screen, size_t count) {
  size_t at = screen.size();
  for (size_t seen = 0; at > 0; --at)
    if (screen[at - 1] == '\n' && ++seen == count) break;
  return screen.substr(at);
}

void logPrompt(const std::string& text) { logLine(logGeneral(), "terminal prompt: " + text); }

// Runs `work` on the main thread and waits for its answer.
template <typename T>
T onMainWait(std::function<T()> work) {
  auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
  auto answer = task->get_future();
  onMain([task] { (*task)(); });
  return answer.get();
}

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

}  // namespace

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

AgentTerminalKey agentTerminalAnswerKey(const std::string& source, bool allow) {
  if (source == "gemini") return allow ? AgentTerminalKey{false, "1"} : AgentTerminalKey{true, ""};
  return {false, allow ? "y" : "n"};
}

bool agentTerminalApprovalRoute(const AgentInputRoute& route, const std::string& source) {
  using Kind = AgentInputRoute::Kind;
  if (route.kind == Kind::tmux || route.kind == Kind::iterm) return source == "gemini" || source == "cursor";
  if (route.kind == Kind::ghostty) return source == "gemini";
  return false;
}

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

struct AgentPromptWatcher::State {
  AgentPromptLinks links;
  std::set<std::string> watches;  // main thread only
};

namespace {

struct Watch {
  std::shared_ptr<AgentPromptLinks> links;
  AgentSession session;
  std::string source;
  nlohmann::json input;
  double wait;
  std::shared_ptr<SerialQueue> queue;
};

std::optional<std::string> readScreen(const AgentPromptLinks& links, const AgentInputRoute& route) {
  return links.read ? links.read(route) : agentReadScreen(route);
}

// The answer typed into the terminal, while the prompt still shows.
void typeAnswer(const AgentPromptLinks& links, const AgentInputRoute& route, const std::string& source,
                const std::optional<std::string>& bytes) {
  auto allow = agentTerminalAnswerAllows(bytes);
  if (!allow) return;
  if (auto screen = readScreen(links, route); screen && !agentTerminalPromptShown(source, *screen)) return;
  const auto key = agentTerminalAnswerKey(source, *allow);
  links.type ? links.type(key, route) : agentSendKey(key, route);
}

bool waitForPrompt(const Watch& w, const AgentInputRoute& route) {
  if (route.kind == AgentInputRoute::Kind::ghostty) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(w.wait);
  while (true) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (auto screen = readScreen(*w.links, route); screen && agentTerminalPromptShown(w.source, *screen)) return true;
    sleepFor(w.links->waitStep);
  }
}

void followPrompt(const Watch& w, const AgentInputRoute& route, const std::string& request) {
  while (true) {
    sleepFor(w.links->followStep);
    auto screen = readScreen(*w.links, route);
    const bool shown = !screen || agentTerminalPromptShown(w.source, *screen);
    auto links = w.links;
    const std::string session = w.session.id;
    const bool stop = onMainWait<bool>([links, request, session, shown] {
      if (!links->pending || !links->pending(request)) return true;
      if (shown) return false;
      if (links->vanished) links->vanished(request, session);
      return true;
    });
    if (stop) return;
  }
}

void runWatch(const Watch& w) {
  auto route = w.links->route ? w.links->route(w.session) : agentInputRoute(w.session);
  if (!agentTerminalApprovalRoute(route, w.source)) {
    logPrompt(w.session.id + " has no terminal that takes keys (" + agentRouteDescription(route) + ")");
    return;
  }
  if (!waitForPrompt(w, route)) {
    logPrompt("no prompt on screen for " + w.session.id);
    return;
  }
  auto links = w.links;
  auto deliver = [links, route, source = w.source](std::optional<std::string> bytes) {
    typeAnswer(*links, route, source, bytes);
  };
  auto request = onMainWait<std::optional<std::string>>([&w, deliver] {
    return w.links->offer ? w.links->offer(w.session, w.source, w.input, deliver, w.queue) : std::nullopt;
  });
  logPrompt("card for " + w.session.id + " " + request.value_or("not shown"));
  if (!request || route.kind == AgentInputRoute::Kind::ghostty) return;
  followPrompt(w, route, *request);
}

}  // namespace

AgentPromptWatcher::AgentPromptWatcher(AgentPromptLinks links) : state_(std::make_shared<State>()) {
  state_->links = std::move(links);
}

AgentPromptWatcher::~AgentPromptWatcher() = default;

bool AgentPromptWatcher::watching(const std::string& session) const { return state_->watches.count(session) > 0; }

bool AgentPromptWatcher::watch(const AgentSession& session, const std::string& source, const nlohmann::json& input,
                               double wait) {
  if (!state_->watches.insert(session.id).second) return false;
  logPrompt("watching " + session.id + " (" + source + ")");
  // The session's own worker: it also types the card's answer, after the
  // watch noticed it.
  auto queue = agentSharedQueue("zarn.nimbar.agent-terminal-prompt." + session.id);
  Watch w{std::make_shared<AgentPromptLinks>(state_->links), session, source, input, wait, queue};
  std::weak_ptr<State> weak = state_;
  queue->async([w, weak] {
    runWatch(w);
    const auto id = w.session.id;
    onMain([weak, id] {
      if (auto state = weak.lock()) state->watches.erase(id);
    });
  });
  return true;
}

}  // namespace nimbar
