// The controller's pointer, keys, hot keys, menus and desktop reactions,
// over fake desktop services and a hand-moved clock.
#include "core/defaults_store.h"
#include "model/model_keepawake.h"
#include "model/nimbar_model.h"
#include "model/tabs.h"
#include "panel/controls/menu_item.h"
#include "panel/controls/open_menus_accessible.h"
#include "panel/nimbar_controller.h"
#include "panel/nimbar_panel_window.h"
#include "panel/status_item.h"
#include "platform/audio_output_fake.h"
#include "platform/activation_fake.h"
#include "platform/desktop_settings_fake.h"
#include "platform/hot_keys_fake.h"
#include "platform/pointer_watch_fake.h"
#include "platform/power_assertions_fake.h"
#include "platform/session_watch_fake.h"
#include "platform/window_probe_fake.h"
#include "temp_home.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QKeyEvent>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPointer>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <QDialog>

#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <unistd.h>

namespace nimbar {
namespace {

std::vector<nlohmann::json>& hostMessages() {
  static std::vector<nlohmann::json> messages;
  return messages;
}
void recordHost(const char* json) { hostMessages().push_back(nlohmann::json::parse(json)); }

class TestStatusItem : public NimbarStatusItem {
 public:
  bool available() const override { return true; }
  void show() override { on = true; }
  void hide() override { on = false; }
  bool shown() const override { return on; }
  std::optional<QRect> geometry() const override { return std::nullopt; }
  bool on = false;
};

class TestCapture : public ScreenCapture {
 public:
  bool available() const override { return here; }
  void capture(QScreen*, std::function<void(ScreenCaptureResult)> done) override {
    done({png, png ? "" : "failed"});
  }
  bool here = true;
  std::optional<QByteArray> png;
};

struct Panel {
  test::TempHome home;
  ManualScheduler clock;
  QPointF pointer{10, 700};
  bool ctrl = false;
  bool auxiliary = false;
  FakeHotKeys* keys;
  FakeActivation* activation;
  FakeDesktopSettings* settings;
  FakePointerWatch* watch;
  TestStatusItem* item;
  TestCapture* capture;
  std::vector<std::string> hookLog;
  FakeAudioOutput* audio = nullptr;
  std::unique_ptr<NimbarController> controller;

  explicit Panel(std::function<void(NimbarControllerServices&)> adjust = {}) {
    DefaultsStore::setShared(home.configHome() / "defaults.json");
    hostMessages().clear();
    NimbarControllerServices s;
    s.sessionWatch = std::make_unique<FakeSessionWatch>();
    s.windowProbe = std::make_unique<FakeWindowProbe>();
    s.scheduler = &clock;
    s.screens = [] { return std::vector<NimbarScreenInfo>{{QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 800), 0, {}, {}}}; };
    s.pointerLocation = [this] { return pointer; };
    s.commandHeld = [this] { return ctrl; };
    s.auxiliaryWindowVisible = [this] { return auxiliary; };
    auto k = std::make_unique<FakeHotKeys>();
    keys = k.get();
    s.hotKeys = std::move(k);
    auto a = std::make_unique<FakeActivation>();
    activation = a.get();
    s.activation = std::move(a);
    auto d = std::make_unique<FakeDesktopSettings>();
    settings = d.get();
    s.desktopSettings = std::move(d);
    auto w = std::make_unique<FakePointerWatch>();
    watch = w.get();
    s.pointerWatch = std::move(w);
    auto i = std::make_unique<TestStatusItem>();
    item = i.get();
    s.statusItem = std::move(i);
    auto c = std::make_unique<TestCapture>();
    capture = c.get();
    s.screenCapture = std::move(c);
    auto o = std::make_unique<FakeAudioOutput>();
    audio = o.get();
    s.audioOutput = std::move(o);
    s.hooks.insertJournalImage = [this](const QByteArray& png) { hookLog.push_back("image " + std::to_string(png.size())); };
    if (adjust) adjust(s);
    controller = std::make_unique<NimbarController>(recordHost, std::move(s));
  }
  ~Panel() { controller->stop(); }

  NimbarModel& model() { return controller->nimbarModel(); }
  QRectF body() const { return controller->bodyTarget(); }
  void moveTo(QPointF p) {
    pointer = p;
    controller->pointerMoved(p);
  }
  void moveOnto() { moveTo(body().center()); }
  void moveAway() { moveTo(QPointF(10, 700)); }
  void setPref(std::function<void(NimbarPreferences&)> change) {
    NimbarPreferences p = *model().pref;
    change(p);
    model().pref = p;
  }
};

nlohmann::json lastSent(const std::string& action) {
  for (auto it = hostMessages().rbegin(); it != hostMessages().rend(); ++it)
    if (it->value("action", "") == action) return *it;
  return nullptr;
}

bool sent(const std::string& action) {
  for (const auto& m : hostMessages())
    if (m.value("action", "") == action) return true;
  return false;
}

}  // namespace

