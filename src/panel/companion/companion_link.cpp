/*
 * Connects the companion's bridge to the rest of the panel in both directions. Requests from the
 * link go through the bridge's hooks to the model, the notifier, the settings and the session
 * calls, while outgoing text is handed to the bridge. nimbarUseCompanion fills in the callbacks
 * and should run before nimbarCompanionStart opens the link. The model is looked up at each use,
 * so a call made while no controller is installed leaves the model alone.
 */
#include "panel/companion/companion_link.h"

#include "companion/fenwa/fenwa_identity.h"
#include "companion/fenwa/nimbar_fenwa.h"
#include "companion/link/fenwa_bridge.h"
#include "companion/plugins/plugin_surfaces.h"
#include "companion/sessions/agent_session_bridge.h"
#include "core/files.h"
#include "model/model_services.h"
#include "model/nimbar_model.h"
#include "panel/companion/fenwa_required_panel.h"
#include "panel/controls/open_in_front.h"
#include "panel/nimbar_install.h"
#include "platform/notifier.h"
#include "model/tabs.h"

#include <QUrl>

#include <nlohmann/json.hpp>

#include <cstring>

namespace nimbar {

namespace {

NimbarModel* installedModel() {
  auto* c = nimbarInstalledController();
  return c ? &c->nimbarModel() : nullptr;
}

// The bridge reads this through a callback rather than taking a copy when it is made, so it may be
// built before the version is known.
std::string& announcedVersion() {
  static std::string version = "0";
  return version;
}

std::function<void()>& settingsHook() {
  static std::function<void()> hook;
  return hook;
}

std::function<std::function<nlohmann::json()>(const nlohmann::json&)>& agentSessionHook() {
  static std::function<std::function<nlohmann::json()>(const nlohmann::json&)> hook;
  return hook;
}

// The connection state is set before the refresh, so the refresh runs with the new state. A live
// link proves that the companion is there, so it counts as installed whatever the status says.
void linkChanged(bool up) {
  auto& fenwa = NimbarFenwa::shared();
  fenwa.setConnected(up);
  fenwa.refresh();
  if (auto* model = installedModel()) {
    model->fenwaConnected = up;
    model->fenwaInstalled = up || fenwa.status().installed;
  }
}

FenwaBridgeHooks bridgeHooks() {
  FenwaBridgeHooks h;
  h.update = [](const std::string& json) { nimbarUpdate(json.c_str()); };
  h.pluginsUpdate = [](const std::string& json) { pluginSurfacesUpdate(json.c_str()); };
  h.ack = [](const std::string& json) { nimbarAck(json.c_str()); };
  h.openAgent = [](const std::string& json) { nimbarOpenAgent(json.c_str()); };
  h.preferences = [](const std::string& json) -> std::optional<std::string> {
    // The answer is a C string this side has to release: it is copied first, then freed with its
    // own function. Null becomes an empty optional.
    char* answer = nimbarPreferencesEntry(json.c_str());
    if (!answer) return std::nullopt;
    std::string text(answer);
    nimbarFreeString(answer);
    return text;
  };
  h.notify = [](const std::string& title, const std::string& body, const std::string& session, bool sound) {
    nimbarNotifier().post(title, body, session, sound);
  };
  h.showSettings = [] {
    if (settingsHook()) settingsHook()();
  };
  h.linkChanged = linkChanged;
  // Returns the work instead of the answer, so that the caller can run it later. With no bridge
  // set, that work answers {"missing": true}.
  h.agentSession = [](const nlohmann::json& request) -> std::function<nlohmann::json()> {
    auto& hook = agentSessionHook();
    if (!hook) return [] { return nlohmann::json{{"missing", true}}; };
    return hook(request);
  };
  h.checkPeer = [](pid_t pid, uid_t uid) { return fenwaCheckPeer(pid, uid, fenwaBundle(), userHome()); };
  return h;
}

FenwaBridge& bridge() {
  // Made on first use, by the start or by an outgoing message, and never deleted, so its
  // destructor does not run while the process is shutting down.
  static auto* b = new FenwaBridge(bridgeHooks(), [] { return announcedVersion(); },
                                   [] { return fenwaSocketPath(userHome()); });
  return *b;
}

}  // namespace

void setNimbarAgentSessionBridge(std::function<std::function<nlohmann::json()>(const nlohmann::json&)> bridge) {
  agentSessionHook() = std::move(bridge);
}

// Sets process-wide callbacks and starts nothing. Calling it again replaces the settings callback,
// which the bridge looks up each time it is needed.
void nimbarUseCompanion(std::function<void()> showSettings) {
  settingsHook() = std::move(showSettings);
  setAgentSessionSnapshot([](const std::string& id) -> std::optional<AgentSession> {
    auto* model = installedModel();
    if (!model) return std::nullopt;
    // The session is copied into the result, so the caller holds no reference into the model's
    // map.
    auto it = model->agents().find(id);
    return it == model->agents().end() ? std::nullopt : std::optional(it->second);
  });
  setAgentSessionUnbind([](const std::string& id) {
    if (auto* model = installedModel()) bindAgent(*model, id, std::nullopt);
  });
  setNimbarAgentSessionBridge(agentSessionCall);
  NimbarFenwa::shared().setOpenURL([](const std::string& url) { nimbarOpenInFront(QUrl(QString::fromStdString(url))); });
  setPluginSurfacesChanged([] {
    auto* model = installedModel();
    // Other tabs keep their height: a changed card matters here only while the focus tab is
    // showing.
    if (!model || *model->tab != nimbarFocusTab) return;
    // Cleared before sizeChanged is called, so that the listener does not find the old height.
    model->contentHeight = 0;
    if (model->sizeChanged) model->sizeChanged();
  });
}

void nimbarUseCompanionViews(NimbarViewSlots& views) {
  views.companionNotice = [](NimbarModel& model, QWidget* parent) -> QWidget* {
    return new FenwaRequiredPanel(model, NimbarFenwa::shared(), parent);
  };
}

void nimbarCompanionStart(const std::string& version) {
  static bool started = false;
  if (started) return;
  started = true;
  // Has to come before the start, since the link announces this version. Later calls return above
  // and leave the first version in place.
  announcedVersion() = version.empty() ? "0" : version;
  bridge().start();
}

void nimbarOutgoing(const char* json) {
  if (json) bridge().outgoing(json);
}

void nimbarPluginOutgoing(const char* json) {
  if (json) bridge().plugin(json);
}

void nimbarCompanionRecordStatus() {
  if (auto* model = installedModel()) {
    model->fenwaConnected = false;
    model->fenwaInstalled = NimbarFenwa::shared().status().installed;
  }
}

// Reads the status afresh, unlike nimbarCompanionRecordStatus, and leaves the model's connection
// flag as it is. A companion that is connected stays marked as installed even if the status does
// not list it.
void nimbarCompanionApplicationsChanged() {
  auto& fenwa = NimbarFenwa::shared();
  fenwa.refresh();
  if (auto* model = installedModel()) model->fenwaInstalled = fenwa.connected() || fenwa.status().installed;
}

}  // namespace nimbar
