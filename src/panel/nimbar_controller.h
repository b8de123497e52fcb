#pragma once

#include "model/agent_session_saver.h"
#include "model/model_links.h"
#include "model/scheduler.h"
#include "panel/agent_backend.h"
#include "panel/compact_geometry.h"
#include "panel/placement.h"
#include "panel/shell_motion.h"
#include "panel/shell_state.h"
#include "panel/status_item.h"
#include "panel/view_slots.h"
#include "platform/activation.h"
#include "platform/audio_output.h"
#include "platform/desktop_settings.h"
#include "platform/hot_keys.h"
#include "platform/pointer_watch.h"
#include "platform/power_assertions.h"
#include "platform/screen_capture.h"
#include "platform/session_watch.h"
#include "platform/window_probe.h"

#include <QMetaObject>
#include <QObject>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

class QKeyEvent;
class QMenu;
class QMouseEvent;
class QNativeGestureEvent;
class QScreen;
class QTimer;

class QWheelEvent;
class QWindow;

namespace nimbar {

class NimbarAudio;
class NimbarModel;
class NimbarPanel;

using NimbarHostCallback = void (*)(const char* json);

// What the panel shows that other parts of the application measure. Each
// is optional; an empty one counts as nothing to show (or 0 points).
struct NimbarPanelMeasures {
  std::function<double()> gitPanelHeight;
  std::function<double()> menuBarPanelHeight;
  std::function<int()> pluginCards;
};

// Work of later subsystems that the controller's input and menus start.
// Each is filled by the subsystem that owns the work; an empty one does
// nothing (or answers false / none), and what depends on it stays hidden.
struct NimbarControllerHooks {
  // The journal takes a screenshot (PNG).
  std::function<void(const QByteArray& png)> insertJournalImage;
  // The journal tab's own keys (the task picker, submitting the entry);
  // true when the key was used. `editing`: a text field has the keyboard.
  std::function<bool(QKeyEvent* key, bool editing)> journalKey;
  // The Git tab's own keys (Escape cancels an open prompt card); true when
  // the key was used.
  std::function<bool(QKeyEvent* key, bool editing)> gitKey;
};

// The desktop services and neighbours the controller works with. The
// desktop services (the login session and the windows, the pointer, hot
// keys, activation, the desktop's settings, screenshots and the status
// item) are always given: the desktop's own (nimbarDesktopServices) or a
// test's stand-ins. The rest may be left out.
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
  // The pointer outside the application, global hot keys, which window has
  // the keyboard, the desktop's reduce-motion wish and screenshots.
  std::unique_ptr<PointerWatch> pointerWatch;
  std::unique_ptr<HotKeys> hotKeys;
  std::unique_ptr<Activation> activation;
  std::unique_ptr<DesktopSettings> desktopSettings;
  std::unique_ptr<ScreenCapture> screenCapture;
  // Where cues and tones sound; the platform's output when empty.
  std::unique_ptr<AudioOutput> audioOutput;
  // Seconds of a monotonic clock; the scheduler's uptime when empty.
  std::function<double()> uptime;
  // Whether a settings or other auxiliary window of the application shows.
  std::function<bool()> auxiliaryWindowVisible;
  // The Ctrl key is held now (the desktop's keyboard state when empty).
  std::function<bool()> commandHeld;
  // The status item that holds the panel's place in the menu bar.
  std::unique_ptr<NimbarStatusItem> statusItem;
  // Keep-awake's power holds; the desktop's when empty.
  std::unique_ptr<PowerAssertions> power;
  NimbarControllerHooks hooks;
};

// Whether the map may take wheel and pinch input: the panel is switched on,
// open on the map tab, visible and not covered, no menu of it shows, and
// the pointer is over its body.
struct NimbarMapInputState {
  bool enabled = false;
  bool open = false;
  int tab = 0;
  bool obscured = false;
  bool contextMenuOpen = false;
  bool panelVisible = false;
  bool cursorInBody = false;
};
bool nimbarAcceptsMapInput(const NimbarMapInputState& state);

// The map's direction of an arrow key's virtual key code (y grows
// downwards); none for any other key.
std::optional<std::pair<int, int>> nimbarMapArrowDirection(int code);

// The one controller of the notch panel: owns the model, the panel window
// and its shell, watches the screens and the login session, lays the panel
// out, saves and prunes the agent sessions, and tears all of it down.
class NimbarController : public QObject, public NimbarControllerLink {
  Q_OBJECT
 public:
  NimbarController(NimbarHostCallback callback, NimbarControllerServices services);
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
  bool agentsSavePending() const { return agentsSaver_.pending(); }
  bool pruneTimerActive() const;