TEST(ControllerInput, HoverOpensAfterTheDelayUnlessLeftOrCtrlHeld) {
  {
    Panel p;
    p.moveOnto();
    EXPECT_TRUE(*p.model().hovering);
    p.clock.advance(0.1);
    EXPECT_FALSE(*p.model().open);
    p.clock.advance(0.06);  // the 0.15 s delay has passed
    EXPECT_TRUE(*p.model().open);
  }
  {
    Panel p;
    p.moveOnto();
    p.clock.advance(0.1);
    p.moveAway();  // leaves before the delay: nothing opens
    p.clock.advance(1);
    EXPECT_FALSE(*p.model().open);
    EXPECT_FALSE(*p.model().hovering);
  }
  {
    Panel p;
    p.ctrl = true;  // Ctrl is for dragging icons
    p.moveOnto();
    p.clock.advance(1);
    EXPECT_FALSE(*p.model().open);
  }
}

TEST(ControllerInput, LeavingCollapsesAfterLeaveDelayUnlessHeldOpen) {
  Panel p;
  p.moveOnto();
  p.clock.advance(0.2);
  ASSERT_TRUE(*p.model().open);
  p.clock.advance(1);
  // Out and back in within the leave delay: stays open.
  p.moveAway();
  p.clock.advance(0.1);
  p.moveOnto();
  p.clock.advance(1);
  EXPECT_TRUE(*p.model().open);
  // The volume popover holds it open; closed, leaving collapses the panel.
  p.model().volumeControlOpen = true;
  p.moveAway();
  p.clock.advance(1);
  EXPECT_TRUE(*p.model().open);
  EXPECT_TRUE(*p.model().volumeControlOpen);
  // Closed (Escape) with the pointer still away, the leave it held back
  // goes ahead; closed with the pointer on the body, nothing collapses.
  p.model().volumeControlOpen = false;
  p.clock.advance(0.3);
  EXPECT_FALSE(*p.model().open);
  p.moveOnto();
  p.clock.advance(0.2);
  ASSERT_TRUE(*p.model().open);
  p.model().volumeControlOpen = true;
  p.model().volumeControlOpen = false;
  p.clock.advance(1);
  EXPECT_TRUE(*p.model().open);
}

TEST(ControllerInput, CollapsingUnderThePointerCoolsHoverDown) {
  Panel p;
  p.moveOnto();
  p.clock.advance(0.2);
  ASSERT_TRUE(*p.model().open);
  p.moveTo(QPointF(p.body().center().x(), 10));  // over the bar's place
  p.model().collapse();
  EXPECT_TRUE(p.controller->hoverGate());
  p.controller->hover(true);  // resting on the bar does not reopen it
  p.clock.advance(1);
  EXPECT_FALSE(*p.model().open);
  p.moveAway();  // leaving opens the gate
  EXPECT_FALSE(p.controller->hoverGate());
  p.moveOnto();
  p.clock.advance(0.2);
  EXPECT_TRUE(*p.model().open);
}

TEST(ControllerInput, ActivationIsHandedBackAfterLeaving) {
  struct Case {
    const char* name;
    bool recentClick, switched, auxiliary;
    double after;
    bool yielded;
  };
  for (const Case& c : std::vector<Case>{{"plain", false, false, false, 0.3, true},
                                         {"after a click", true, false, false, 1.3, true},
                                         {"after a click, too early", true, false, false, 0.3, false},
                                         {"user switched", false, true, false, 2, false},
                                         {"settings window shows", false, false, true, 2, false}}) {
    Panel p;
    p.activation->active = ActiveWindow{42, 4242};
    p.model().reveal(true);  // the agents tab is current
    p.moveOnto();
    ASSERT_EQ(p.controller->yieldedApp(), (ActiveWindow{42, 4242})) << c.name;
    ASSERT_FALSE(p.activation->activated.empty()) << c.name;
    if (c.recentClick) {
      QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), p.body().center(), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
      p.controller->handleLocalInput(p.controller->panel().hostingView(), &press);
    }
    // The panel now has the keyboard, as the window manager would say.
    p.activation->active = ActiveWindow{p.controller->panel().winId(), 0};
    if (c.switched) p.activation->active = ActiveWindow{77, 7777};
    p.auxiliary = c.auxiliary;
    p.model().pinned = true;  // keep it open while leaving
    p.moveAway();
    p.clock.advance(c.after);
    EXPECT_EQ(p.activation->yielded.size(), c.yielded ? 1u : 0u) << c.name;
  }
}

