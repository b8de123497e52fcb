/*
 * Tests the switch between the regular and accessory policies as windows open and close. The first
 * test passes window lists straight to nimbarDockUpdate. The second shows and closes real Qt
 * windows under NimbarDockPresence, with FakeActivation standing in for the window system, so each
 * hand-back of the keyboard can be read from a list.
 */
#include "app/dock_presence.h"
#include "auxiliary_window_stub.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <unistd.h>

namespace nimbar {
namespace {

using P = NimbarActivationPolicy;

// An activation layer with a scripted active window that records hand-backs.
class FakeActivation : public Activation {
 public:
  std::optional<ActiveWindow> activeWindow() override { return active; }
  // With gone at 0, window 77 exists; setting gone to 77 makes the remembered window count as
  // closed.
  bool exists(const ActiveWindow& w) override { return w.window != gone; }
  void activate(QWindow*) override {}
  void yield(const ActiveWindow& w) override { yielded.push_back(w); }

  std::optional<ActiveWindow> active;
  uint64_t gone = 0;
  std::vector<ActiveWindow> yielded;
};

TEST(DockPresence, PolicyFollowsTheOrdinaryWindows) {
  const NimbarDockWindow settings{true, true, true, false, false};
  const NimbarDockWindow minimised{true, true, false, true, false};
  const NimbarDockWindow closing{true, true, true, false, true};
  const NimbarDockWindow catWindow{false, true, true, false, false};  // a plain window
  const NimbarDockWindow panel{false, false, true, false, false};
  const NimbarDockWindow hiddenAux{true, true, false, false, false};
  struct Case {
    const char* name;
    std::vector<NimbarDockWindow> windows;
    P current;
    bool active, alive;
    // Empty when the policy stays as it is; otherwise the new policy and whether the previous
    // application gets the keyboard back.
    std::optional<NimbarDockStep> step;
  };
  // A closing window no longer counts but a minimised one does: {minimised, closing} stays
  // regular, {panel, closing} drops to accessory. The hand-back needs both active and alive; with
  // either false the policy still changes.
  const Case cases[] = {
      {"settings opens", {panel, settings}, P::accessory, true, true, NimbarDockStep{P::regular, false}},
      {"already regular", {settings}, P::regular, true, true, std::nullopt},
      {"only the panel", {panel}, P::accessory, true, true, std::nullopt},
      {"the cat window alone", {panel, catWindow}, P::accessory, true, true, std::nullopt},
      {"a hidden auxiliary window", {hiddenAux}, P::accessory, true, true, std::nullopt},
      {"a minimised one still counts", {minimised, closing}, P::regular, true, true, std::nullopt},
      {"last one closes", {panel, closing}, P::regular, true, true, NimbarDockStep{P::accessory, true}},
      {"closes behind another app", {closing}, P::regular, false, true, NimbarDockStep{P::accessory, false}},
      {"previous app quit", {closing}, P::regular, true, false, NimbarDockStep{P::accessory, false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nimbarDockUpdate(c.windows, c.current, c.active, c.alive), c.step) << c.name;
}

TEST(DockPresence, ClosingTheLastWindowHandsTheKeyboardBack) {
  FakeActivation activation;
  activation.active = ActiveWindow{77, 4242};
  // Captured by reference so that the loop at the end can change the answer; declared before dock
  // so that it outlives it.
  bool active = true;
  NimbarDockPresence dock(activation, [&] { return active; });
  dock.install();
  EXPECT_EQ(dock.previous(), (ActiveWindow{77, 4242}));

  // Our own window in front is never remembered as the previous application.
  activation.active = ActiveWindow{78, ::getpid()};
  // sendEvent delivers before it returns, so the check below needs no event loop.
  QApplicationStateChangeEvent state(Qt::ApplicationActive);
  QCoreApplication::sendEvent(qApp, &state);
  EXPECT_EQ(dock.previous(), (ActiveWindow{77, 4242}));

  NimbarAuxiliaryWindow settings, preview;
  QWidget catWindow;
  settings.show();
  EXPECT_EQ(dock.policy(), P::regular);
  preview.show();
  settings.showMinimized();
  preview.close();
  EXPECT_EQ(dock.policy(), P::regular) << "the minimised settings window still counts";
  catWindow.show();
  settings.close();
  EXPECT_EQ(dock.policy(), P::accessory);
  // Exactly one entry: closing preview gave nothing back while settings still counted, and the
  // visible catWindow did not prevent this one.
  EXPECT_EQ(activation.yielded, (std::vector<ActiveWindow>{{77, 4242}}));

  // Behind another application, or with the previous one gone: nobody is activated.
  for (auto [isActive, gone] : {std::pair{false, uint64_t(0)}, std::pair{true, uint64_t(77)}}) {
    active = isActive;
    activation.gone = gone;
    settings.show();
    settings.close();
    EXPECT_EQ(dock.policy(), P::accessory);
    EXPECT_EQ(activation.yielded.size(), 1u);
  }
}

}  // namespace
}  // namespace nimbar
