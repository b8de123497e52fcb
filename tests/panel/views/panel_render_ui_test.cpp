// Renders the panel a controller hosts, over a model fixture, and checks the
// pixels that show a layout fault. The PNGs go to <build>/renders/panel/ for
// a person to look at.
#include "model/nimbar_model.h"
#include "panel/nimbar_controller.h"
#include "panel/nimbar_panel_window.h"
#include "panel/views/collapsed_bar.h"
#include "panel/views/compact_badge.h"
#include "panel/views/expanded_content.h"
#include "panel/views/header_row.h"
#include "panel/views/nimbar_view.h"
#include "panel/views/shared_cat.h"
#include "panel/views/shell_animator.h"
#include "tabs/cat/agent_cat.h"
#include "stand_in_desktop.h"
#include "temp_home.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QEventLoop>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

namespace nimbar {
namespace {

// A screen 1280 wide; with `notch` the camera housing leaves that much of
// the menu bar's middle free.
NimbarScreenInfo screenWith(double notch) {
  NimbarScreenInfo s{QRectF(0, 0, 1280, 800), QRectF(0, 32, 1280, 768), 0, {}, {}};
  if (notch > 0) {
    s.safeTop = 32;
    const double side = (1280 - notch) / 2;
    s.auxLeft = QRectF(0, 0, side, 32);
    s.auxRight = QRectF(side + notch, 0, side, 32);
  }
  return s;
}

struct Panel {
  test::TempHome home;
  ManualScheduler scheduler;
  double notch = 0;
  std::unique_ptr<NimbarController> controller;

  explicit Panel(double notchWidth = 0, std::function<void(NimbarPreferences&)> prefs = {},
                 std::function<void(NimbarControllerServices&)> services = {})
      : notch(notchWidth) {
    NimbarViewSlots panelViews;  // measures the fonts and symbols; the root is set below
    nimbarUsePanelViews(panelViews);
    NimbarControllerServices s = test::standInDesktop();
    s.scheduler = &scheduler;
    s.screens = [this] { return std::vector<NimbarScreenInfo>{screenWith(notch)}; };
    s.pointerLocation = [] { return QPointF(10, 10); };
    s.views.root = [](NimbarModel& model, NimbarShellState& shell, const NimbarViewSlots& v, QWidget* parent) -> QWidget* {
      return new NimbarView(model, shell, v, parent);
    };
    if (services) services(s);
    controller = std::make_unique<NimbarController>(nullptr, std::move(s));
    // Three agent sessions, one of them at work, reported through the hooks.
    model().agentHooksInstalled = true;
    const AgentDate now = agentNow();
    for (const auto& [id, status] : {std::pair{"a1", AgentStatus::working}, std::pair{"a2", AgentStatus::ready},
                                     std::pair{"a3", AgentStatus::ready}})
      model().setAgent(agentNewSession(id, "claude", std::string("/work/") + id, status, now - 60, now - 5));
    if (prefs) {
      NimbarPreferences p = *model().pref;
      prefs(p);
      model().pref = p;
    }
    settle();
  }
  ~Panel() { controller->stop(); }

