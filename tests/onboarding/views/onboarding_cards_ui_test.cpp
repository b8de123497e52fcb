// The access and first-session cards in each of their states, the agent
// grid for many tools and the jump sketch's drawing; every state drawn to a
// PNG under <build>/renders/onboarding for a person to look at.
#include "agents/record/agent_session.h"
#include "core/defaults_store.h"
#include "core/language.h"
#include "model/scheduler.h"
#include "onboarding/nimbar_onboarding.h"
#include "onboarding/onboarding_host.h"
#include "onboarding/onboarding_texts.h"
#include "onboarding/views/brand_mark.h"
#include "onboarding/views/onboarding_access_views.h"
#include "onboarding/views/onboarding_agent_grid.h"
#include "onboarding/views/onboarding_first_views.h"
#include "onboarding/views/onboarding_view.h"
#include "temp_home.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QScrollArea>

#include <gtest/gtest.h>

using namespace nimbar;
using namespace nimbar::test;
using Step = NimbarOnboardingStep;

namespace {

// Drives a real onboarding flow on a small fake host and checks the widgets its view builds for
// each step. Every change in the flow rebuilds the view, so a test acts on the flow or clicks a
// widget, lets the event queue settle, and then looks its widgets up again by accessible name,
// object name or type. The fixture also draws the states to PNG files. The last tests check the
// brand mark and the jump sketch without a flow.
class Tools : public NimbarOnboardingHost {
 public:
  bool hasPanel() override { return true; }
  bool accessTrusted() override { return trusted; }
  std::vector<NimbarOnboardingAgent> agentList() override { return agents; }
  std::vector<NimbarOnboardingAgent> agents;
  bool trusted = false;
};

// The ids repeat after 15, so up to 15 agents are distinct. The fourth gets an overlong name,
// which puts the cutting of long names into the pictures of larger lists.
std::vector<NimbarOnboardingAgent> someAgents(int n, bool connected = false) {
  const char* ids[] = {"claude", "codex", "gemini", "cursor", "opencode", "kimi", "qwen", "droid", "amp", "copilot",
                       "cline", "roo", "goose", "crush", "auggie"};
  std::vector<NimbarOnboardingAgent> out;
  for (int i = 0; i < n; ++i)
    out.push_back({ids[i % 15], std::string(ids[i % 15]) + (i == 3 ? " with a name far too long to fit" : ""),
                   connected});
  return out;
}

// The order of the members matters: the flow refers to the host, store and clock, and the view to
// the flow, so each is declared after what it uses and destroyed before it.
class Cards : public ::testing::Test {
 protected:
  TempHome home;
  DefaultsStore store{home / "defaults.json"};
  ManualScheduler clock;
  Tools host;
  NimbarOnboarding flow{host, {&store, &store}, clock, false};
  std::unique_ptr<NimbarOnboardingView> view;

