#pragma once

#include "model/model_links.h"
#include "model/scheduler.h"
#include "panel/agent_backend.h"
#include "panel/compact_geometry.h"
#include "panel/placement.h"
#include "panel/shell_motion.h"
#include "panel/shell_state.h"
#include "panel/view_slots.h"
#include "platform/session_watch.h"
#include "platform/window_probe.h"

#include <QMetaObject>
#include <QObject>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QScreen;
class QTimer;

namespace nimbar {

class NimbarModel;
class NimbarPanel;

using NimbarHostCallback = void (*)(const char* json);

// What the panel shows that other parts of the application measure. Each
// is optional; an empty one counts as nothing to show (or 0 points).
struct NimbarPanelMeasures {
  // The collapsed bar shows the cat (not a focus-timer glyph).
  std::function<bool()> showsCat;
  std::function<std::optional<int>()> liveAgentCount;
  std::function<std::optional<std::string>()> compactStatus;
  std::function<std::vector<std::string>()> compactExtras;
  std::function<double()> gitPanelHeight;
  std::function<double()> agentPanelEstimatedHeight;
  std::function<double()> menuBarPanelHeight;
  std::function<int()> pluginCards;
  // The desktop asks for reduced motion.
  std::function<bool()> systemReducesMotion;
};

// The desktop services and neighbours the controller works with. Empty
// ones are replaced by the platform's own (services) or left out (the rest).
struct NimbarControllerServices {
  std::unique_ptr<SessionWatch> sessionWatch;
  std::unique_ptr<WindowProbe> windowProbe;
  std::unique_ptr<NimbarAgentBackend> agents;
  NimbarScheduler* scheduler = nullptr;
  NimbarPanelMeasures measures;
  const NimbarCompactMetrics* metrics = nullptr;
  // The screens as the layout sees them; the application's screens when empty.
  std::function<std::vector<NimbarScreenInfo>()> screens;
  std::function<QPointF()> pointerLocation;
  // The panel's views; empty slots draw nothing.
  NimbarViewSlots views;
};

// The one controller of the notch panel: owns the model, the panel window
// and its shell, watches the screens and the login session, lays the panel
// out, saves and prunes the agent sessions, and tears all of it down.
class NimbarController : public QObject, public NimbarControllerLink {
  Q_OBJECT
 public:
  explicit NimbarController(NimbarHostCallback callback, NimbarControllerServices services = {});
  ~NimbarController() override;

  NimbarModel& nimbarModel() { return *model_; }
  NimbarPanel& panel() { return *panel_; }
  NimbarShellState& shell() { return *shell_; }

  // Tears everything down, in order; the controller may then be released.
  void stop();
  bool stopped() const { return stopped_; }

  // Layout (placement, size and screens).
  void requestLayout();
  void layout();
  void refreshFullscreen(bool settle);
  QRectF bodyTarget() const { return bodyTarget_; }
  const NimbarScreenMetrics& screenMetrics() const { return metrics_; }
  int layoutPasses() const { return layoutPasses_; }
  std::optional<uint32_t> displayID() const { return displayID_; }
  NimbarCompactPresentation compactPresentation();

  // The login session and the displays.
  bool screenSleeping() const { return screenSleeping_; }
  bool sessionLocked() const { return sessionLocked_; }
  bool fullscreenSpace() const { return fullscreenSpace_; }
  bool obscured() const override { return screenSleeping_ || sessionLocked_ || fullscreenSpace_; }
  void screensWillSleep();
  void screensDidWake();
  void sessionVisibilityChanged(bool hidden);

  // Sessions.
  void scheduleAgentsSave();
  void saveAgentsNow();
  bool agentsSavePending() const { return static_cast<bool>(agentsSaveWork_); }
  bool pruneTimerActive() const;

  // Opens a session by id (a notification click, the host).
  void openAgent(const std::string& id);

  // The application's own input that the panel reacts to: Alt+Space
  // toggles the panel, a click in another window of the application
  // collapses it. True when the event was taken.
  bool handleLocalInput(QObject* target, QEvent* event);

  // Whether the window takes clicks outside the body (a menu is showing).
  void setContextMenuOpen(bool open);
  void updateMouseTransparency();

  // NimbarControllerLink
  const NimbarModel* model() const override { return model_.get(); }
  void preferencesChanged() override;
  double notchWidth() const override { return metrics_.notchWidth; }
  double compactNotchWidth() const override { return metrics_.compactNotchWidth; }
  double compactHeight() const override { return metrics_.compactHeight; }
  std::optional<NimbarCompactPresentation> collapsedPresentation() override { return compactPresentation(); }

 private:
  void watchScreens();
  void watchScreen(QScreen* screen);
  void settleShell();
  std::vector<NimbarScreenInfo> screens() const;
  QPointF pointer() const;
  NimbarMotionSettings motionSettings() const;
  double expandedHeight() const;
  void startAgents();
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool collapseBlocked() const;

  NimbarControllerServices services_;
  NimbarScheduler& scheduler_;
  std::unique_ptr<NimbarShellState> shell_;
  std::unique_ptr<NimbarModel> model_;
  std::unique_ptr<NimbarPanel> panel_;
  std::unique_ptr<NimbarShellMotion> motion_;
  std::vector<QMetaObject::Connection> screenConnections_;
  QTimer* agentPruneTimer_ = nullptr;
  NimbarWork agentsSaveWork_;
  NimbarWork layoutWork_;
  NimbarWork fullscreenWork_;
  std::optional<std::pair<NimbarCompactInput, NimbarCompactPresentation>> compactCache_;

  NimbarScreenMetrics metrics_;
  QRectF bodyTarget_;
  std::optional<int> lastLayoutTab_;
  int layoutPasses_ = 0;
  std::optional<uint32_t> displayID_;
  bool screenSleeping_ = false;
  bool sessionLocked_ = false;
  bool fullscreenSpace_ = false;
  bool contextMenuOpen_ = false;
  bool stopped_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nimbar