  NimbarModel& model() { return controller->nimbarModel(); }
  NimbarView& view() { return *qobject_cast<NimbarView*>(controller->panel().hostingView()->rootView()); }
  void settle() {
    for (int pass = 0; pass < 2; ++pass) {  // the content reports its height, then the panel fits it
      controller->layout();
      view().refresh();
      view().animator().finish();
      QApplication::processEvents();
      scheduler.runDue();
    }
  }
  QImage grab(const char* name) {
    QImage image = controller->panel().hostingView()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QString dir = QString(NIMBAR_BINARY_DIR) + "/renders/panel";
    QDir().mkpath(dir);
    // Only the body and the shadow room beside it, for a person to look at.
    const QRect around = view().bodyRect().adjusted(-12, 0, 12, 12).toAlignedRect().intersected(image.rect());
    image.copy(around).save(dir + "/" + name + ".png");
    return image;
  }
};

bool inked(const QImage& image, const QRectF& area, const QColor& body) {
  for (int y = int(area.top()); y < int(std::ceil(area.bottom())); ++y)
    for (int x = int(area.left()); x < int(std::ceil(area.right())); ++x) {
      if (!image.rect().contains(x, y)) continue;
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() > 0 && (std::abs(c.red() - body.red()) > 40 || std::abs(c.green() - body.green()) > 40 ||
                            std::abs(c.blue() - body.blue()) > 40))
        return true;
    }
  return false;
}

QRectF frameOf(NimbarModel& model, const std::string& id) {
  auto it = model.iconFrames.find(id);
  return it == model.iconFrames.end() ? QRectF() : it->second;
}

void expectCollapsedBar(Panel& panel, const QImage& image, const QColor& body) {
  auto& view = panel.view();
  const QRectF b = view.bodyRect();
  const auto presentation = panel.controller->compactPresentation();
  // Where the controller placed it, and exactly as wide as its collapsed width.
  const QPointF window = panel.controller->panel().pos();
  EXPECT_NEAR(b.center().x() + window.x(), panel.controller->bodyTarget().center().x(), 0.5);
  // Both wings get the same pad, so the notch gap is centred on the screen's notch.
  EXPECT_NEAR(frameOf(panel.model(), "c-notch").center().x() + window.x(), 640, 0.5);
  EXPECT_EQ(b.width(), nimbarCollapsedWidth(panel.controller->screenMetrics().compactNotchWidth, presentation.wings));
  const QPointF centre(b.center().x(), b.top());
  const auto& geometry = view.panelGeometry();
  const QRectF cat(centre + geometry.cat.compact, QSizeF(22, 16));
  EXPECT_TRUE(inked(image, cat, body)) << "no glyph at the cat's place";
  // The badge stands above the cat's right edge, 3 points over its top.
  EXPECT_TRUE(inked(image, QRectF(cat.right() - 8, cat.top() - 3, 10, 6), body)) << "no count badge";
  // The keep-awake and Git glyphs of the right wing.
  for (const char* id : {"c-5", "c-8"}) {
    const QRectF f = frameOf(panel.model(), id);
    ASSERT_FALSE(f.isEmpty()) << id;
    EXPECT_TRUE(inked(image, f, body)) << id;
  }
  // The bottom corners are cut round: nothing is drawn there.
  EXPECT_EQ(image.pixelColor(int(b.left()) + 5, int(b.bottom()) - 1).alpha(), 0);
  EXPECT_EQ(image.pixelColor(int(b.right()) - 6, int(b.bottom()) - 1).alpha(), 0);
  EXPECT_GT(image.pixelColor(int(b.center().x()), int(b.bottom()) - 2).alpha(), 200);
}

}  // namespace

TEST(PanelRender, CollapsedBarCleanDetailedAndLight) {
  {
    Panel panel;
    const QImage image = panel.grab("collapsed-clean");
    expectCollapsedBar(panel, image, Qt::black);
    EXPECT_EQ(panel.view().sharedCat()->accessibleName(), "3 AI sessions");
  }
  {
    Panel panel(0, [](NimbarPreferences& p) { p.compactMode = "detailed"; });
    panel.controller->requestLayout();
    panel.settle();
    ASSERT_TRUE(panel.controller->compactPresentation().status) << "the agents' status beside the cat";
    const QImage image = panel.grab("collapsed-detailed-status");
    expectCollapsedBar(panel, image, Qt::black);
    EXPECT_GE(panel.view().bodyRect().width(), 2 * 108);
  }
  {
    Panel panel(0, [](NimbarPreferences& p) { p.light = true; });
    const QImage image = panel.grab("collapsed-light");
    expectCollapsedBar(panel, image, Qt::white);
    const QRectF b = panel.view().bodyRect();
    EXPECT_EQ(image.pixelColor(int(b.center().x()), 2), QColor(Qt::white));
  }
}

