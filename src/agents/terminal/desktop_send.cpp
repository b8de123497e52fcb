/*
 * Links agent sessions to the Claude and Codex desktop apps: it finds the title an app lists a
 * session under, brings a Claude session back from the archive, and words the outcomes for the
 * user. Titles and archive state come from the apps' own files, while the send and press functions
 * derive their outcome from the title lookup and the availability of the Accessibility tree. The
 * remaining functions judge element roles and labels passed in by the caller and touch no app.
 */
#include "agents/terminal/desktop_send.h"

#include "agents/sources/claude_desktop.h"
#include "agents/terminal/agent_jump.h"
#include "agents/terminal/claude_desktop_files.h"
#include "agents/terminal/codex_history.h"
#include "agents/terminal/terminal_hooks.h"
#include "core/files.h"
#include "core/language.h"
#include "core/text.h"
#include "platform/desktop_apps.h"

#include <QUrl>

#include <nlohmann/json.hpp>

#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace nimbar {

namespace {

// The tree is made on the first call and kept for the life of the process, but its availability is
// asked anew each time.
bool treeAvailable() {
  static const std::unique_ptr<AccessibilityTree> tree = makeAccessibilityTree();
  return tree->available();
}

bool matchesAllow(const std::string& label) {
  static const std::string allow = "Allow for this session";
  if (!label.starts_with(allow)) return false;
  // The bare label has to be accepted here, since no white space follows it. Past this point
  // "Allow for this session (hint)" matches and "Allow for this sessions" does not.
  if (label.size() == allow.size()) return true;
  const char next = label[allow.size()];
  return next == ' ' || next == '\t' || next == '\n' || next == '\r';
}

}  // namespace

std::filesystem::path codexSessionIndex(const std::filesystem::path& home) {
  return agentCodexHistoryRoot(home) / "session_index.jsonl";
}

std::string agentDesktopAppName(AgentDesktopApp app) { return app == AgentDesktopApp::claude ? "Claude" : "Codex"; }

std::optional<std::string> agentDesktopTitle(AgentDesktopApp app, const std::string& session,
                                             const std::filesystem::path& home) {
  // An archived Claude session has no title by this lookup, so the press functions below report it
  // as not listed.
  if (app == AgentDesktopApp::claude) return claudeDesktopSessionTitle(session, claudeDesktopSessionRecords(home));
  return codexThreadName(session, codexSessionIndex(home));
}

bool agentUnarchiveClaudeSession(const std::string& session, const std::filesystem::path& home,
                                 const std::function<bool(const std::string& url)>& open,
                                 std::chrono::milliseconds wait) {
  if (session.empty()) return false;
  // Encoding keeps the id a single query value: "a&b" becomes "a%26b" instead of starting a second
  // parameter.
  const std::string link =
      "claude://resume?session=" + QUrl::toPercentEncoding(QString::fromStdString(session)).toStdString();
  if (!QUrl(QString::fromStdString(link), QUrl::StrictMode).isValid()) return false;
  // What the opener returns is not used; only the app's record tells whether the session came
  // back.
  open ? open(link) : agentOpenURL(link);
  // The deadline is set after the link is opened, so time spent opening it does not shorten the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const auto root = claudeDesktopSessionRecords(home);
  auto record = claudeDesktopRecord(session, root);
  // A missing record ends the wait at once, as only an archived one is worth polling. Each round
  // walks the record folder again, and the last sleep may run up to 200 ms past the deadline. With
  // a wait of 0 the record is read once.
  while (record && record->archived && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    record = claudeDesktopRecord(session, root);
  }
  return record && !record->archived;
}

std::optional<std::string> agentDesktopSendNote(AgentDesktopSend outcome, AgentDesktopApp app) {
  const std::string name = agentDesktopAppName(app);
  // There is no default case, so compilers can warn when an outcome is added without a text.
  switch (outcome) {
    case AgentDesktopSend::sent: return std::nullopt;
    case AgentDesktopSend::notRunning:
      return L(name + " 桌面版没在运行，打开它后再发", name + " Desktop isn't running; open it and try again");
    case AgentDesktopSend::notListed:
      return L("在 " + name + " 窗口的侧栏里找不到这个会话（可能折叠了、被归档或不在那一页），请在那边回复",
               "Couldn't find this session in " + name + "'s sidebar (collapsed, archived or on another page); reply there");
    case AgentDesktopSend::draft:
      return L("这个会话在 " + name + " 里有没发出的草稿，没动它，请在那边处理",
               "This session has an unsent draft in " + name + "; left it alone, reply there");
    case AgentDesktopSend::failed: return L("没能发到 " + name + "，请在那边回复", "Couldn't send to " + name + "; reply there");
    case AgentDesktopSend::stillArchived:
      return L("没能在 " + name + " 里取消归档这个会话，请到那边处理",
               "Couldn't unarchive this session in " + name + "; handle it there");
  }
  return std::nullopt;
}

AgentDesktopSend agentSendToDesktop(AgentDesktopApp, const std::string&, const std::string&, bool) {
  return treeAvailable() ? AgentDesktopSend::failed : AgentDesktopSend::notRunning;
}

AgentDesktopSend agentPressDesktopStop(AgentDesktopApp app, const std::string& session) {
  // The title is checked before the tree, so an unlisted session gives notListed even where the
  // tree is unavailable.
  if (!agentDesktopTitle(app, session, userHome())) return AgentDesktopSend::notListed;
  return treeAvailable() ? AgentDesktopSend::failed : AgentDesktopSend::notRunning;
}

AgentDesktopSend agentPressDesktopAction(AgentDesktopApp app, const std::string&, const std::string& session) {
  if (!agentDesktopTitle(app, session, userHome())) return AgentDesktopSend::notListed;
  return treeAvailable() ? AgentDesktopSend::failed : AgentDesktopSend::notRunning;
}

bool agentDesktopIsStop(const std::string& role, const std::string& description, const std::string& title) {
  // The whole label must match, in English or Chinese; "Stop sharing" is no stop button.
  auto stop = [](const std::string& label) { return label == "Stop" || label == "停止"; };
  return role == "AXButton" && (stop(description) || stop(title));
}

bool agentDesktopPromptEmpty(const std::string& value, const std::string& placeholder) {
  // Both sides are trimmed, so white space around the placeholder is not mistaken for a draft.
  const auto v = trimmedText(value);
  return v.empty() || v == trimmedText(placeholder);
}

bool agentDesktopAccessButtonMatch(const std::string& role, const std::string& title, const std::string& description) {
  return role == "AXButton" && (matchesAllow(title) || matchesAllow(description));
}

bool agentDesktopAccessCard(const std::vector<AgentAccessItem>& items) {
  // The flags build up over the whole list, so the order of the buttons does not matter, but one
  // without the other makes no card. Unlike the Allow label, "Deny" must match exactly.
  bool allow = false, deny = false;
  for (const auto& [role, title, description] : items) {
    allow = allow || agentDesktopAccessButtonMatch(role, title, description);
    deny = deny || (role == "AXButton" && (title == "Deny" || description == "Deny"));
  }
  return allow && deny;
}

bool agentScrollDesktopAccessCard(const std::string&) { return false; }

}  // namespace nimbar