  void SetUp() override {
    // `named` compares with English labels, so the language must be fixed before the view builds
    // its texts.
    setNimbarEnglish(true);
    host.agents = someAgents(3);
    view = std::make_unique<NimbarOnboardingView>(flow);
    // Set after the view exists, since the callback uses it on every change.
    flow.onChange([this] { view->rebuild(); });
  }
  void settle() {
    QCoreApplication::processEvents();
    // processEvents does not deliver deferred deletions outside a running event loop. Without this
    // line, widgets replaced by a rebuild could still be found as children of the view.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void render(const std::string& name) {
    settle();
    // The first settle finishes any rebuild, so the size hint belongs to the current card; the
    // second, after showing, lets the layout take the new size.
    view->resize(NimbarOnboardingView::stepWidth(int(flow.step())), view->sizeHint().height());
    view->show();
    settle();
    const QString folder = QStringLiteral(NIMBAR_BINARY_DIR "/renders/onboarding");
    QDir().mkpath(folder);
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds arbitrary pixels, and drawing with DrawChildren alone leaves out the
    // view's own background, so the image needs a fill of its own.
    image.fill(QColor(10, 12, 20));
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_TRUE(image.save(folder + "/" + QString::fromStdString(name) + ".png"));
  }
  // Finds a widget by its exact accessible name, or gives null. isVisibleTo asks whether it would
  // show if the view did, so lookups work before the first render too.
  template <class T = QAbstractButton>
  T* named(const QString& name) const {
    for (auto* b : view->findChildren<T*>())
      if (b->accessibleName() == name && b->isVisibleTo(view.get())) return b;
    return nullptr;
  }
  // Existence alone counts here, so a granted card must have removed the box, not just hidden it.
  bool stale() const { return view->findChild<QWidget*>("nimbar-onboarding-access-stale") != nullptr; }
  bool spinning() const {
    for (auto* s : view->findChildren<NimbarOnboardingSpinner*>())
      if (s->isVisibleTo(view.get())) return true;
    return false;
  }
};

TEST_F(Cards, AccessCardWaitsGoesStaleAndTurnsGranted) {
  flow.go(Step::access, false);
  settle();
  EXPECT_EQ(flow.step(), Step::access);
  EXPECT_TRUE(named("Open System Settings"));
  EXPECT_FALSE(spinning());
  // One sketch for each of the two ways of jumping, with and without access.
  EXPECT_EQ(view->findChildren<NimbarOnboardingJumpSketch*>().size(), 2u);
  render("access");

  flow.requestAccess();
  settle();
  EXPECT_TRUE(named("Open Settings again"));
  EXPECT_TRUE(spinning()) << "the waiting box";
  render("access-waiting");

  // Coming back to the application while the host still answers untrusted is what turns waiting
  // into stale.
  flow.applicationBecameActive();
  settle();
  EXPECT_TRUE(stale());
  EXPECT_TRUE(named("Reset and ask again"));
  render("access-stale");

  // The clock stands still in this test, so the explicit check is what makes the flow read the new
  // answer.
  host.trusted = true;
  flow.checkAccess();
  settle();
  EXPECT_FALSE(stale());
  EXPECT_FALSE(spinning());
  EXPECT_TRUE(named("Continue"));
  EXPECT_FALSE(named("Not now"));
  render("access-granted");
}

TEST_F(Cards, FirstSessionCardHasThreeForms) {
  flow.go(Step::first, false);
  settle();
  EXPECT_TRUE(named("Connect")) << "no agent connected";
  EXPECT_FALSE(view->findChild<NimbarOnboardingCommandBox*>());
  render("first-no-agent");

  // Changing the host's list is not enough: the flow has to refresh its agents before the card is
  // shown again in its waiting form.
  host.agents = someAgents(3, true);
  flow.refreshAgents();
  flow.go(Step::first, false);
  settle();
  EXPECT_TRUE(view->findChild<NimbarOnboardingCommandBox*>());
  EXPECT_TRUE(named("Copy"));
  EXPECT_TRUE(named("Skip for now"));
  EXPECT_TRUE(spinning());
  render("first-waiting");

  // The keep-awake switch writes through the flow.
  auto* keepAwake = named("Keep awake while AI works");
  ASSERT_TRUE(keepAwake);
  // The test compares with the opposite of this value, so it does not depend on the default
  // setting.
  const bool before = flow.keepAwake();
  keepAwake->click();
  settle();
  EXPECT_EQ(flow.keepAwake(), !before);

  AgentSession session = agentNewSession("s1", "claude", "/home/me/code/app", AgentStatus::working, 100, 100);
  session.prompt = "Add a dark mode";
  flow.setFirstSession(session);
  settle();
  auto* row = view->findChild<NimbarOnboardingSessionRow*>();
  ASSERT_TRUE(row);
  // The folder name and the prompt joined by a dot, as the session was given no title of its own.
  EXPECT_EQ(row->accessibleName().toStdString(), "app · Add a dark mode");
  EXPECT_TRUE(row->animating()) << "a visible row moves";
  EXPECT_TRUE(named("Next"));
  render("first-session");
  // Hiding the view hides the row inside it, and the same row object must then stop its animation.
  view->hide();
  EXPECT_FALSE(row->animating()) << "a hidden row stands still";
}

TEST_F(Cards, FirstSessionLinesFallBack) {
  struct Case {
    std::optional<std::string> title;
    std::string cwd, prompt, terminal, name, line;
  };
  // The last case has no title, so the name comes from the folder, and the slash at the end of its
  // path does not count: the result is "app". The second line shows the prompt in the first case,
  // the terminal in the second and a fixed text in the third.
  const Case cases[] = {
      {"Website dark mode", "/home/me/code/app", "Add it", "", "Website dark mode", "Add it"},
      {"", "/home/me/code/app", "", "Ghostty", "", "Ghostty"},
      {std::nullopt, "/home/me/code/app/", "", "", "app", "New session"},
  };
  for (const Case& c : cases) {
    AgentSession s = agentNewSession("s", "claude", c.cwd, AgentStatus::ready, 0, 0);
    s.title = c.title;
    s.prompt = c.prompt;
    s.terminal = c.terminal;
    EXPECT_EQ(nimbarFirstSessionName(s), c.name) << c.cwd;
    EXPECT_EQ(nimbarFirstSessionLine(s), c.line) << c.cwd;
  }
  struct Box {
    bool stale, requested, granted;
    NimbarAccessBox box;
  };
  // Granted beats both other flags, and stale beats waiting: all three set give no box, stale with
  // requested gives the stale box. Waiting needs a request and nothing else.
  for (const Box& b : {Box{true, true, true, NimbarAccessBox::none}, Box{true, false, false, NimbarAccessBox::stale},
                       Box{true, true, false, NimbarAccessBox::stale}, Box{false, true, false, NimbarAccessBox::waiting},
                       Box{false, false, false, NimbarAccessBox::none}})
    EXPECT_EQ(nimbarAccessBox(b.stale, b.requested, b.granted), b.box) << b.stale << b.requested << b.granted;
  EXPECT_EQ(NimbarOnboardingAgentMark::shownText(NimbarOnboardingAgentState::off), "Skipped");
  EXPECT_EQ(NimbarOnboardingAgentMark::valueText(NimbarOnboardingAgentState::off), "Not connected");
  EXPECT_EQ(NimbarOnboardingAgentMark::valueText(NimbarOnboardingAgentState::selected), "Will connect");
}

TEST_F(Cards, ManyAgentsShowTheGridWhichScrollsPastTwelve) {
  struct Case {
    int agents;
    bool grid, scrolls;
  };
  // Both limits are tested from each side: 6 agents still use the plain list and 7 the grid, 12
  // fit without scrolling and 13 do not.
  for (const Case& c : {Case{6, false, false}, Case{7, true, false}, Case{12, true, false}, Case{13, true, true}}) {
    host.agents = someAgents(c.agents);
    flow.go(Step::connect, false);
    settle();
    auto* grid = view->findChild<NimbarOnboardingAgentGrid*>();
    ASSERT_EQ(grid != nullptr, c.grid) << c.agents;
    // Without a grid, as with 6 agents, there is nothing further to measure.
    if (!grid) continue;
    EXPECT_EQ(grid->scrolls(), c.scrolls) << c.agents;
    EXPECT_EQ(int(grid->findChildren<NimbarOnboardingAgentCell*>().size()), c.agents);
    // The fade exists only where there is more to scroll to.
    EXPECT_EQ(grid->findChild<QWidget*>("nimbar-onboarding-agent-grid-fade") != nullptr, c.scrolls);
    if (auto* scroll = grid->findChild<QScrollArea*>()) {
      EXPECT_EQ(scroll->height(), 260);
    }
    render("connect-grid-" + std::to_string(c.agents));
  }
  // A cell ticks and unticks its agent.
  auto* cell = view->findChildren<NimbarOnboardingAgentCell*>().front();
  EXPECT_EQ(cell->state(), NimbarOnboardingAgentState::selected);
  cell->click();
  settle();
  // The cell is looked up again because the click changed the flow and so rebuilt the view; the
  // old pointer may be gone.
  EXPECT_EQ(view->findChildren<NimbarOnboardingAgentCell*>().front()->state(), NimbarOnboardingAgentState::off);
}

TEST(BrandMark, WaterMovesOnlyWhileVisibleAndMotionIsAllowed) {
  NimbarBrandMark mark;
  EXPECT_FALSE(mark.animating());
  mark.show();
  EXPECT_TRUE(mark.animating());
  mark.setReduceMotion(true);
  EXPECT_FALSE(mark.animating());
  // Motion is allowed again before hiding, so the last check can fail only because of visibility.
  mark.setReduceMotion(false);
  mark.hide();
  EXPECT_FALSE(mark.animating());
}

TEST(JumpSketch, PlacesItsWindowsAndSymbol) {
  const QSizeF size(236, 76);
  const auto precise = NimbarOnboardingJumpSketch::windowFrames(true, size);
  ASSERT_EQ(precise.size(), 1u);
  // One window inset by 10 at the sides and 8 above and below: 236 - 20 = 216 wide, 76 - 16 = 60
  // high.
  EXPECT_EQ(precise[0], QRectF(10, 8, 216, 60));
  EXPECT_EQ(NimbarOnboardingJumpSketch::symbolPlace(true, size), QPointF(142, 34));
  const auto plain = NimbarOnboardingJumpSketch::windowFrames(false, size);
  ASSERT_EQ(plain.size(), 3u);
  // The three windows step right by 44.84 each, with the middle one 10 lower. Each is narrower
  // than the sketch, so they overlap: the first ends at 10 + 122.72 = 132.72, past the second's
  // start at 54.84.
  const QPointF corners[] = {{10, 8}, {54.84, 18}, {99.68, 8}};
  for (int i = 0; i < 3; ++i) {
    // These positions and sizes are fractions that doubles cannot hold exactly, hence the small
    // tolerance.
    EXPECT_NEAR(plain[i].x(), corners[i].x(), 1e-9);
    EXPECT_NEAR(plain[i].y(), corners[i].y(), 1e-9);
    EXPECT_NEAR(plain[i].width(), 122.72, 1e-9);
    EXPECT_NEAR(plain[i].height(), 47.12, 1e-9);
  }
  EXPECT_EQ(NimbarOnboardingJumpSketch::symbolPlace(false, size), QPointF(214, 54));
}

}  // namespace