// While a focus round runs and the focus tab is not on the bar, its glyph
// takes the cat's place alone: no count badge, status or cup beside it.
TEST(PanelRender, AFocusGlyphInTheCatsPlaceStandsAlone) {
  Panel panel(0, [](NimbarPreferences& p) { p.compactMode = "detailed"; });
  panel.controller->requestLayout();
  panel.settle();
  auto presentation = panel.controller->compactPresentation();
  ASSERT_EQ(presentation.badge, std::optional<int>(3));
  ASSERT_TRUE(presentation.status);

  NimbarSnapshot snapshot = *panel.model().snapshot;
  snapshot.timer = NimbarTimer{"t1", "Write", "running", "focus", std::nullopt, 60000, 1500000, std::nullopt};
  panel.model().snapshot = snapshot;
  panel.model().phase = std::string("focus");
  panel.controller->requestLayout();
  panel.settle();
  ASSERT_EQ(panel.model().collapsedGlyph(), "clock");
  presentation = panel.controller->compactPresentation();
  EXPECT_EQ(presentation.badge, std::nullopt);
  EXPECT_EQ(presentation.status, std::nullopt);
  EXPECT_TRUE(presentation.extras.empty());
}

TEST(PanelRender, CollapsedBarAroundANotch) {
  Panel panel(200);
  const QImage image = panel.grab("collapsed-notch-200");
  expectCollapsedBar(panel, image, Qt::black);
  const QRectF notch = frameOf(panel.model(), "c-notch");
  EXPECT_EQ(notch.width(), 200);
  EXPECT_FALSE(inked(image, notch.adjusted(1, 0, -1, 0), Qt::black)) << "something drawn in the notch";
}

// The cat's own timer repaints only the cells that change, and what lies
// under them (the body, the badge, the status beside the cat) only there;
// what the window then shows is what a full repaint of it draws.
TEST(PanelRender, TheCatsTimerLeavesWhatAFullPaintDraws) {
  for (const char* mode : {"clean", "detailed"}) {
    SCOPED_TRACE(mode);
    Panel panel(0, [&](NimbarPreferences& p) { p.compactMode = mode; });
    // Every session finished: the cat stands in still water up to its ears.
    const AgentDate now = agentNow();
    panel.model().setAgent(agentNewSession("a1", "claude", "/work/a1", AgentStatus::ready, now - 60, now - 5));
    panel.controller->requestLayout();
    panel.settle();
    QWidget& window = panel.controller->panel();
    ASSERT_TRUE(window.isVisible());
    AgentCat* cat = panel.view().sharedCat()->cat();
    ASSERT_TRUE(cat->ticking());
    ASSERT_EQ(cat->scene().fill, agentCatRows);
    struct Paints : QObject {
      int count = 0;
      bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Paint;
        return false;
      }
    } paints;
    cat->installEventFilter(&paints);
    // Model time runs ahead of the real one, so each timer tick finds a new
    // picture; the ticks still come real seconds apart.
    QElapsedTimer clock;
    clock.start();
    while (paints.count < 3 && clock.elapsed() < 60000) {
      panel.scheduler.advance(0.25);
      QEventLoop loop;  // the cat's real timer runs meanwhile
      QTimer::singleShot(20, &loop, &QEventLoop::quit);
      loop.exec();
    }
    ASSERT_GE(paints.count, 3) << "the cat's timer drew no new pictures";
    const auto onScreen = [&] { return window.screen()->grabWindow(window.winId()).toImage(); };
    const QImage shown = onScreen();
    window.repaint();
    const QImage full = onScreen();
    ASSERT_EQ(shown.size(), full.size());
    // The cat's room holds every pixel its repaints touch (elsewhere the bar
    // may be between two frames of its own).
    const QRect room(cat->mapTo(&window, QPoint(0, 0)), cat->size());
    const QRect around = room.adjusted(-8, -8, 90, 8);
    const QString dir = QString(NIMBAR_BINARY_DIR) + "/renders/panel/";
    QDir().mkpath(dir);
    shown.copy(around).scaled(around.size() * 6).save(dir + "cat-timer-repaints-" + mode + ".png");
    full.copy(around).scaled(around.size() * 6).save(dir + "cat-full-repaint-" + mode + ".png");
    int differing = 0;
    for (int y = room.top(); y <= room.bottom(); ++y)
      for (int x = room.left(); x <= room.right(); ++x) differing += shown.pixel(x, y) != full.pixel(x, y);
    EXPECT_EQ(differing, 0);
  }
}

