// The demo step's private panel: scripted scenes, real requests answered
// through the real cards, its callbacks, and no descriptor left behind.
#include "agents/hub/reply_channel.h"
#include "agents/requests/pending_request.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "model/scheduler.h"
#include "onboarding/nimbar_onboarding.h"
#include "onboarding/onboarding_host.h"
#include "onboarding/views/onboarding_demo.h"
#include "panel/agents/agent_panel.h"
#include "panel/nimbar_install.h"
#include "panel/shell_state.h"
#include "panel/views/nimbar_view.h"
#include "painter_warnings.h"
#include "temp_home.h"
#include "core/defaults_store.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace nimbar;

namespace {

// Searches all descendants for a button whose accessible name matches exactly and skips hidden
// ones, so the panel must be shown first. Null means not found yet, which lets a caller poll it
// while the card is still being built.
QAbstractButton* named(QWidget* root, const QString& name) {
  for (auto* b : root->findChildren<QAbstractButton*>())
    if (b->accessibleName() == name && b->isVisible()) return b;
  return nullptr;
}

// The panel as it stands over a dark desktop, saved for a person to look at.
QImage render(QWidget* panel, const char* name) {
  QImage image(panel->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(40, 44, 52));
  // Only the children flag is passed, without the one that draws the window background, so the
  // dark fill above shows through wherever the panel paints nothing itself.
  panel->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  const QString folder = QStringLiteral(NIMBAR_BINARY_DIR "/renders/onboarding");
  QDir().mkpath(folder);
  EXPECT_TRUE(image.save(folder + "/" + name + ".png"));
  return image;
}

// Gives a widget's rectangle in the panel's own coordinates. The rendered image has the panel's
// size, so the result can index its pixels directly.
QRect inPanel(const QWidget* w, const QWidget* panel) { return QRect(w->mapTo(panel, QPoint(0, 0)), w->size()); }

double meanLightness(const QImage& image, const QRect& area) {
  double sum = 0;
  int n = 0;
  // QRect's bottom and right are the last row and column inside it, hence the inclusive bounds.
  // The area must lie within the image, and one without pixels gives 0 instead of a division by
  // zero.
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x, ++n) sum += QColor(image.pixel(x, y)).lightnessF();
  return n ? sum / n : 0;
}

// The flow refers to the store, the clock and the neutral host, so these are declared before it
// and outlive it. Each test builds its own demo on this flow.
struct Demo : ::testing::Test {
  test::TempHome home;
  DefaultsStore store{home / "defaults.json"};
  ManualScheduler clock;
  NimbarOnboardingHost neutral;
  NimbarOnboarding flow{neutral, {&store, &store}, clock, false};
  test::PainterWarnings painterWarnings;

  void SetUp() override {
    // The tests find controls by their English accessible names, so the language is fixed before
    // any card is made.
    setNimbarEnglish(true);
    // Both calls fill the same slots object, which is then set for the whole application, before a
    // test body creates its demo.
    NimbarViewSlots views;
    nimbarUsePanelViews(views);
    nimbarUseAgentViews(views);
    setNimbarApplicationViewSlots(views);
  }
  // No view of the panel begins a second painter on a device in use.
  void TearDown() override { EXPECT_EQ(painterWarnings.count(), 0); }
};

TEST_F(Demo, PainterWarningsAreCounted) {
  QImage device(4, 4, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter first(&device);
    // Qt lets one painter at a time be active on a device, so this second one fails to begin and
    // logs the warning that is counted.
    QPainter second(&device);
  }
  EXPECT_EQ(painterWarnings.count(), 1);
  // The warning was provoked on purpose. Without forgetting it, TearDown would find a count of 1
  // and fail the test.
  painterWarnings.forget();
}

