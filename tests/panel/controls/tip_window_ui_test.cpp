#include "controls_support.h"
#include "model/scheduler.h"
#include "panel/controls/tip_label.h"
#include "panel/controls/tip_window.h"

#include <QApplication>
#include <QEnterEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

namespace nimbar {
namespace {

// A window with two tipped buttons and a plain one, the tip window on a
// clock the test moves by hand.
class Tips : public ::testing::Test {
 protected:
  void SetUp() override {
    tips.setScheduler(&clock);
    window.setGeometry(100, 100, 360, 80);
    alpha = new QPushButton("A", &window);
    alpha->setGeometry(10, 10, 80, 30);
    beta = new QPushButton("B", &window);
    beta->setGeometry(120, 10, 80, 30);
    nimbarTip(alpha, "Alpha");
    nimbarTip(beta, "Beta", "Ctrl+2");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    test::enterWindow(window, outside);
  }
  void TearDown() override {
    tips.hideNow();
    tips.setScheduler(nullptr);
  }

  void pointAt(QWidget* view) {
    QTest::mouseMove(window.windowHandle(), view ? view->geometry().center() : outside);
  }
  QString shownTitle() const { return tips.isShown() ? tips.label()->title() : QString(); }

  const QPoint outside{300, 60};
  NimbarTipWindow& tips = NimbarTipWindow::shared();
  ManualScheduler clock;
  QWidget window;
  QPushButton* alpha = nullptr;
  QPushButton* beta = nullptr;
};

TEST_F(Tips, WaitsHalfASecondUnlessATipIsUpOrJustHid) {
  pointAt(alpha);
  EXPECT_EQ(tips.owner(), alpha);
  clock.advance(0.49);
  EXPECT_EQ(shownTitle(), "");
  clock.advance(0.01);
  EXPECT_EQ(shownTitle(), "Alpha");
  EXPECT_EQ(tips.label()->geometry().top(), alpha->mapToGlobal(QPoint(0, 0)).y() + 30 + 6);

  pointAt(beta);  // leaving Alpha hides its tip; Beta follows at once
  clock.runDue();
  EXPECT_EQ(shownTitle(), "Beta");
  EXPECT_EQ(tips.label()->key(), "Ctrl+2");

  // A view inside another takes over a tip that is up without a delay.
  tips.schedule("Inner", {}, alpha);
  clock.runDue();
  EXPECT_EQ(shownTitle(), "Inner");

  tips.hide(alpha);  // the inner view's pointer left
  pointAt(nullptr);
  clock.advance(0.29);
  pointAt(alpha);
  clock.runDue();
  EXPECT_EQ(shownTitle(), "Alpha");

  pointAt(nullptr);
  clock.advance(0.35);
  pointAt(beta);
  clock.runDue();
  EXPECT_EQ(shownTitle(), "");
  clock.advance(0.5);
  EXPECT_EQ(shownTitle(), "Beta");
}

TEST_F(Tips, AnEmptyTitleHidesTheViewsTipInstead) {
  pointAt(alpha);
  clock.advance(0.5);
  nimbarTip(alpha, "");
  pointAt(nullptr);
  pointAt(alpha);
  clock.advance(1);
  EXPECT_FALSE(tips.isShown());
  EXPECT_EQ(tips.owner(), nullptr);
}

TEST_F(Tips, NotShownWhenTheAnchorsWindowIsGoneWhenTheDelayEnds) {
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"hidden", [&] { window.hide(); }},
      {"transparent", [&] { window.setWindowOpacity(0); }},
  };
  // No tip of its own, so only the show step can notice.
  auto* plain = new QPushButton("P", &window);
  for (const auto& [name, makeGone] : cases) {
    window.setWindowOpacity(1);
    window.show();
    tips.schedule("Plain", {}, plain);
    makeGone();
    clock.advance(0.5);
    EXPECT_FALSE(tips.isShown()) << name;
    tips.hideNow();
  }
}

TEST_F(Tips, ADestroyedViewTakesOnlyItsOwnTipWithIt) {
  pointAt(alpha);
  delete alpha;  // while its tip is scheduled
  clock.advance(1);
  EXPECT_FALSE(tips.isShown());
  EXPECT_EQ(tips.owner(), nullptr);

  pointAt(beta);
  clock.advance(0.5);
  auto* other = new QPushButton("C", &window);
  nimbarTip(other, "Gamma");
  delete other;  // owns nothing
  EXPECT_EQ(shownTitle(), "Beta");

  delete beta;  // while its tip is up
  EXPECT_FALSE(tips.isShown());
}