// The panel taking the keyboard for a tab that does not activate the
// application gives it back to the window that had it as soon as it gives
// it up, unless another window has taken it meanwhile; a collapse under the
// pointer hands back the activation taken for the agents tab.
TEST(ControllerInput, KeyboardGoesBackToTheWindowThatHadIt) {
  struct Case {
    const char* name;
    int tab;
    bool collapse, switched;
    std::vector<ActiveWindow> yielded;
  };
  const ActiveWindow editor{42, 4242};
  for (const Case& c : std::vector<Case>{{"leaving a plain tab", 8, false, false, {editor}},
                                         {"collapsing a plain tab", 8, true, false, {editor}},
                                         {"another window took it", 8, false, true, {}},
                                         {"collapsing the agents tab", 4, true, false, {editor}}}) {
    Panel p;
    p.activation->active = editor;
    p.model().reveal(true);
    p.model().tab = c.tab;
    p.moveOnto();
    EXPECT_EQ(p.controller->keyboardOwner(), editor) << c.name;
    EXPECT_TRUE(p.controller->panel().takesFocus()) << c.name;
    p.activation->active = ActiveWindow{p.controller->panel().winId(), static_cast<int64_t>(::getpid())};
    if (c.switched) p.activation->active = ActiveWindow{77, 7777};
    if (c.collapse) {
      p.model().collapse();
      p.controller->layout();
    } else {
      p.moveAway();
    }
    p.clock.advance(2);
    EXPECT_EQ(p.activation->yielded, c.yielded) << c.name;
    EXPECT_FALSE(p.controller->panel().takesFocus()) << c.name;
  }
}

TEST(ControllerInput, PanelKeys) {
  Panel p;
  p.model().reveal(true);
  auto press = [&](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, key, mods);
    return p.controller->key(&e);
  };
  // Ctrl+Tab and Ctrl+Shift+Tab (Backtab) cycle through the tabs.
  const int first = *p.model().tab;
  EXPECT_TRUE(press(Qt::Key_Tab, Qt::ControlModifier));
  EXPECT_NE(*p.model().tab, first);
  EXPECT_TRUE(press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier));
  EXPECT_EQ(*p.model().tab, first);
  // Ctrl+7 with fewer tabs in the bar does nothing but is taken.
  EXPECT_TRUE(press(Qt::Key_7, Qt::ControlModifier));
  EXPECT_EQ(*p.model().tab, first);
  const auto order = p.model().tabBarOrder();
  EXPECT_TRUE(press(Qt::Key_0 + static_cast<int>(order.size()), Qt::ControlModifier));
  EXPECT_EQ(*p.model().tab, order.back());
  EXPECT_FALSE(press(Qt::Key_A));
  // Escape closes the volume popover first, then the panel.
  p.model().volumeControlOpen = true;
  EXPECT_TRUE(press(Qt::Key_Escape));
  EXPECT_FALSE(*p.model().volumeControlOpen);
  EXPECT_TRUE(*p.model().open);
  EXPECT_TRUE(press(Qt::Key_Escape));
  EXPECT_FALSE(*p.model().open);
  // Ctrl+, opens the settings (through the host).
  p.model().reveal(true);
  EXPECT_TRUE(press(Qt::Key_Comma, Qt::ControlModifier));
  EXPECT_TRUE(sent("open-settings"));
  EXPECT_FALSE(*p.model().open);
}

TEST(ControllerInput, MapInputOnlyOnTheOpenMapUnderThePointer) {
  const NimbarMapInputState on{true, true, 0, false, false, true, true};
  struct Case {
    const char* name;
    std::function<void(NimbarMapInputState&)> change;
    bool accepted;
  } cases[] = {
      {"all holds", [](auto&) {}, true},
      {"switched off", [](auto& s) { s.enabled = false; }, false},
      {"closed", [](auto& s) { s.open = false; }, false},
      {"the agents tab", [](auto& s) { s.tab = 4; }, false},
      {"covered", [](auto& s) { s.obscured = true; }, false},
      {"a menu shows", [](auto& s) { s.contextMenuOpen = true; }, false},
      {"hidden", [](auto& s) { s.panelVisible = false; }, false},
      {"pointer outside the body", [](auto& s) { s.cursorInBody = false; }, false},
  };
  for (const auto& c : cases) {
    NimbarMapInputState state = on;
    c.change(state);
    EXPECT_EQ(nimbarAcceptsMapInput(state), c.accepted) << c.name;
  }
  struct Arrow {
    int code;
    std::optional<std::pair<int, int>> direction;
  } arrows[] = {{123, std::pair{-1, 0}}, {124, std::pair{1, 0}}, {125, std::pair{0, 1}}, {126, std::pair{0, -1}}, {36, std::nullopt}};
  for (const auto& a : arrows) EXPECT_EQ(nimbarMapArrowDirection(a.code), a.direction) << a.code;

  // The fixed tab order never shows the map: on the open panel the wheel
  // reaches the views untouched and the arrows are not taken.
  Panel p;
  p.model().reveal(true);
  p.moveOnto();
  const int revision = p.model().mapDirectInputRevision;
  QWheelEvent wheel(QPointF(10, 10), p.body().center(), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  EXPECT_FALSE(p.controller->handleLocalInput(&p.controller->panel(), &wheel));
  EXPECT_EQ(p.model().mapDirectInputRevision, revision);
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  EXPECT_FALSE(p.controller->key(&right));
}

// A layout on a screen whose notch metrics changed tells the views (they
// draw from those metrics); one on the same screen does not. After a layout
// the pointer is checked against the new body: a still pointer the body
// came under is inside it.
TEST(ControllerInput, ALayoutAnnouncesNewScreenMetricsAndChecksThePointer) {
  std::vector<NimbarScreenInfo> screens{{QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 800), 0, {}, {}}};
  Panel p([&](NimbarControllerServices& s) { s.screens = [&] { return screens; }; });
  p.controller->layout();
  int announced = 0;
  QObject::connect(&p.model(), &NimbarModel::modelChanged, [&] { ++announced; });
  p.controller->layout();
  EXPECT_EQ(announced, 0) << "the same screen";
  screens[0] = {QRectF(0, 0, 1280, 800), QRectF(0, 32, 1280, 768), 32, QRectF(0, 0, 540, 32),
                QRectF(740, 0, 540, 32)};
  p.controller->layout();
  EXPECT_EQ(announced, 1) << "a notched screen";

  p.pointer = p.body().center();  // no move reported: the body came to it
  ASSERT_FALSE(p.controller->pointerInsideBody());
  p.controller->layout();
  EXPECT_TRUE(p.controller->pointerInsideBody());
}