TEST_F(Demo, ScenesPostTheirSessionsAndRequests) {
  NimbarOnboardingDemo demo(flow);
  demo.present(0);
  EXPECT_EQ(demo.model().agents().size(), 3u);
  EXPECT_TRUE(demo.model().agentRequests->empty());
  EXPECT_FALSE(*demo.model().agentAttentionOnly);

  struct Case {
    int scene;
    const char* tool;
    AgentStatus status;
  };
  // The scenes run on one demo in a row, so a size of exactly 1 at scene 2 also proves that scene
  // 1's request was taken away.
  for (const Case& c : {Case{1, "AskUserQuestion", AgentStatus::question}, Case{2, "Edit", AgentStatus::waiting}}) {
    demo.present(c.scene);
    ASSERT_EQ(demo.model().agentRequests->size(), 1u) << c.scene;
    EXPECT_EQ(demo.model().agentRequests->front()->tool, c.tool);
    EXPECT_EQ(demo.model().agents().at("demo-claude").status, c.status);
    EXPECT_TRUE(*demo.model().agentAttentionOnly);
  }
  // Scene 0 posted no request and scenes 1 and 2 posted one each, which makes two. Scene 2 did not
  // lower the count when it replaced scene 1's request.
  EXPECT_EQ(demo.peerCount(), 2u);
  // Presenting again makes a new pair; the dropped request's channel closes.
  const auto dropped = demo.model().agentRequests->front();
  // The copied shared pointer keeps the old request alive after the model drops it, so its channel
  // can still be asked below whether it is open.
  demo.present(2);
  EXPECT_EQ(demo.peerCount(), 3u);
  EXPECT_FALSE(dropped->channel->isOpen());

  demo.present(3);
  // The finished scene holds no request. It names the session whose completion is to be revealed
  // and sets that session to ready.
  EXPECT_TRUE(demo.model().agentRequests->empty());
  EXPECT_EQ(*demo.model().agentDoneReveal, std::optional<std::string>("demo-claude"));
  EXPECT_EQ(demo.model().agents().at("demo-claude").status, AgentStatus::ready);
  demo.present(9);
  EXPECT_EQ(demo.model().agents().at("demo-claude").status, AgentStatus::working) << "unknown scenes show scene 0";
}

TEST_F(Demo, AnsweringTheQuestionCardResolvesOnce) {
  NimbarOnboardingDemo demo(flow);
  int resolved = 0;
  demo.onResolved = [&] { ++resolved; };
  demo.present(1);
  demo.show();
  QWidget* panel = demo.panel();
  ASSERT_TRUE(panel);
  demo.show();
  EXPECT_EQ(demo.panel(), panel) << "a second show only fronts the panel";
  QAbstractButton* option = nullptr;
  // The predicate stores what it finds in option, so once the wait succeeds the pointer is the
  // visible button itself. The assertion stops the test before a null pointer is clicked.
  ASSERT_TRUE(test::waitUntil([&] { return (option = named(panel, "Follow the system")) != nullptr; }, 5000));
  QTest::mouseClick(option, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return resolved == 1; }, 5000));
  EXPECT_TRUE(demo.model().agentRequests->empty());

  // After close nothing calls back, whatever happens to the requests: an
  // answer just before the close leaves no resolution behind.
  demo.present(2);
  // Emptying the list in the model stands in for an answer. It leaves the demo in its resolving
  // state with the callback still to come, which is the moment the close has to cope with.
  demo.model().agentRequests = std::vector<std::shared_ptr<AgentPendingRequest>>();
  ASSERT_TRUE(demo.resolving());
  demo.close();
  EXPECT_EQ(demo.peerCount(), 0u);
  EXPECT_FALSE(demo.panel());
  EXPECT_FALSE(demo.resolving());
  // Still 1 from the click on the question card: the resolution pending at the close was dropped
  // and not delivered.
  EXPECT_EQ(resolved, 1);
}

