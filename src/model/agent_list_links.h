#pragma once

#include "agents/record/agent_session.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// One entry of a session's context menu; the view turns it into a menu item.
struct AgentMenuEntry {
  std::string title;
  std::function<void()> run;  // none: a separator (or a submenu's head)
  bool enabled = true;
  bool checked = false;
  bool separator = false;
  std::string tooltip;
  std::vector<AgentMenuEntry> submenu;
};

// Services of the session hub, the terminal layer and the launcher that the
// agents tab calls. Each is filled by the subsystem that owns the work; an
// empty one takes the fallback named beside it.
struct AgentListLinks {
  // The shown sessions in list order (empty: sessions neither archived nor
  // hidden, the manual order first, then the most recently active).
  std::function<std::vector<AgentSession>()> sortedAgents;
  // Stores a dragged order (empty: sets agentManualOrderIds and saves it).
  std::function<void(const std::vector<std::string>& ids)> setAgentManualOrder;
  // Marks a session's finished turn read (empty: drops it from agentUnread).
  std::function<void(const std::string& id)> markAgentRead;
  // Brings the session's terminal, tab or app to the front (empty: nothing).
  std::function<void(const AgentSession& session)> activateAgentTerminal;
  std::function<void(const std::string& id)> revealDesktopAccessCard;
  // Menu pieces: the task board, the launcher, hide rules (empty: left out).
  std::function<void(const AgentSession& session)> revealAgentTask;
  std::function<void(const std::optional<std::string>& cwd)> showLauncher;
  std::function<std::optional<AgentMenuEntry>(const AgentSession& session)> agentModeMenuItem;
  std::function<std::optional<AgentMenuEntry>(const AgentSession& session)> agentDirectoryHideMenu;
  std::function<void(const std::string& rule, bool prompt)> addAgentHiddenRule;
  // Removes the sessions of a confirmed clean-up that still qualify.
  std::function<void(const std::vector<AgentSession>& candidates, double now)> cleanupAgentSessions;
  // The bound focus step: done, or not yet (empty: nothing).
  std::function<void(const std::string& id)> completeBoundStep;
  std::function<void(const std::string& id)> dismissBoundStep;
  // Puts text on the clipboard.
  std::function<void(const std::string& text)> copyText;
  // Launcher state: the composer is open.
  std::function<bool()> launcherOpen;
  // The opened session's transcript height (260 when unknown) and draft.
  std::function<double(const std::string& id)> transcriptViewportHeight;
  std::function<std::string(const std::string& id)> draftText;
  // "2m", "3h": time since a date (empty: a short form of our own).
  std::function<std::string(AgentDate since, AgentDate now)> agentElapsed;
};

}  // namespace nimbar