TEST(ControllerInput, EscapeClosesAnOpenedSessionAsItsCloseButtonDoes) {
  Panel p;
  for (const char* id : {"a", "b"}) p.model().setAgent(agentNewSession(id, "claude", "/home/me/app", AgentStatus::working, 1, 1));
  p.model().reveal(true);
  p.model().tab = nimbarAgentsTab;
  p.model().toggleAgentDetail("a", true);
  ASSERT_TRUE(p.model().agentListFrozen->has_value());
  ASSERT_TRUE(p.model().agentComposerFocus.has_value());
  int resized = 0;
  const auto layout = p.model().sizeChanged;
  p.model().sizeChanged = [&] {
    ++resized;
    layout();
  };
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_TRUE(p.controller->key(&escape));
  EXPECT_FALSE(p.model().agentDetail->has_value());
  EXPECT_FALSE(p.model().agentListFrozen->has_value()) << "the list order follows the sessions again";
  EXPECT_FALSE(p.model().agentComposerFocus.has_value()) << "no composer waits for the keyboard";
  EXPECT_EQ(resized, 1) << "the panel is told its size changed";
  EXPECT_TRUE(*p.model().open);
  QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_TRUE(p.controller->key(&again));
  EXPECT_FALSE(*p.model().open) << "a second Escape collapses the panel";
}