  // Opens a session by id (a notification click, the host).
  void openAgent(const std::string& id);
  // Hooks were installed or removed outside the model (the first-run
  // flow): re-reads them and serves the agent socket once they are there.
  void refreshAgentHooks();

  // The application's own input that the panel reacts to (clicks, drags,
  // right clicks, keys, modifiers and pointer moves). True when the event
  // was taken.
  bool handleLocalInput(QObject* target, QEvent* event);

  // Whether the window takes clicks outside the body (a menu is showing).
  // Counted open too while a menu from popUp or a modal interaction holds
  // the panel.
  void setContextMenuOpen(bool open);
  bool contextMenuOpen() const { return contextMenuOpen_; }
  void updateMouseTransparency();

  // Pointer, hover and activation.
  void setHovering(bool on);
  void pointerMoved(QPointF global);
  void trackNimbarPointer(QPointF global, bool inside);
  bool deferLeaveCollapse() const;
  // Whether the pointer rests on a button of the collapsed bar; the hover
  // waits while it does.
  bool barButtonUnderPointer() const;
  void resumeHoverHeldByButton();
  void focusHoveredNimbar();
  bool pointerOnRequestCard() const;
  void takeKeyboardOnRequestCard();
  void claimGestureActivation();
  void claimKeyboardActivation();
  void scheduleGestureActivationRelease();
  void releaseGestureActivation();
  void releaseHoverKeyboard();
  // The panel taking the keyboard remembers the window that had it; the
  // panel giving it up hands it back there, unless another window has
  // taken it meanwhile.
  void noteKeyboardOwner();
  void giveKeyboardBack();
  bool panelHasKeyboard(const std::optional<ActiveWindow>& front) const;
  std::optional<ActiveWindow> keyboardOwner() const { return keyboardOwner_; }
  bool pointerInsideBody() const override { return pointerInsideBody_; }
  bool leavePending() const { return static_cast<bool>(leaveWork_); }
  bool hoverGate() const { return hoverGate_; }
  std::optional<ActiveWindow> yieldedApp() const { return yieldedApp_; }
  // An outside click (another application): collapses unless something
  // holds the panel open.
  void outsideClick();
  // The volume popover opened or closed; closed with the pointer outside
  // the body, the leave that it held back goes ahead unless a press outside
  // the panel closed it.
  void volumeControlChanged();
  // A press outside the panel closes the volume popover; the panel stays.
  void closeVolumeControlByPress();

  // Keys and hot keys.
  bool key(QKeyEvent* event);
  bool mapArrowKey(std::optional<int> code, bool editing);
  void modifiersChanged(Qt::KeyboardModifiers modifiers);
  void focusTextInput();
  void registerHotKey();
  void showHotKeyError(const std::string& text);
  void hotKeyRefused(uint32_t id);
  void reportPlacement();
  void updateSettingsKey();
  void hotKeyPressed(uint32_t id);
  void takeKeyboardForHotKey();

  // Context menu, status item, settings, capture and greeting.
  bool shouldShowContextMenu(QPointF windowPoint) const;
  QMenu* contextMenu();
  // Shows a menu over the panel without waiting for it and takes it over:
  // the panel counts a menu as open until it closes; then, once the item
  // chosen (if any) has run, contextMenuClosed hears whether a
  // NimbarMenuItem fired, and the menu deletes itself.
  void popUp(QMenu* menu, QPoint global);
  // Holds the panel for a window the user answers (a chooser) until the
  // returned function is called (or the window is gone): pending hover and
  // leave work is cancelled, the panel neither collapses nor follows hover
  // meanwhile. A `window` without a parent is made a transient child of
  // the panel, kept above it, until the end. Calling the end again does
  // nothing.
  std::function<void()> beginModalInteraction(QWidget* window);
  void contextMenuClosed(bool actionPerformed, QPointF cursor);
  bool menuJustClosed() const;
  void pausePopUps(int minutes);
  void hideNimbar();
  void syncStatusItem();
  void captureScreenIntoJournal() override;
  void reduceMotionChanged();

