#pragma once

#include "agents/record/agent_session.h"
#include "agents/terminal/codex_history.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace nimbar {

// The two desktop agent apps.
enum class AgentDesktopApp { claude, codex };

std::string agentDesktopAppName(AgentDesktopApp app);  // "Claude", "Codex"

// Codex's session index in its history folder under a home folder.
std::filesystem::path codexSessionIndex(const std::filesystem::path& home);

// The outcome of a send or a press into a desktop app.
enum class AgentDesktopSend { sent, notRunning, notListed, draft, failed, stillArchived };

// The title under which the app lists an agent session: the Claude app's
// session records, Codex's session index in its history folder (both under
// `home`); none when the app does not list it.
std::optional<std::string> agentDesktopTitle(AgentDesktopApp app, const std::string& session,
                                             const std::filesystem::path& home);

// Takes a Claude Code session out of the Claude app's archive: opens the
// app's resume link for it (`open`, xdg-open by default) and waits up to
// `wait` for the app's record of it (under `home`) to read not archived.
// False when no record is found or it stays archived. Blocking: runs off the
// main thread.
bool agentUnarchiveClaudeSession(const std::string& session, const std::filesystem::path& home,
                                 const std::function<bool(const std::string& url)>& open = {},
                                 std::chrono::milliseconds wait = std::chrono::milliseconds(5000));

// The text to show for an outcome, none for `sent`.
std::optional<std::string> agentDesktopSendNote(AgentDesktopSend outcome, AgentDesktopApp app);

// Typing into a desktop app goes through the desktop's Accessibility tree;
// where that is not available the app counts as not running. A press needs
// the session's title first: without one it is not listed.
AgentDesktopSend agentSendToDesktop(AgentDesktopApp app, const std::string& text, const std::string& session,
                                    bool unarchive = false);
AgentDesktopSend agentPressDesktopStop(AgentDesktopApp app, const std::string& session);
AgentDesktopSend agentPressDesktopAction(AgentDesktopApp app, const std::string& button, const std::string& session);

// True when the role is "AXButton" and the description or title is "Stop"
// or "停止".
bool agentDesktopIsStop(const std::string& role, const std::string& description, const std::string& title);
// The value trimmed is empty or equals the placeholder trimmed.
bool agentDesktopPromptEmpty(const std::string& value, const std::string& placeholder);

// A local Claude desktop session waiting on a computer-use access request
// is agentCanApproveDesktopAccess (agents/list).

// The Allow button of a computer-use access card ("Allow for this session",
// alone or followed by white space and a hint).
bool agentDesktopAccessButtonMatch(const std::string& role, const std::string& title, const std::string& description);
// (role, title, description) of nearby elements: an Allow button and a
// "Deny" button anywhere in the list.
using AgentAccessItem = std::tuple<std::string, std::string, std::string>;
bool agentDesktopAccessCard(const std::vector<AgentAccessItem>& items);
// Scrolls the access card's Allow button into view; false where the
// Accessibility tree is not available.
bool agentScrollDesktopAccessCard(const std::string& session);

}  // namespace nimbar