// The badge stays clear of every control of the header under it, and the
// question card's free-answer field keeps the card's dark look.
TEST_F(Demo, BadgeAndQuestionFieldSitCleanlyOnThePanel) {
  NimbarOnboardingDemo demo(flow);
  demo.present(1);
  demo.show();
  QWidget* panel = demo.panel();
  ASSERT_TRUE(panel);
  QLineEdit* field = nullptr;
  ASSERT_TRUE(test::waitUntil([&] {
    // The field is looked up afresh on each poll, so only a field that is visible by then ends the
    // wait.
    for (auto* f : panel->findChildren<QLineEdit*>())
      if (f->accessibleName() == "Something else…" && f->isVisible()) field = f;
    return field != nullptr;
  }, 5000));
  auto* badge = panel->findChild<QWidget*>("nimbar-onboarding-demo-badge");
  ASSERT_TRUE(badge);
  auto* header = panel->findChild<QWidget*>("nimbar-header");
  ASSERT_TRUE(header);
  auto* body = panel->findChild<QWidget*>("nimbar-expanded");
  ASSERT_TRUE(body);
  // The body grows to the card once it is measured; the field then lies inside it.
  ASSERT_TRUE(test::waitUntil([&] {
    // Both rectangles are in panel coordinates only if the body is a direct child of the panel,
    // since geometry() is relative to the parent while the field is mapped explicitly.
    return body->geometry().contains(QRect(field->mapTo(panel, QPoint(0, 0)), field->size()));
  }, 5000));
  const QImage image = render(panel, "demo-question");
  const QRect badgeRect = inPanel(badge, panel);
  int controls = 0;
  for (auto* control : header->findChildren<QAbstractButton*>()) {
    // A hidden or empty control takes no room, so it cannot collide with the badge and is left out
    // of the count.
    if (!control->isVisibleTo(panel) || control->size().isEmpty()) continue;
    ++controls;
    EXPECT_FALSE(badgeRect.intersects(inPanel(control, panel)))
        << control->objectName().toStdString() << " " << control->accessibleName().toStdString();
  }
  // Without this check a header with no visible controls would pass the loop above without
  // comparing anything.
  EXPECT_GT(controls, 0);
  ASSERT_TRUE(panel->findChild<QWidget*>("nimbar-agent-cleanup"));
  EXPECT_TRUE(QRect(QPoint(0, 0), panel->size()).contains(badgeRect));
  // Two pixels are taken off each side so that the field's edge does not count in the lightness
  // measured inside it.
  const QRect fieldRect = inPanel(field, panel).adjusted(2, 2, -2, -2);
  EXPECT_LT(meanLightness(image, fieldRect), 0.3) << "the field is drawn light";
  // What the user types shows in the card's light ink.
  field->setText("By the time of day");
  const QImage typed = render(panel, "demo-question-typed");
  // Letters cover few of the field's pixels, so the average barely shows their colour. The
  // lightest pixel proves the ink is light, while the average still has to stay dark.
  double lightest = 0;
  for (int y = fieldRect.top(); y <= fieldRect.bottom(); ++y)
    for (int x = fieldRect.left(); x <= fieldRect.right(); ++x) lightest = std::max(lightest, double(QColor(typed.pixel(x, y)).lightnessF()));
  EXPECT_GT(lightest, 0.7);
  EXPECT_LT(meanLightness(typed, fieldRect), 0.3);
}

TEST_F(Demo, BodyFollowsTheContentOutsideItsDeadBand) {
  NimbarOnboardingDemo demo(flow);
  int changes = 0;
  demo.onSizeChange = [&] { ++changes; };
  NimbarModel& m = demo.model();
  const double width = m.pref->width;
  struct Case {
    double content, height;
    int changes;
  };
  m.contentHeightTab = *m.tab;
  // The height is the content plus 32, so 300 gives 332. At 300.4 the change is too small, so
  // height and callback count stay; 301 gives 333 and a second callback. Content 0 gives 212, not
  // 32, so there is a least height. The cases build on each other and must keep their order.
  for (const Case& c : {Case{300, 332, 1}, Case{300.4, 332, 1}, Case{301, 333, 2}, Case{0, 212, 3}}) {
    m.contentHeight = c.content;
    m.sizeChanged();
    EXPECT_EQ(demo.height(), c.height) << c.content;
    EXPECT_EQ(demo.shell().bodySize().width(), width);
    EXPECT_EQ(changes, c.changes) << c.content;
  }
}

TEST_F(Demo, ScenesShownTenTimesLeaveNoDescriptorOpen) {
  {
    // Once-made helpers (the desktop settings' bus link) come up here.
    NimbarOnboardingDemo warm(flow);
    warm.present(1);
    warm.present(2);
  }
  // Counted after the warm-up demo is destroyed, so that descriptors opened once and kept by
  // shared helpers are part of the baseline and do not look like a leak.
  const size_t before = test::openDescriptorCount();
  {
    NimbarOnboardingDemo demo(flow);
    // Ten rounds of two scenes post twenty requests, so even one descriptor left behind by each
    // would put the final count well above the baseline.
    for (int i = 0; i < 10; ++i) {
      demo.present(1);
      demo.present(2);
    }
    // Ends on the scene without a request. The demo is then destroyed without close(), so the
    // destructor alone must release what is left before the count is taken again.
    demo.present(0);
  }
  EXPECT_EQ(test::openDescriptorCount(), before);
}

}  // namespace
