/*
 * Works out how a running agent session can be reached and sends it text or keys that way.
 * `agentInputRoute` turns a session into a route, and the other functions act on the route's kind.
 * For tmux, the pane is looked up anew by its tty before keys are sent or the screen is read, so a
 * stored route follows a moved pane and fails once the pane is gone. Desktop apps go through their
 * own send and stop calls. Text can be delivered to these two kinds; for the others the send
 * functions report failure.
 */
#include "agents/terminal/agent_input.h"

#include "agents/list/agent_modes.h"
#include "agents/list/agent_session_places.h"
#include "agents/terminal/agent_tmux.h"
#include "agents/terminal/terminal_hooks.h"
#include "core/language.h"

#include <chrono>
#include <thread>

namespace nimbar {

namespace {

using RouteKind = AgentInputRoute::Kind;

void pauseFor(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// tmux ends its output with a line feed, which would make a comparison with the bare tty fail.
std::string withoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The pane that shows the route's tty now, by its id (which stays with the
// pane wherever it moves). A pane moved by swap-pane or move-pane keeps its
// tty under another target, so it is looked up afresh by the exact tty,
// then checked once more; none when no pane shows that tty any longer (the
// pane closed and its target went to another pane).
std::optional<std::string> routePane(const AgentInputRoute& route) {
  if (route.tty.empty()) return std::nullopt;
  // A line of the listing looks like "/dev/pts/3 %5 main": tty, pane id, session name.
  const auto listing = agentTmux({"list-panes", "-a", "-F", "#{pane_tty} #{pane_id} #{session_name}"});
  if (!listing) return std::nullopt;
  const auto found = agentTmuxPane(route.tty, *listing);
  if (!found) return std::nullopt;
  // The pane may have closed since the listing was made. Asking the found id for its tty catches
  // that before keys land in a place where they can't be taken back.
  const auto tty = agentTmux({"display-message", "-p", "-t", found->pane, "#{pane_tty}"});
  if (!tty || withoutLineEnd(*tty) != route.tty) return std::nullopt;
  return found->pane;
}

bool tmuxKeys(const AgentInputRoute& route, std::vector<std::string> keys) {
  const auto pane = routePane(route);
  if (!pane) return false;
  // The pane is resolved for each call, so a text and the Enter after it are checked separately.
  std::vector<std::string> args{"send-keys", "-t", *pane};
  args.insert(args.end(), keys.begin(), keys.end());
  return agentTmux(args).has_value();
}

// With "-l" tmux types the characters as they are: "Enter" would arrive as five letters. Real keys
// therefore need a `tmuxKeys` call of their own.
bool tmuxLiteral(const AgentInputRoute& route, const std::string& text) {
  // "--" ends the options: a text starting with "-" is typed, not parsed.
  return tmuxKeys(route, {"-l", "--", text});
}

bool codexDesktopThread(const std::string& id) {
  // The hook may be unset; the thread then counts as not belonging to the desktop app.
  const auto& hook = agentTerminalHooks().codexDesktopThread;
  return hook && hook(id);
}

}  // namespace

// Keys find their pane through `tty`, so a route with an empty tty can't deliver anything.
// `target` serves the description.
AgentInputRoute AgentInputRoute::tmux(std::string pane, std::string tty) {
  AgentInputRoute route;
  route.kind = RouteKind::tmux;
  route.target = std::move(pane);
  route.tty = std::move(tty);
  return route;
}

AgentInputRoute AgentInputRoute::unavailable(std::string reason) {
  AgentInputRoute route;
  route.reason = std::move(reason);
  return route;
}

// The first match wins, so the order matters: remote and in-app sessions are turned away before
// any local lookup, and desktop apps come before terminals.
AgentInputRoute agentInputRoute(const AgentSession& s) {
  if (s.host)
    return AgentInputRoute::unavailable(L("远程会话（" + *s.host + "）暂时只能在那台机器上回复",
                                          "Remote sessions (" + *s.host + ") can only be answered on that machine for now"));
  if (s.inApp())
    return AgentInputRoute::unavailable(
        L("Zarn 助手的对话在主窗口里继续", "Continue the Zarn Assistant conversation in the main window"));
  AgentInputRoute route;
  route.session = s.id;
  if (agentInClaudeDesktop(s)) {
    route.kind = RouteKind::desktop;
    route.app = AgentDesktopApp::claude;
    return route;
  }
  // Without a matching bundle, the thread hook is asked only if the session names neither a bundle
  // nor a terminal; one known to run in a terminal isn't taken for a desktop thread.
  if (s.source == "codex" &&
      (s.bundle == codexDesktopBundle || (s.bundle.empty() && s.terminal.empty() && codexDesktopThread(s.id)))) {
    route.kind = RouteKind::desktop;
    route.app = AgentDesktopApp::codex;
    return route;
  }
  // Asked before the terminal apps: a session in tmux inside iTerm2 gets the tmux route, which can
  // take text here, while the iTerm2 route can't.
  if (auto pane = agentTmuxTarget(s.tty)) return AgentInputRoute::tmux(*pane, s.tty);
  if (s.terminal == "iTerm.app" && !s.itermSession.empty()) {
    route.kind = RouteKind::iterm;
    route.target = s.itermSession;
    return route;
  }
  if (s.terminal == "Apple_Terminal" && !s.tty.empty()) {
    route.kind = RouteKind::terminal;
    route.target = s.tty;
    return route;
  }
  // Ghostty takes no input from outside on Linux: it stays unavailable.
  return AgentInputRoute::unavailable(
      L("这个终端还不支持从面板输入，点上面这个会话去那边回复",
        "This terminal doesn't accept input from the nimbar yet; click the session above to reply there"));
}

// Looks at the session alone; `agentReadScreen` still needs a tmux route and a live pane.
bool agentScreenMayBeRead(const AgentSession& s) { return !s.host && !s.inApp() && !s.tty.empty(); }

bool agentCanInterrupt(const AgentInputRoute& route) {
  return route.kind == RouteKind::tmux || route.kind == RouteKind::desktop || route.kind == RouteKind::iterm ||
         route.kind == RouteKind::ghostty;
}

bool agentSendInterrupt(const AgentInputRoute& route) {
  if (route.kind == RouteKind::tmux) return tmuxKeys(route, {"Escape"});
  if (route.kind == RouteKind::desktop) return agentPressDesktopStop(route.app, route.session) == AgentDesktopSend::sent;
  return false;  // AppleScript terminals cannot be driven here
}

bool agentSendText(const std::string& raw, const AgentInputRoute& route) {
  std::string text;
  // A carriage return acts as Enter in a terminal and could submit a half-typed text. "a\r\nb" is
  // sent as "a\nb".
  for (char c : raw)
    if (c != '\r') text += c;
  if (route.kind == RouteKind::tmux) {
    if (!tmuxLiteral(route, text)) return false;
    pauseFor(agentSubmitPause);
    // Sent on its own, since the literal call can't press keys. If this step fails, the text is
    // already in the pane, so false doesn't mean that nothing was typed.
    return tmuxKeys(route, {"Enter"});
  }
  if (route.kind == RouteKind::desktop)
    return agentSendToDesktop(route.app, text, route.session) == AgentDesktopSend::sent;
  return false;
}

std::optional<std::string> agentSendFailure(const std::string& text, const AgentInputRoute& route, bool unarchive) {
  // Desktop routes bypass `agentSendText`, which would reduce the detailed result to a bool and
  // has no way to pass `unarchive`.
  if (route.kind == RouteKind::desktop)
    return agentDesktopSendNote(agentSendToDesktop(route.app, text, route.session, unarchive), route.app);
  if (agentSendText(text, route)) return std::nullopt;
  return agentSendFailureText(route);
}

std::string agentSendFailureText(const AgentInputRoute& route) {
  if (route.kind != RouteKind::tmux)
    return L("没能送到终端：这个终端不接受从面板输入", "Couldn't reach the terminal: it doesn't accept input from the nimbar");
  // The cause is looked for after the failure, from broad to narrow. A missing tmux would also
  // make `routePane` fail, so it is tested first; if the pane is still there, tmux must have
  // refused the keys.
  if (!agentTmuxPath()) return L("没能送到终端：没有找到 tmux", "Couldn't reach the terminal: tmux isn't installed");
  if (!routePane(route))
    return L("没能送到终端：这个会话的 tmux 窗格已经不在了", "Couldn't reach the terminal: the session's tmux pane is gone");
  return L("没能送到终端：tmux 没有接收按键", "Couldn't reach the terminal: tmux didn't take the keys");
}

std::optional<std::string> agentReadScreen(const AgentInputRoute& route) {
  if (route.kind != RouteKind::tmux) return std::nullopt;
  const auto pane = routePane(route);
  if (!pane) return std::nullopt;
  return agentTmux({"capture-pane", "-p", "-t", *pane});
}

bool agentSendShiftTab(const AgentInputRoute& route) {
  return route.kind == RouteKind::tmux && tmuxKeys(route, {"BTab"});
}

bool agentSendKey(const AgentTerminalKey& key, const AgentInputRoute& route) {
  if (route.kind != RouteKind::tmux) return false;
  // `escape` takes precedence: when it is set, the key's text isn't sent.
  return key.escape ? tmuxKeys(route, {"Escape"}) : tmuxLiteral(route, key.text);
}

// Presses Shift+Tab until the screen shows `mode` and returns the modes seen, the starting one
// first. The request succeeded if the last entry equals `mode`; an empty result means the starting
// mode couldn't be read. Empty `read` or `press` functions fall back to the tmux versions.
std::vector<std::string> agentCycleMode(const std::string& mode, const AgentInputRoute& route, int limit,
                                        const std::function<std::optional<std::string>(const AgentInputRoute&)>& read,
                                        const std::function<bool(const AgentInputRoute&)>& press, double pause) {
  auto readMode = [&]() -> std::optional<std::string> {
    auto screen = read ? read(route) : agentReadScreen(route);
    if (!screen) return std::nullopt;
    return agentModeFromScreen(*screen);
  };
  auto start = readMode();
  if (!start) return {};
  std::vector<std::string> seen{*start};
  // `seen` starts with one entry, so `limit` is the highest number of presses: 2 allows two
  // presses and three entries, 0 allows none.
  while (seen.back() != mode && static_cast<int>(seen.size()) <= limit) {
    if (!(press ? press(route) : agentSendShiftTab(route))) break;
    // The screen needs time to redraw. Reading the old mode after the first press would look like
    // a full circle and end the loop below.
    pauseFor(pause);
    auto next = readMode();
    if (!next) break;
    seen.push_back(*next);
    // Back at the start, the circle is complete and the wanted mode isn't in it: asking for D
    // among A, B, C returns A, B, C, A.
    if (*next == *start) break;
  }
  return seen;
}

std::string agentRouteDescription(const AgentInputRoute& route) {
  switch (route.kind) {
    case RouteKind::tmux: return "tmux " + route.target;
    case RouteKind::desktop: return "desktop " + agentDesktopAppName(route.app);
    case RouteKind::iterm: return "iTerm2 " + route.target;
    case RouteKind::terminal: return "Terminal " + route.target;
    case RouteKind::ghostty: return "Ghostty " + route.cwd;
    case RouteKind::unavailable: return "unavailable";
  }
  // Reached only by a value outside the enum, as the switch covers its kinds without a default.
  return "unavailable";
}

}  // namespace nimbar
