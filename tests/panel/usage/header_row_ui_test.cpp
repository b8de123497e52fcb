// The header row with the application's own agent and usage views: the
// clean-up button beside "+" only while sessions are not cleaned up by
// themselves, and an open quota detail in place of the whole right side.
#include "core/defaults_store.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/agents/agent_panel.h"
#include "panel/usage/usage_views.h"
#include "panel/view_slots.h"
#include "panel/views/header_layout.h"
#include "panel/views/header_buttons.h"
#include "panel/views/header_row.h"
#include "panel/views/panel_geometry.h"
#include "panel/views/view_metrics.h"
#include "temp_home.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

struct Header {
  test::TempHome home;
  ManualScheduler scheduler{1'797'200'000'000.0};
  NimbarModel model{nullptr, {}, &scheduler};
  NimbarViewSlots views;
  std::unique_ptr<NimbarHeaderRow> row;

  Header() {
    DefaultsStore::setShared(home.configHome() / "defaults.json");
    setNimbarEnglish(true);
    model.agentUsageLinks.home = home.path();
    model.agentHooksInstalled = true;
    model.tab = 4;
    nimbarUseAgentViews(views);
    nimbarUseUsageViews(views);
    row = std::make_unique<NimbarHeaderRow>(model, views);
    layout();
  }
  ~Header() {
    row.reset();
    DefaultsStore::setShared({});
  }
  void layout() {
    row->refresh();
    row->layoutRow(nimbarPanelGeometry(model, views), NimbarShellProgress{});
  }
  void set(const std::function<void(NimbarPreferences&)>& change) {
    NimbarPreferences p = *model.pref;
    change(p);
    model.pref = p;
    layout();
  }
  bool shown(const char* name) const {
    auto* w = row->findChild<QWidget*>(name);
    return w && w->isVisibleTo(row.get());
  }
};

TEST(HeaderRowUi, CleanupButtonOnlyWhileAutomaticCleanupIsOff) {
  Header h;
  ASSERT_TRUE(h.row->findChild<QAbstractButton*>("nimbar-agent-cleanup"));
  auto* box = h.row->findChild<QWidget*>("nimbar-agent-launch-buttons");
  ASSERT_TRUE(box);
  std::map<int, int> widths;
  for (int minutes : {120, 0, 30}) {
    SCOPED_TRACE(minutes);
    h.set([&](NimbarPreferences& p) { p.agentIdleCleanup = minutes; });
    EXPECT_TRUE(h.shown("nimbar-agent-launch"));
    EXPECT_EQ(h.shown("nimbar-agent-cleanup"), minutes == 0);
    widths[minutes] = box->width();
  }
  EXPECT_GT(widths[0], widths[120]);  // the box holds only "+" otherwise
  EXPECT_EQ(widths[30], widths[120]);
}

TEST(HeaderRowUi, OpenQuotaDetailTakesTheWholeRightSide) {
  Header h;
  h.set([](NimbarPreferences& p) { p.reduceMotion = true; });  // the detail comes and goes at once
  h.model.receiveClaudeQuota(
      {"claude", {{"five_hour", 85, h.model.usageNow() + 7200}}, h.model.usageNow() - 60});
  h.layout();
  const char* rowParts[] = {"nimbar-sound", "nimbar-settings"};
  for (const char* part : rowParts) EXPECT_TRUE(h.shown(part)) << part;
  EXPECT_FALSE(h.shown("nimbar-quota-detail"));

  h.model.toggleQuotaDetail("claude");
  h.layout();
  ASSERT_TRUE(h.shown("nimbar-quota-detail"));
  for (const char* part : rowParts) EXPECT_FALSE(h.shown(part)) << part;
  const auto g = nimbarPanelGeometry(h.model, h.views);
  for (int tab : g.row.right) {
    if (QWidget* b = h.row->tabButton(tab)) {
      EXPECT_FALSE(b->isVisibleTo(h.row.get())) << tab;
    }
  }
  // From the side's start (4 without a notch) to the shoulder and 8 more.
  const double side = nimbarHeaderSide(g.header.panelWidth, g.notch).side;
  const double lead = g.notch == 0 ? 4 : 10;
  const QRect detail = h.row->findChild<QWidget*>("nimbar-quota-detail")->geometry();
  EXPECT_EQ(detail.left(), qRound(lead));
  EXPECT_EQ(detail.width(), qRound(side - lead - nimbarExpandedShoulder - 8));

  h.model.toggleQuotaDetail("claude");
  h.layout();
  EXPECT_FALSE(h.shown("nimbar-quota-detail"));
  for (const char* part : rowParts) EXPECT_TRUE(h.shown(part)) << part;
}

// With motion, the button row stays in sight while it leaves: it fades and
// moves toward the trailing edge, then hides; closing the detail brings it
// back in place, fading in, and it ends whole, with no effect left on it.
TEST(HeaderRowUi, TheButtonRowLeavesTowardTheTrailingEdgeAndFadesBackIn) {
  Header h;
  h.model.receiveClaudeQuota(
      {"claude", {{"five_hour", 85, h.model.usageNow() + 7200}}, h.model.usageNow() - 60});
  h.layout();
  auto* buttons = h.row->findChild<QWidget*>("nimbar-header-buttons");
  ASSERT_TRUE(buttons);
  const int home = buttons->x();
  auto fading = [&] {
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(buttons->graphicsEffect());
    return fade ? fade->opacity() : 1.0;
  };

  h.model.toggleQuotaDetail("claude");
  h.layout();
  EXPECT_TRUE(buttons->isVisibleTo(h.row.get()));
  double lowest = 1;
  int furthest = home;
  ASSERT_TRUE(test::waitUntil([&] {
    lowest = std::min(lowest, fading());
    furthest = std::max(furthest, buttons->x());
    return !buttons->isVisibleTo(h.row.get());
  }));
  EXPECT_LT(lowest, 0.9);
  EXPECT_GT(furthest, home + 10);

  h.model.toggleQuotaDetail("claude");
  h.layout();
  ASSERT_TRUE(buttons->isVisibleTo(h.row.get()));
  EXPECT_EQ(buttons->x(), home);
  EXPECT_LT(fading(), 0.5);
  ASSERT_TRUE(test::waitUntil([&] { return !buttons->graphicsEffect(); }));
  EXPECT_EQ(buttons->x(), home);
  EXPECT_TRUE(h.shown("nimbar-settings"));
}

}  // namespace
}  // namespace nimbar