TEST(ControllerInput, AgentListZoomOpensAndClosesOneStepAGesture) {
  Panel p;
  for (const char* id : {"a", "b"}) p.model().setAgent(agentNewSession(id, "claude", "/home/me/app", AgentStatus::working, 1, 1));
  p.model().reveal(true);
  p.model().tab = nimbarAgentsTab;
  p.moveOnto();
  p.model().agentRowHovered = std::string("a");
  quint64 stamp = 0;
  auto wheel = [&](int angle, Qt::KeyboardModifiers modifiers, Qt::ScrollPhase phase = Qt::NoScrollPhase,
                   QPoint pixels = {}) {
    QWheelEvent event(QPointF(10, 10), p.body().center(), pixels, QPoint(0, angle), Qt::NoButton, modifiers, phase,
                      false);
    event.setTimestamp(++stamp);
    return p.controller->handleLocalInput(&p.controller->panel(), &event);
  };
  auto pinch = [&](Qt::NativeGestureType type, double value = 0) {
    QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(10, 10), p.body().center(),
                              p.body().center(), value, QPointF());
    event.setTimestamp(++stamp);
    return p.controller->handleLocalInput(&p.controller->panel(), &event);
  };
  const std::optional<std::string> none;

  // A plain wheel scrolls the list; Ctrl with another modifier is no zoom.
  EXPECT_FALSE(wheel(120, Qt::NoModifier));
  EXPECT_FALSE(wheel(120, Qt::ControlModifier | Qt::ShiftModifier));
  EXPECT_EQ(*p.model().agentDetail, none);
  // A Ctrl+wheel click opens the hovered session; clicks right after are
  // swallowed, each pushing the quiet on.
  EXPECT_TRUE(wheel(120, Qt::ControlModifier));
  EXPECT_EQ(*p.model().agentDetail, std::optional<std::string>("a"));
  p.clock.advance(0.3);
  EXPECT_TRUE(wheel(-120, Qt::ControlModifier));
  p.clock.advance(0.3);
  EXPECT_TRUE(wheel(-120, Qt::ControlModifier));
  EXPECT_EQ(*p.model().agentDetail, std::optional<std::string>("a"));
  p.clock.advance(0.5);
  EXPECT_TRUE(wheel(-120, Qt::ControlModifier));
  EXPECT_EQ(*p.model().agentDetail, none);
  // Touchpad: points add up to 40 within one gesture; momentum is swallowed.
  p.clock.advance(1);
  EXPECT_TRUE(wheel(0, Qt::ControlModifier, Qt::ScrollBegin, QPoint(0, 25)));
  EXPECT_EQ(*p.model().agentDetail, none);
  EXPECT_TRUE(wheel(0, Qt::ControlModifier, Qt::ScrollUpdate, QPoint(0, 25)));
  EXPECT_EQ(*p.model().agentDetail, std::optional<std::string>("a"));
  EXPECT_TRUE(wheel(0, Qt::ControlModifier, Qt::ScrollEnd));
  EXPECT_TRUE(wheel(0, Qt::ControlModifier, Qt::ScrollMomentum, QPoint(0, -90)));
  EXPECT_EQ(*p.model().agentDetail, std::optional<std::string>("a"));

  // A pinch over another row opens it once; pinching on does nothing more
  // until the fingers lift; pinching in closes it.
  p.model().agentRowHovered = std::string("b");
  EXPECT_TRUE(pinch(Qt::BeginNativeGesture));
  EXPECT_TRUE(pinch(Qt::ZoomNativeGesture, 0.1));
  EXPECT_EQ(*p.model().agentDetail, std::optional<std::string>("a"));
  EXPECT_TRUE(pinch(Qt::ZoomNativeGesture, 0.06));
  EXPECT_EQ(*p.model().agentDetail, std::optional<std::string>("b"));
  EXPECT_TRUE(pinch(Qt::ZoomNativeGesture, -0.5));
  EXPECT_EQ(*p.model().agentDetail, std::optional<std::string>("b"));
  EXPECT_TRUE(pinch(Qt::EndNativeGesture));
  EXPECT_TRUE(pinch(Qt::BeginNativeGesture));
  EXPECT_TRUE(pinch(Qt::ZoomNativeGesture, -0.14));
  EXPECT_EQ(*p.model().agentDetail, none);
  EXPECT_TRUE(pinch(Qt::EndNativeGesture));

  // Away from the body, or with the clean-up offer showing, the list takes
  // no zoom; the end of such a gesture is not taken either.
  p.pointer = QPointF(10, 700);
  EXPECT_FALSE(pinch(Qt::BeginNativeGesture));
  EXPECT_FALSE(pinch(Qt::ZoomNativeGesture, 0.5));
  EXPECT_FALSE(pinch(Qt::EndNativeGesture));
  EXPECT_FALSE(wheel(120, Qt::ControlModifier));
  EXPECT_EQ(*p.model().agentDetail, none);
}

TEST(ControllerInput, HotKeysComeAndGoWithTheirConditions) {
  Panel p;
  EXPECT_EQ(p.keys->keys.at(1), (FakeHotKeys::Key{49, 2048}));  // Alt+Space opens
  EXPECT_FALSE(p.keys->registered(4));
  p.moveOnto();  // Ctrl+, only while the pointer is over the body
  EXPECT_EQ(p.keys->keys.at(4), (FakeHotKeys::Key{43, 256}));
  p.moveAway();
  EXPECT_FALSE(p.keys->registered(4));
  p.keys->press(1);
  EXPECT_TRUE(*p.model().open);
  p.keys->press(1);
  EXPECT_FALSE(*p.model().open);
  // Escape only while an agent pop-up nobody touched shows.
  p.model().reveal(false);
  p.model().agentPopupUntouched = true;
  EXPECT_TRUE(p.keys->registered(2));
  p.keys->press(2);
  EXPECT_FALSE(*p.model().open);

  Panel taken([](NimbarControllerServices& s) {
    static_cast<FakeHotKeys*>(s.hotKeys.get())->refused.insert({49, 2048});
  });
  EXPECT_EQ(*taken.model().message, "Couldn't register Alt+Space (another app may be using it)");
  Panel wayland([](NimbarControllerServices& s) { static_cast<FakeHotKeys*>(s.hotKeys.get())->availableHere = false; });
  EXPECT_EQ(*wayland.model().message, "Global shortcuts are not available on this desktop");
  // A desktop that asks the user first (the shortcuts portal) may turn the
  // key down later; only the open key's refusal is reported.
  Panel later;
  later.moveOnto();
  ASSERT_TRUE(later.keys->registered(nimbarSettingsKeyID));
  later.keys->turnDown(nimbarSettingsKeyID);
  EXPECT_EQ(*later.model().message, "");
  later.keys->turnDown(1);
  EXPECT_EQ(*later.model().message, "Couldn't register Alt+Space (another app may be using it)");
}