TEST(PanelRender, ExpandedHeaderOnTheAgentsTab) {
  for (double notch : {0.0, 200.0}) {
    Panel panel(notch);
    panel.model().reveal(true);
    panel.settle();
    const std::string name = notch > 0 ? "expanded-agents-notch-200" : "expanded-agents";
    const QImage image = panel.grab(name.c_str());
    auto& view = panel.view();
    const QRectF b = view.bodyRect();
    EXPECT_EQ(b.width(), panel.model().pref->width);
    ASSERT_NE(view.expandedContent(), nullptr);
    // The right row's last ink ends 32 points from the body's right edge.
    int last = -1;
    for (int x = int(b.right()) - 1; x > int(b.center().x()) && last < 0; --x)
      if (inked(image, QRectF(x, 2, 1, 28), Qt::black)) last = x;
    EXPECT_NEAR(b.right() - (last + 1), 32, 1.5) << name;
    // The agents glyph sits at the cat's expanded place.
    const QPointF centre(b.center().x(), b.top());
    EXPECT_TRUE(inked(image, QRectF(centre + view.panelGeometry().cat.expanded, QSizeF(22, 16)), Qt::black));
    // Only the body colour in the notch band; both sides are clipped at it.
    if (notch > 0) {
      const QRectF gap = frameOf(panel.model(), "e-notch");
      EXPECT_EQ(gap.width(), panel.controller->screenMetrics().notchWidth);
      EXPECT_FALSE(inked(image, QRectF(gap.left(), 0, gap.width(), 32), Qt::black)) << "ink in the notch band";
    }
    // Every control a user can press carries a name a screen reader reads.
    for (auto* control : view.findChildren<QAbstractButton*>()) {
      if (control->isVisibleTo(&view)) {
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
      }
    }
    // This version lacks the agents view and says so in one line.
    EXPECT_EQ(view.expandedContent()->missingLine(), "This version does not have the AI Agents panel yet.");
    EXPECT_EQ(image.pixelColor(int(b.left()) + 3, int(b.bottom()) - 2).alpha(), 0);
  }
}

// The status line under a tab's content stays whole inside the panel, also
// when the content is taller than the screen lets the panel grow: the
// content then scrolls above the line.
TEST(PanelRender, TheMessageLineStaysWholeInsideThePanel) {
  struct Case {
    const char* name;
    int contentHeight;
  };
  for (const Case& c : {Case{"message-fits", 300}, Case{"message-under-tall-content", 1200}}) {
    SCOPED_TRACE(c.name);
    Panel panel(0, {}, [&](NimbarControllerServices& s) {
      s.views.tabs[nimbarAgentsTab] = [height = c.contentHeight](NimbarModel&, QWidget* parent) -> QWidget* {
        auto* content = new QWidget(parent);
        content->setFixedHeight(height);
        return content;
      };
    });
    panel.model().reveal(true);
    panel.model().message = std::string("Couldn't register Alt+Space (another app may be using it); ") +
                            "close the program that holds the key, or pick another shortcut in Settings.";
    panel.settle();
    panel.grab(c.name);
    auto& view = panel.view();
    ASSERT_NE(view.expandedContent(), nullptr);
    QLabel* line = nullptr;
    for (auto* label : view.expandedContent()->findChildren<QLabel*>())
      if (label->text().toStdString() == *panel.model().message) line = label;
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(line->isVisibleTo(&view));
    QWidget& window = panel.controller->panel();
    const QRect body = view.bodyRect().toAlignedRect().translated(view.mapTo(&window, QPoint(0, 0)));
    const QRect shown(line->mapTo(&window, QPoint(0, 0)), line->size());
    EXPECT_TRUE(body.contains(shown)) << "line " << shown.y() << "+" << shown.height() << " body " << body.y() << "+"
                                      << body.height();
    EXPECT_GE(line->height(), line->heightForWidth(line->width()));
    EXPECT_GT(line->heightForWidth(line->width()), line->fontMetrics().lineSpacing()) << "the message wraps";
  }
}

}  // namespace nimbar
