#pragma once

#include "panel/view_slots.h"

#include <functional>
#include <string>

namespace nimbar {

// The companion link inside the panel core: one bridge whose hooks reach
// the installed controller's model, the settings window, the notifier and
// the plug-in cards. Main thread.

// The companion's bridge hooks, the card measures' refresh, and how
// settings and web pages open.
void nimbarUseCompanion(std::function<void()> showSettings);
// The notice that a tab needs the companion app.
void nimbarUseCompanionViews(NimbarViewSlots& views);
// Starts the link once; `version` is what the hello announces.
void nimbarCompanionStart(const std::string& version);
// The panel core's host callback and the plug-in press callback: hand the
// text to the link. Null does nothing.
void nimbarOutgoing(const char* json);
void nimbarPluginOutgoing(const char* json);
// Start-up: the link is down and the companion installed or not.
void nimbarCompanionRecordStatus();
// An application launched or quit: read the companion's status again.
void nimbarCompanionApplicationsChanged();

}  // namespace nimbar

#include <nlohmann/json_fwd.hpp>

namespace nimbar {
// The request API the companion's "agent-session" calls reach: called on the
// main thread, it gives the work that answers the call off it.
void setNimbarAgentSessionBridge(std::function<std::function<nlohmann::json()>(const nlohmann::json&)> bridge);
}  // namespace nimbar