TEST(ControllerInput, OutsideClicksCollapseUnlessSomethingHoldsThePanel) {
  Panel p;
  p.model().reveal(true);
  // A press in another application, or in another window of this one,
  // closes the volume popover and leaves the panel open, also once the
  // leave delay has passed with the pointer away; the next press collapses.
  QWidget other;
  other.show();
  const std::function<void()> presses[] = {
      [&] { p.watch->press(QPointF(5, 700)); },
      [&] { QTest::mousePress(&other, Qt::LeftButton); },
  };
  for (const auto& press : presses) {
    p.model().reveal(true);
    p.moveOnto();
    p.model().volumeControlOpen = true;
    p.moveAway();
    p.clock.advance(1);
    press();
    EXPECT_FALSE(*p.model().volumeControlOpen);
    p.clock.advance(1);
    EXPECT_TRUE(*p.model().open);
    press();
    EXPECT_FALSE(*p.model().open);
  }
  // Pointer moves outside the application reach the hover logic too.
  p.watch->move(p.body().center());
  EXPECT_TRUE(p.controller->pointerInsideBody());
}

TEST(ControllerInput, ModalInteractionHoldsThePanelOverItsDialog) {
  Panel p;
  p.moveOnto();
  p.clock.advance(0.2);
  ASSERT_TRUE(*p.model().open);
  p.moveAway();
  ASSERT_TRUE(p.controller->leavePending());
  QDialog dialog;
  const auto end = p.controller->beginModalInteraction(&dialog);
  // Pending leave work is gone; the dialog sits over the panel; neither
  // the pointer nor an outside click collapses the panel meanwhile.
  EXPECT_FALSE(p.controller->leavePending());
  EXPECT_TRUE(p.controller->contextMenuOpen());
  EXPECT_EQ(dialog.parentWidget(), &p.controller->panel());
  EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  p.moveOnto();
  p.moveAway();
  p.clock.advance(1);
  p.watch->press(QPointF(5, 700));
  EXPECT_TRUE(*p.model().open);
  end();
  EXPECT_FALSE(p.controller->contextMenuOpen());
  EXPECT_EQ(dialog.parentWidget(), nullptr);
  // A menu that was open before stays counted as open.
  p.controller->setContextMenuOpen(true);
  p.controller->beginModalInteraction(nullptr)();
  EXPECT_TRUE(p.controller->contextMenuOpen());
  p.controller->setContextMenuOpen(false);
  // A window deleted before its end (the panel went) ends the hold.
  auto* gone = new QDialog;
  const auto never = p.controller->beginModalInteraction(gone);
  EXPECT_TRUE(p.controller->contextMenuOpen());
  delete gone;
  EXPECT_FALSE(p.controller->contextMenuOpen());
  never();
  EXPECT_FALSE(p.controller->contextMenuOpen());
}

// A menu shows without waiting: the panel counts it open until it has
// closed and the row chosen (which fires after the menu hid) has run; the
// menu then deletes itself. A chooser a row opens holds the panel past the
// menu's close, until it is answered.
TEST(ControllerInput, MenusShowWithoutWaitingAndReleaseThePanelOnceClosed) {
  Panel p;
  QWidget& panel = p.controller->panel();
  p.model().reveal(true);
  ASSERT_TRUE(*p.model().open);
  QPointer<QMenu> menu = new QMenu(&panel);
  menu->addAction(new NimbarMenuItem("Row", [] {}, menu));
  p.controller->popUp(menu, QPoint(10, 10));
  ASSERT_TRUE(menu && menu->isVisible());
  EXPECT_TRUE(p.controller->contextMenuOpen());
  // Dismissed with the pointer outside the body: the panel collapses once
  // the close has been handled.
  p.pointer = QPointF(5, 700);
  menu->close();
  EXPECT_TRUE(p.controller->contextMenuOpen());
  ASSERT_TRUE(test::waitUntil([&] { return !menu; }));
  EXPECT_FALSE(p.controller->contextMenuOpen());
  EXPECT_TRUE(p.controller->menuJustClosed());
  EXPECT_FALSE(*p.model().open);

  p.clock.advance(1);
  p.model().reveal(true);
  p.model().agentPopupUntouched = false;
  QWidget chooser;
  std::function<void()> answer;
  menu = new QMenu(&panel);
  menu->addAction(new NimbarMenuItem("Choose", [&] { answer = p.controller->beginModalInteraction(&chooser); }, menu));
  p.controller->popUp(menu, QPoint(10, 10));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  // A real click: Qt hides the menu, then fires the row.
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().front()).center());
  ASSERT_TRUE(test::waitUntil([&] { return !menu; }));
  ASSERT_TRUE(answer);
  EXPECT_TRUE(*p.model().open);
  EXPECT_TRUE(*p.model().agentPopupUntouched);
  EXPECT_TRUE(p.controller->contextMenuOpen()) << "the chooser still holds the panel";
  EXPECT_EQ(chooser.parentWidget(), &panel);
  p.watch->press(QPointF(5, 700));
  EXPECT_TRUE(*p.model().open);
  answer();
  answer();
  EXPECT_FALSE(p.controller->contextMenuOpen());
  EXPECT_EQ(chooser.parentWidget(), nullptr);

  // A menu deleted while it shows (its parent went) releases the panel.
  menu = new QMenu(&panel);
  p.controller->popUp(menu, QPoint(10, 10));
  delete menu.data();
  EXPECT_TRUE(test::waitUntil([&] { return !p.controller->contextMenuOpen(); }));
}