TEST_F(Tips, AnyClickKeyOrScrollHidesTheTipAndStillReachesItsTarget) {
  QSignalSpy clicked(beta, &QPushButton::clicked);
  int keys = 0;
  const std::pair<const char*, std::function<void()>> inputs[] = {
      {"left click", [&] { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, beta->geometry().center()); }},
      {"right click", [&] { QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, beta->geometry().center()); }},
      {"key", [&] { QTest::keyClick(beta, Qt::Key_Space); ++keys; }},
      {"scroll",
       [&] {
         QWheelEvent wheel(QPointF(5, 5), beta->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
         QApplication::sendEvent(beta, &wheel);
       }},
  };
  for (const auto& [name, input] : inputs) {
    pointAt(nullptr);
    pointAt(beta);
    clock.advance(0.5);
    ASSERT_EQ(shownTitle(), "Beta") << name;
    input();
    EXPECT_FALSE(tips.isShown()) << name;
    clock.advance(1);
  }
  EXPECT_EQ(clicked.count(), 1 + keys);  // the left click and the space key pressed the button
}

// A press before the delay ends calls the tip off: it would cover what the
// press opened (a tab's first row under its header icon). The view's tip
// comes back only once the pointer has left it and come back.
TEST_F(Tips, APressCallsOffTheViewsTipUntilThePointerLeaves) {
  pointAt(beta);
  clock.advance(0.2);
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, beta->geometry().center());
  clock.advance(1);
  EXPECT_EQ(shownTitle(), "");
  // The view laid out again under the resting pointer.
  QEnterEvent again(QPointF(5, 5), QPointF(5, 5), beta->mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(beta, &again);
  clock.advance(1);
  EXPECT_EQ(shownTitle(), "");
  pointAt(nullptr);
  pointAt(beta);
  clock.advance(0.5);
  EXPECT_EQ(shownTitle(), "Beta");
}

TEST(NimbarTipFrame, BelowTheAnchorAboveWhenNoRoomAndOffTheScreenEdges) {
  const QRectF screen(0, 0, 1000, 800);
  const QRectF visible(0, 30, 1000, 740);  // bottom at 770
  const QRectF secondScreen(1000, 0, 800, 600);
  const QSizeF size(100, 22);
  struct Case {
    const char* name;
    QRectF anchor;
    QRectF screen;
    QRectF visible;
    QPointF expected;
  };
  const Case cases[] = {
      {"centred below", {450, 100, 100, 20}, screen, visible, {450, 126}},
      {"left edge", {0, 100, 20, 20}, screen, visible, {4, 126}},
      {"right edge", {980, 100, 20, 20}, screen, visible, {896, 126}},
      {"just fits below", {450, 722, 100, 20}, screen, visible, {450, 748}},
      {"flips above", {450, 723, 100, 20}, screen, visible, {450, 695}},
      {"second screen left edge", {1000, 100, 20, 20}, secondScreen, secondScreen, {1004, 126}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nimbarTipFrame(c.anchor, size, c.screen, c.visible), QRectF(c.expected, size)) << c.name;
  }
}

TEST(NimbarTipLabel, RendersOneLineAsACapsuleAndSeveralAsARoundedBox) {
  NimbarTipLabel plain, keyed, lines;
  plain.setContent("Settings", {});
  keyed.setContent("Settings", "Ctrl+,");
  lines.setContent("AI · click the cat again\nto show or hide usage", {});
  std::vector<QImage> images;
  for (NimbarTipLabel* label : {&plain, &keyed, &lines}) {
    label->resize(label->sizeHint());
    images.push_back(test::renderOn(*label, QColor(0xEE, 0xEE, 0xEE)));
  }
  EXPECT_EQ(plain.height(), 22);
  EXPECT_GT(keyed.width(), plain.width() + 6);
  EXPECT_GT(lines.height(), 22);
  test::saveRender("tip_label", test::column(images, QColor(0xEE, 0xEE, 0xEE)));
}

}  // namespace
}  // namespace nimbar