  // NimbarControllerLink
  const NimbarModel* model() const override { return model_.get(); }
  void preferencesChanged() override;
  double notchWidth() const override { return metrics_.notchWidth; }
  double compactNotchWidth() const override { return metrics_.compactNotchWidth; }
  double compactHeight() const override { return metrics_.compactHeight; }
  std::optional<NimbarCompactPresentation> collapsedPresentation() override { return compactPresentation(); }
  void hover(bool inside) override;
  void showSettings() override;
  void relinquishGestureActivation() override;
  void armHoverCooldown() override;
  void cancelInteractionWork() override;
  void focusHoveredMap() override;
  // The map tab shows under the pointer and may take wheel and pinch input.
  bool acceptsMapInput(QWindow* eventWindow, QPointF cursor) const;
  // One pinch event's magnification on the map; returns acceptsMapInput.
  bool applyMapMagnify(double magnification, QWindow* eventWindow, QPointF cursor);
  // One wheel event on the map; returns acceptsMapInput.
  bool handleMapScroll(QWheelEvent* event);
  // Zoom of the agents list: the tab shows under the pointer and may take
  // it; the start of a gesture (aimed at the hovered row); at most one open
  // or close step a gesture; the pinch and Ctrl+wheel events (true when
  // taken).
  bool acceptsAgentZoom() const;
  void beginAgentZoom();
  void applyAgentZoom(double expandAt, double collapseAt);
  bool handleAgentPinch(QNativeGestureEvent* event);
  bool handleAgentWheelZoom(QWheelEvent* event);
  void updatePopupEscapeKey() override;
  void updateAgentJumpKey() override;
  void greet(bool once) override;
  void playPreviewCue() override;
  void playPreviewTone(double hertz) override;
  void playCue(NimbarCue cue, bool preview) override;
  void playTone(double hertz, bool preview) override;
  void stopSounds() override;
  NimbarAudio& audio() { return *audio_; }
  // Lets the user pick a sound-pack folder and imports it.
  void pickSoundPack();
  // The start-up tune at the preference volume (the settings' preview).
  void playJingle();

  // The seams the composition fills (nimbar_composition.h), and the views
  // the panel was built with.
  NimbarControllerHooks& hooks() { return services_.hooks; }
  NimbarPanelMeasures& measures() { return services_.measures; }
  const NimbarViewSlots& views() const { return services_.views; }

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
  void startServices();
  bool reducesMotion() const;
  // The desktop asks for reduced motion.
  bool systemReducesMotion() const;
  double uptime() const;
  bool panelIsKey() const;
  bool editingText() const;
  bool ours(const ActiveWindow& window) const;
  bool handlePanelMouse(QMouseEvent* event, bool inPanel);
  void setHotKey(uint32_t id, bool wanted, uint32_t keyCode, uint32_t modifiers);
  void leaveWorkFired();
  void hoverWorkFired();
  std::optional<QRectF> statusAnchor() const;
  bool soundSilenced(bool preview) const;
  void resetAgentZoom();

  NimbarControllerServices services_;
  NimbarScheduler& scheduler_;
  std::unique_ptr<NimbarShellState> shell_;
  std::unique_ptr<NimbarModel> model_;
  std::unique_ptr<NimbarPanel> panel_;
  std::unique_ptr<NimbarShellMotion> motion_;
  std::unique_ptr<NimbarAudio> audio_;
  std::vector<QMetaObject::Connection> screenConnections_;
  QTimer* agentPruneTimer_ = nullptr;
  AgentSessionSaver agentsSaver_;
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
  // What sets contextMenuOpen_: the flag setContextMenuOpen leaves, and
  // the menus and modal windows that hold the panel now.
  bool contextMenuFlag_ = false;
  int interactionHolds_ = 0;
  void holdInteraction(int change);
  // Through Xwayland the X server learns nothing of the pointer once it
  // left the application's windows: where it was when it left the panel,
  // while the server still reports just that.
  std::optional<QPointF> leftAt_;
  bool stopped_ = false;
  bool volumeControlShown_ = false;
  bool volumeClosedByPress_ = false;

  // Hover and activation.
  NimbarWork hoverWork_, leaveWork_, releaseWork_, shortcutHintWork_;
  bool hoverHeldByButton_ = false;
  bool hoverGate_ = false;
  double hoverCooldownUntil_ = 0;
  std::optional<ActiveWindow> yieldedApp_;
  std::optional<ActiveWindow> keyboardOwner_;
  bool gestureActivationYielded_ = false;
  double lastPanelClick_ = -1e300;
  bool pointerInsideBody_ = false;
  // The agent-list zoom gesture under way.
  double agentZoomTotal_ = 0;
  bool agentZoomFired_ = false;
  std::optional<std::string> agentZoomTarget_;
  bool agentZoomStarted_ = false;
  double agentWheelQuietUntil_ = 0;
  // Menus, status item and greeting.
  std::optional<double> menuClosedAt_;
  std::optional<bool> reportedMenuBarDock_;
  bool greeted_ = false;
  bool hotKeyFailureShown_ = false;
  std::string hotKeyError_;  // the registration failure on the message line
  std::tuple<const void*, int, quint64> lastInput_{nullptr, 0, 0};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nimbar