TEST(ControllerInput, ContextMenuRowsAndPopUpPause) {
  Panel p;
  EXPECT_TRUE(p.controller->shouldShowContextMenu(p.body().center() - p.controller->panel().pos()));
  p.model().reveal(true);
  const QPointF top = p.body().topLeft() - p.controller->panel().pos() + QPointF(300, 10);
  EXPECT_TRUE(p.controller->shouldShowContextMenu(top));
  EXPECT_FALSE(p.controller->shouldShowContextMenu(top + QPointF(0, 40)));  // below the header strip

  std::unique_ptr<QMenu> menu(p.controller->contextMenu());
  QStringList texts;
  for (auto* a : menu->actions()) texts << a->text();
  EXPECT_TRUE(texts.contains("Always Open Last Tab"));
  EXPECT_TRUE(texts.contains("Keep Awake"));  // keep-awake is built: its row shows
  EXPECT_TRUE(texts.contains("Quit Zarn Nimbar"));
  p.setPref([](NimbarPreferences& pref) { pref.hoverFixedTab = "git"; });
  for (auto* a : menu->actions())
    if (a->objectName() == "nimbar-always-last-tab") a->trigger();
  EXPECT_TRUE(p.model().pref->alwaysOpenLastTab);
  EXPECT_EQ(p.model().pref->hoverFixedTab, "");

  p.controller->pausePopUps(30);
  std::unique_ptr<QMenu> paused(p.controller->contextMenu());
  bool resume = false;
  for (auto* a : paused->actions()) resume |= a->text() == "Resume auto pop-ups (30 min left)";
  EXPECT_TRUE(resume);
  p.controller->pausePopUps(0);
  EXPECT_FALSE(p.model().popUpsPausedUntil->has_value());
}

