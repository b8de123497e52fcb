// The settings window's motion, sampled by setting the animations' own time:
// a requested scroll and the sidebar's outline, and both with reduce motion.
#include "core/language.h"
#include "model/nimbar_model.h"
#include "settings/settings_pane.h"
#include "settings/settings_sidebar.h"
#include "settings/settings_state.h"
#include "settings/settings_view.h"
#include "settings/settings_window.h"
#include "login_item_teardown.h"
#include "temp_home.h"
#include "x11_test_app.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QVariantAnimation>

#include <gtest/gtest.h>

using namespace nimbar;
using S = NimbarSettingsSection;

namespace {

void ignoreHostMessage(const char*) {}

class SettingsMotion : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = new test::TempHome;
    model = new NimbarModel(&ignoreHostMessage);
  }

  void SetUp() override {
    setNimbarEnglish(true);
    setReduceMotion(false);
    NimbarSettingsWindow::show(model, std::nullopt);
    test::settle(30);
    ASSERT_NE(view(), nullptr);
  }

  static void setReduceMotion(bool on) {
    auto p = *model->pref;
    p.reduceMotion = on;
    model->pref = p;
  }
  static NimbarSettingsView* view() { return NimbarSettingsWindow::view(); }
  static QScrollBar* bar() { return view()->pane()->verticalScrollBar(); }
  static QVariantAnimation* scrollMotion() {
    return view()->pane()->findChild<QVariantAnimation*>("nimbar-settings-scroll-motion");
  }
  static QVariantAnimation* outlineMotion() {
    return view()->sidebar()->findChild<QVariantAnimation*>("nimbar-settings-outline-motion");
  }
  // Shows `section` with every motion over and the page laid out.
  static void show(S section) {
    NimbarSettingsState::shared().go(section);
    for (auto* motion : {scrollMotion(), outlineMotion()})
      if (motion && motion->state() != QAbstractAnimation::Stopped) motion->setCurrentTime(motion->duration());
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      test::settle(10);
    }
  }
  // The scroll value that brings the group titled `title` to the top.
  static int groupOffset(const QString& title) {
    for (auto* w : view()->pane()->widget()->findChildren<QWidget*>())
      if (w->property("nimbarAnchor").toString() == title)
        return std::min(w->mapTo(view()->pane()->widget(), QPoint(0, 0)).y(), bar()->maximum());
    return -1;
  }
  // The shown height of the outline of Appearance, and the height of all
  // its rows: the fold around the rows cuts them off below.
  static std::pair<int, int> outlineHeights() {
    // New rows show, and the layouts follow, on the loop's next turns (the
    // motions are paused).
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    QWidget* row = nullptr;
    for (auto* r : view()->sidebar()->findChildren<NimbarSettingsOutlineRow*>("nimbar-settings-outline-appearance-0"))
      if (r->isVisibleTo(view()->sidebar())) row = r;
    if (!row) return {0, 0};
    QWidget* rows = row->parentWidget();
    return {rows->parentWidget()->height(), rows->sizeHint().height()};
  }

  static inline test::TempHome* home = nullptr;
  static inline NimbarModel* model = nullptr;
};

TEST_F(SettingsMotion, AScrollRequestHoldsTheHighlightAndScrollsAMomentLaterWithEase) {
  auto& state = NimbarSettingsState::shared();
  show(S::general);
  show(S::appearance);
  ASSERT_EQ(bar()->value(), 0);
  const int target = groupOffset("Status colours");
  ASSERT_GT(target, 100);
  const int panel = groupOffset("Panel");
  ASSERT_GT(panel, 0);

  state.open(S::appearance, "Status colours");
  QVariantAnimation* motion = scrollMotion();
  ASSERT_NE(motion, nullptr);
  motion->pause();
  EXPECT_EQ(state.current(), QString("Status colours"));
  motion->setCurrentTime(40);
  EXPECT_EQ(bar()->value(), 0) << "the scroll waits 0.05 s";
  motion->setCurrentTime(175);  // halfway through the 0.25 s of the scroll
  EXPECT_GT(bar()->value(), target / 4);
  EXPECT_LT(bar()->value(), target * 3 / 4);
  EXPECT_EQ(state.current(), QString("Status colours")) << "the highlight stays while the page moves";
  motion->setCurrentTime(300);
  EXPECT_EQ(bar()->value(), target);
  // Until 0.6 s after the request a scroll moves no highlight.
  motion->setCurrentTime(550);
  bar()->setValue(panel);
  EXPECT_EQ(state.current(), QString("Status colours"));
  motion->setCurrentTime(600);
  EXPECT_EQ(motion->state(), QAbstractAnimation::Stopped);
  bar()->setValue(panel + 1);
  EXPECT_EQ(state.current(), QString("Panel")) << "after the hold the highlight follows the page again";
}

TEST_F(SettingsMotion, TheOutlineUnfoldsAndFoldsOnItsCurve) {
  show(S::general);
  NimbarSettingsState::shared().go(S::appearance);
  QVariantAnimation* motion = outlineMotion();
  ASSERT_NE(motion, nullptr);
  motion->pause();
  EXPECT_EQ(motion->duration(), 360);
  motion->setCurrentTime(0);
  auto [shown, full] = outlineHeights();
  ASSERT_GT(full, 0);
  EXPECT_EQ(shown, 0) << "the outline starts folded";
  motion->setCurrentTime(90);  // a quarter of the time
  std::tie(shown, full) = outlineHeights();
  EXPECT_GT(shown, full / 2) << "quick at first";
  EXPECT_LT(shown, full);
  motion->setCurrentTime(360);
  EXPECT_EQ(motion->state(), QAbstractAnimation::Stopped);
  std::tie(shown, full) = outlineHeights();
  EXPECT_EQ(shown, full);

  // To a section without an outline: Appearance's folds away, a little faster.
  NimbarSettingsState::shared().go(S::sound);
  motion->pause();
  EXPECT_EQ(motion->duration(), 340);
  motion->setCurrentTime(30);
  std::tie(shown, full) = outlineHeights();
  EXPECT_GT(shown, 0);
  EXPECT_LT(shown, full);
  motion->setCurrentTime(340);
  EXPECT_EQ(outlineHeights().first, 0) << "folded away, its rows are gone";
}

TEST_F(SettingsMotion, WithReduceMotionBothHappenAtOnce) {
  auto& state = NimbarSettingsState::shared();
  show(S::general);
  setReduceMotion(true);
  state.go(S::appearance);
  ASSERT_NE(outlineMotion(), nullptr);
  EXPECT_EQ(outlineMotion()->state(), QAbstractAnimation::Stopped);
  const auto [shown, full] = outlineHeights();
  EXPECT_GT(full, 0);
  EXPECT_EQ(shown, full);

  show(S::appearance);
  const int target = groupOffset("Status colours");
  ASSERT_GT(target, 100);
  state.open(S::appearance, "Status colours");
  ASSERT_NE(scrollMotion(), nullptr);
  EXPECT_EQ(bar()->value(), target) << "the scroll lands at once";
  // The highlight still holds while the offsets settle.
  bar()->setValue(groupOffset("Panel"));
  EXPECT_EQ(state.current(), QString("Status colours"));
  setReduceMotion(false);
}

}  // namespace
