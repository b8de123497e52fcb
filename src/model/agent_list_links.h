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

// Services of the terminal layer, the desktop and the launcher that the
// agents tab calls. Each is filled by the subsystem that owns the work; an
// empty one takes the fallback named beside it.
struct AgentListLinks {
  // Brings the session's terminal, tab or app to the front (empty: nothing).
  std::function<void(const AgentSession& session)> activateAgentTerminal;
  std::function<void(const std::string& id)> revealDesktopAccessCard;
  // Opens the launcher in a folder (empty: the menu leaves it out).
  std::function<void(const std::optional<std::string>& cwd)> showLauncher;
  // Puts text on the clipboard.
  std::function<void(const std::string& text)> copyText;
  // Launcher state: the composer is open.
  std::function<bool()> launcherOpen;
  // The opened session's transcript height (260 when unknown) and draft.
  std::function<double(const std::string& id)> transcriptViewportHeight;
  std::function<std::string(const std::string& id)> draftText;
};

}  // namespace nimbar
