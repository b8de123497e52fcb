#include "panel/nimbar_composition.h"

#include "agents/list/agent_app_lookup.h"
#include "agents/list/agent_row_text.h"
#include "agents/requests/front_queue.h"
#include "companion/plugins/plugin_surfaces.h"
#include "core/language.h"
#include "core/log.h"
#include "core/main_queue.h"
#include "core/serial_queue.h"
#include "menubar/nimbar_menubar.h"
#include "model/focus_flow.h"
#include "model/nimbar_model.h"
#include "panel/controls/open_in_front.h"
#include "panel/onboarding_hooks.h"
#include "platform/screen_cast_watch.h"

#include <QUrl>

namespace nimbar {

namespace {

// The companion's plug-in cards the panel's size reads.
void measurePluginCards(NimbarPanelMeasures& m) {
  m.pluginCards = [] { return int(PluginSurfaceModel::shared().cards("nimbar").size()); };
}

// The model's menu bar and screen-sharing watch; the Sound page's import,
// preview and folder reach the controller and the file manager; the
// settings' events reach the first-run flow.
void composeControllerSeams(NimbarController& controller) {
  auto& model = controller.nimbarModel();
  model.hooks.menuBar = [] { return &nimbarMenuBar(); };
  // Quiet while sharing: a first read starts now, so the first alert
  // already knows.
  auto screenCast = std::make_shared<ScreenCastWatch>();
  screenCast->watched();
  model.hooks.screenWatched = [screenCast] { return screenCast->watched(); };
  auto& seams = model.agentIntake.services;
  seams.importSoundPack = [&controller] { controller.pickSoundPack(); };
  seams.playJingle = [&controller] { controller.playJingle(); };
  // A folder that nothing opens says where it is, on the message line.
  seams.openInFront = [&model](const std::string& path) {
    if (nimbarOpenInFront(QUrl::fromLocalFile(QString::fromStdString(path)))) return;
    logLine(logPanel(), "no application opened " + path);
    model.message = L("没有能打开它的应用，文件夹在 " + path, "No app here could open it; the folder is " + path);
  };
  seams.onboardingEvent = [](const std::string& event) {
    if (auto& hook = nimbarOnboardingEvent()) hook(event);
  };
}

// The rows' application names.
void composeAgentSeams(NimbarModel& model) {
  model.agentIntake.agentAppName = [](const AgentSession& session) {
    return agentAppName(session, agentBundleAppName);
  };
}

}  // namespace

std::unique_ptr<NimbarController> nimbarCompose(NimbarHostCallback callback, NimbarControllerServices services) {
  auto controller = std::make_unique<NimbarController>(callback, std::move(services));
  auto& model = controller->nimbarModel();
  measurePluginCards(controller->measures());
  composeControllerSeams(*controller);
  composeAgentSeams(model);
  installFocusFlow(model);
  return controller;
}

NimbarControllerServices nimbarDesktopServices() {
  NimbarControllerServices services;
  services.sessionWatch = makeSessionWatch();
  services.windowProbe = makeWindowProbe();
  services.pointerWatch = makePointerWatch();
  services.hotKeys = makeHotKeys();
  services.activation = makeActivation();
  services.desktopSettings = makeDesktopSettings();
  services.screenCapture = makeScreenCapture();
  services.statusItem = makeNimbarStatusItem();
  return services;
}

}  // namespace nimbar
