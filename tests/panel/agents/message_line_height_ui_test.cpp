// The message line under the agents tab, in the panel a controller hosts:
// once the line goes, the panel is as tall as it was before it came. The
// PNGs go to <build>/renders/agents/ for a person to look at.
#include "core/defaults_store.h"
#include "model/nimbar_model.h"
#include "panel/agents/agent_panel.h"
#include "panel/nimbar_controller.h"
#include "panel/nimbar_panel_window.h"
#include "panel/views/nimbar_view.h"
#include "panel/placement.h"
#include "panel/views/shell_animator.h"
#include "platform/hot_keys_fake.h"
#include "stand_in_desktop.h"
#include "temp_home.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

void hostSink(const char*) {}

struct Panel {
  test::TempHome home;
  ManualScheduler scheduler;
  FakeHotKeys* keys = nullptr;
  std::unique_ptr<NimbarController> controller;

  explicit Panel(int sessions, bool refusedAtStart) {
    DefaultsStore::setShared(home.configHome() / "defaults.json");
    NimbarControllerServices s = test::standInDesktop();
    auto hotKeys = std::make_unique<FakeHotKeys>();
    keys = hotKeys.get();
    if (refusedAtStart) keys->refused.insert({49, 2048});
    s.hotKeys = std::move(hotKeys);
    s.scheduler = &scheduler;
    s.screens = [] {
      return std::vector<NimbarScreenInfo>{{QRectF(0, 0, 1280, 800), QRectF(0, 32, 1280, 768), 0, {}, {}}};
    };
    s.pointerLocation = [] { return QPointF(10, 700); };
    nimbarUsePanelViews(s.views);
    nimbarUseAgentViews(s.views);
    controller = std::make_unique<NimbarController>(hostSink, std::move(s));
    model().agentHooksInstalled = sessions > 0;
    const AgentDate now = agentNow();
    for (int i = 0; i < sessions; ++i) {
      const std::string id = "s" + std::to_string(i);
      model().setAgent(agentNewSession(id, "claude", "/work/" + id, AgentStatus::ready, now - 60 - i, now - 5 - i));
    }
    model().reveal(true);
    settle();
  }
  ~Panel() {
    controller->stop();
    controller.reset();
    DefaultsStore::setShared({});
  }

  NimbarModel& model() { return controller->nimbarModel(); }
  NimbarView& view() { return *qobject_cast<NimbarView*>(controller->panel().hostingView()->rootView()); }
  // The content reports its height from the main queue and the panel
  // follows it at its next layout: a few rounds let both run.
  void settle() {
    for (int pass = 0; pass < 4; ++pass) {
      QApplication::processEvents();
      scheduler.advance(0.1);
      view().animator().finish();
      QApplication::processEvents();
    }
  }
  // The body's height, where the controller placed it and as it is drawn.
  double height() {
    EXPECT_EQ(view().bodyRect().height(), controller->bodyTarget().height());
    return controller->bodyTarget().height();
  }
  void grab(const char* name) {
    const QImage image = controller->panel().hostingView()->grab().toImage();
    const QString dir = QString(NIMBAR_BINARY_DIR) + "/renders/agents";
    QDir().mkpath(dir);
    image.copy(view().bodyRect().adjusted(-12, 0, 12, 12).toAlignedRect().intersected(image.rect()))
        .save(dir + "/" + name + ".png");
  }
};

// The open key is refused, at start or later by the desktop (as the
// shortcuts portal may), and its line comes under the sessions; a newly
// recorded key that the desktop grants takes the line away, with the panel
// open or closed meanwhile, and the band the line held goes with it.
TEST(MessageLineHeight, ThePanelShrinksBackWhenTheHotKeyLineGoes) {
  for (int sessions : {0, 1, 3})
    for (bool closed : {false, true})
      for (bool atStart : {false, true}) {
        SCOPED_TRACE(testing::Message() << sessions << " sessions, closed " << closed << ", at start " << atStart);
        const std::string name = std::to_string(sessions) + (closed ? "-closed" : "") + (atStart ? "-at-start" : "");
        double before = 0;
        {
          Panel plain(sessions, false);
          before = plain.height();
          plain.grab(("hot-key-line-before-" + name).c_str());
        }
        Panel panel(sessions, atStart);
        if (!atStart) panel.keys->turnDown(1);
        panel.settle();
        ASSERT_EQ(*panel.model().message, "Couldn't register Alt+Space (another app may be using it)");
        EXPECT_GT(panel.height(), before);
        panel.grab(("hot-key-line-" + name).c_str());

        if (closed) {
          panel.model().collapse();
          panel.settle();
        }
        NimbarPreferences p = *panel.model().pref;  // Ctrl+Alt+Space, as the Shortcuts page records it
        p.globalKeyModifiers = 2048 | 4096;
        panel.model().pref = p;
        panel.settle();
        ASSERT_EQ(*panel.model().message, "");
        if (closed) {
          panel.model().reveal(true);
          panel.settle();
        }
        panel.grab(("hot-key-line-gone-" + name).c_str());
        EXPECT_EQ(panel.height(), before);
      }
}

// The body ends where its content does: the connect notice's wrapped text is
// laid out at the panel's width, and the panel is no taller than that, with
// or without the message line below it (a size hint measured the text at a
// narrower width and left an empty band under "Connect").
TEST(MessageLineHeight, TheBodyEndsUnderItsLastControl) {
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "with the message line" : "without it");
    Panel panel(0, refused);
    QAbstractButton* connect = nullptr;
    for (auto* button : panel.view().findChildren<QAbstractButton*>())
      if (button->text() == "Connect" && button->isVisible()) connect = button;
    ASSERT_NE(connect, nullptr);
    QWidget* host = panel.controller->panel().hostingView();
    double lowest = connect->mapTo(host, QPoint(0, connect->height())).y();
    if (refused) {
      for (auto* line : panel.view().findChildren<QLabel*>())
        if (line->isVisible() && line->text().startsWith("Couldn't register"))
          lowest = std::max<double>(lowest, line->mapTo(host, QPoint(0, line->height())).y());
    }
    const double gap = panel.view().bodyRect().bottom() - lowest;
    panel.grab(refused ? "connect-notice-with-line" : "connect-notice");
    EXPECT_LE(gap, nimbarAgentBottomPadding + 16);
  }
}

}  // namespace
}  // namespace nimbar