// While the panel's menu is open a screen reader finds it among the
// application's children, its rows named by their texts; a row's Press runs
// it, and the pause row holds its pills.
TEST(ControllerInput, TheOpenContextMenuAndItsRowsAreOnTheAccessibilityTree) {
  nimbarUseOpenMenusAccessible();
  Panel p;
  QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
  ASSERT_NE(app, nullptr);
  auto openMenus = [&] {
    QList<QAccessibleInterface*> found;
    for (int i = 0; i < app->childCount(); ++i)
      if (QAccessibleInterface* child = app->child(i); child && child->role() == QAccessible::PopupMenu) found << child;
    return found;
  };
  EXPECT_TRUE(openMenus().isEmpty());
  QPointer<QMenu> menu = p.controller->contextMenu();
  p.controller->popUp(menu, QPoint(10, 10));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  const auto menus = openMenus();
  ASSERT_EQ(menus.size(), 1);
  QAccessibleInterface* open = menus.front();
  EXPECT_EQ(open->object(), menu.data());
  EXPECT_EQ(app->child(app->indexOfChild(open)), open);
  QStringList rows;
  QAccessibleInterface* lastTab = nullptr;
  QAccessibleInterface* pause = nullptr;
  for (int i = 0; i < open->childCount(); ++i) {
    QAccessibleInterface* row = open->child(i);
    ASSERT_NE(row, nullptr);
    if (row->role() != QAccessible::MenuItem && row->role() != QAccessible::CheckBox) continue;
    const QString name = row->text(QAccessible::Name);
    rows << name;
    EXPECT_EQ(row->parent(), open) << name.toStdString();
    if (name == "Always Open Last Tab") lastTab = row;
    if (name == "Pause auto pop-ups") pause = row;
  }
  EXPECT_EQ(rows, (QStringList{"设置…", "Always Open Last Tab", "Keep Awake", "Pause auto pop-ups", "Quit Zarn Nimbar"}));
  ASSERT_TRUE(pause && lastTab);
  QStringList pills;
  for (int i = 0; i < pause->childCount(); ++i) pills << pause->child(i)->text(QAccessible::Name);
  EXPECT_EQ(pills, (QStringList{"5 min", "10 min", "30 min", "1 hr"}));
  EXPECT_EQ(pause->indexOfChild(pause->child(2)), 2);

  // A check item: a check box to a screen reader, its mark its checked
  // state.
  EXPECT_EQ(lastTab->role(), QAccessible::CheckBox);
  EXPECT_TRUE(lastTab->state().checkable);
  EXPECT_FALSE(lastTab->state().checked);
  ASSERT_TRUE(lastTab->actionInterface());
  EXPECT_TRUE(lastTab->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
  lastTab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(p.model().pref->alwaysOpenLastTab);
  menu->close();
  ASSERT_TRUE(test::waitUntil([&] { return !menu; }));
  EXPECT_TRUE(openMenus().isEmpty());
}

// The menu's keep-awake rows start and end the model's manual session; an
// endless session is checked and its turn-off row says there is no limit.
TEST(ControllerInput, KeepAwakeSubmenuStartsAndEndsTheManualSession) {
  Panel p([](NimbarControllerServices& s) { s.power = std::make_unique<FakePowerAssertions>(); });
  auto until = [&] { return keepAwakeServices(p.model())->manualAwakeUntil(); };
  // The menu's "Keep Awake" submenu and the texts of its rows.
  auto awakeMenu = [&](std::unique_ptr<QMenu>& menu, QStringList& rows) -> QMenu* {
    menu.reset(p.controller->contextMenu());
    rows.clear();
    for (auto* a : menu->actions())
      if (a->menu() && a->text() == "Keep Awake") {
        for (auto* row : a->menu()->actions())
          if (!row->isSeparator()) rows << row->text();
        return a->menu();
      }
    return nullptr;
  };
  std::unique_ptr<QMenu> menu;
  QStringList rows;
  QMenu* awake = awakeMenu(menu, rows);
  ASSERT_NE(awake, nullptr);
  EXPECT_EQ(rows, (QStringList{"1 hour", "3 hours", "Until turned off"}));
  awake->actions().at(2)->trigger();
  ASSERT_TRUE(until());
  EXPECT_TRUE(std::isinf(*until()));

  awake = awakeMenu(menu, rows);
  ASSERT_NE(awake, nullptr);
  EXPECT_EQ(rows, (QStringList{"1 hour", "3 hours", "Until turned off", "Turn off (no limit left)"}));
  EXPECT_TRUE(awake->actions().at(2)->isChecked());
  awake->actions().at(0)->trigger();
  ASSERT_TRUE(until());
  EXPECT_DOUBLE_EQ(*until(), p.clock.nowMs() + 60 * 60'000);
  awake->actions().last()->trigger();
  EXPECT_FALSE(until());
}

TEST(ControllerInput, MenuBarPlacementShowsTheStatusItemAndTellsTheHostOnce) {
  Panel p;
  EXPECT_FALSE(p.item->on);
  ASSERT_EQ(hostMessages().size(), 1u);
  EXPECT_EQ(hostMessages().back(), (nlohmann::json{{"action", "dock"}, {"menuBar", false}}));
  p.setPref([](NimbarPreferences& pref) { pref.placement = "menuBar"; });
  EXPECT_TRUE(p.item->on);
  p.controller->layout();
  int docks = 0;
  for (const auto& m : hostMessages()) docks += m.value("action", "") == "dock";
  EXPECT_EQ(docks, 2);
  EXPECT_EQ(lastSent("dock")["menuBar"], true);
  p.setPref([](NimbarPreferences& pref) { pref.placement = "notch"; });
  EXPECT_FALSE(p.item->on);
  EXPECT_EQ(lastSent("dock")["menuBar"], false);
}

TEST(ControllerInput, PreferencesHandOffRequestsAndStopSounds) {
  Panel p;
  const int stops = p.audio->stops;
  p.setPref([](NimbarPreferences& pref) {
    pref.agentApprovals = true;
    pref.volume = 0;
  });
  EXPECT_EQ(p.audio->stops, stops + 1);
  // A request waits in the panel; turning approvals off hands it back.
  auto held = std::make_shared<AgentPendingRequest>();
  held->id = "r1";
  p.model().agentRequests = std::vector<std::shared_ptr<AgentPendingRequest>>{held};
  p.setPref([](NimbarPreferences& pref) { pref.agentApprovals = false; });
  EXPECT_TRUE(p.model().agentRequests->empty());
}

TEST(ControllerInput, CaptureIntoTheJournal) {
  Panel p;
  p.capture->png = QByteArray("png-bytes");
  p.controller->captureScreenIntoJournal();
  EXPECT_EQ(p.controller->panel().windowOpacity(), 0);  // out of its own picture
  p.clock.advance(0.12);
  EXPECT_EQ(p.hookLog.back(), "image 9");
  EXPECT_EQ(p.controller->panel().windowOpacity(), 1);
  p.capture->png = QByteArray();  // a zero-byte result
  p.controller->captureScreenIntoJournal();
  p.clock.advance(0.12);
  EXPECT_EQ(*p.model().message, "The screenshot didn't work. Please try again.");
  p.capture->here = false;
  p.controller->captureScreenIntoJournal();
  EXPECT_EQ(*p.model().message, "Screenshots need X11 or the desktop portal's screenshot service.");
}

TEST(ControllerInput, DesktopReduceMotionShowsTheQuoteAtOnce) {
  Panel p;
  p.model().quote = "Small steps, every day.";
  p.model().quoteCount = 3;
  p.settings->change(true);
  EXPECT_EQ(*p.model().quoteCount, 23);
}

}  // namespace nimbar
