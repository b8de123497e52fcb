// The settings blocks on a test page inside the real settings view: edits
// made with QTest reach defaults.json through the model's preference path,
// and refusals show the red notice on every page until an edit succeeds.
#include "core/defaults_store.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "settings/settings_blocks.h"
#include "settings/settings_pane.h"
#include "settings/settings_state.h"
#include "settings/settings_view.h"
#include "settings/settings_window.h"
#include "panel/nimbar_panel_window.h"
#include "temp_home.h"
#include "x11_test_app.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVariantAnimation>
#include <QTest>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace nimbar;
using S = NimbarSettingsSection;

namespace {

// Drives the settings controls in the real settings window and checks both the model's preferences
// and the defaults.json on disk. A page factory supplies two pages: a general page with one
// control of each kind, built from the preferences of that moment, and a tall appearance page for
// scrolling. The window, the model and the home are shared by the whole suite, so preferences
// carry over from test to test. A test that changes a preference behind the page's back goes to
// another section and returns, which builds the page again from the new values.
void ignoreHostMessage(const char*) {}

// Tall titled groups named after the Appearance outline.
QWidget* outlinePage() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  for (const auto& title : nimbarSettingsSectionOutline(S::appearance)) {
    auto* group = new NimbarSettingsGroup(title, "");
    auto* filler = new QWidget;
    // The fixed height makes the page taller than the view; without it there would be nothing to
    // scroll.
    filler->setFixedHeight(300);
    group->addRow(filler);
    column->addWidget(group);
  }
  return page;
}

class SettingsBlocks : public ::testing::Test {
 protected:
  // The home is made before the model, so that the model finds its files there. Both stay
  // allocated to the end of the process, since the window keeps using the model between tests.
  static void SetUpTestSuite() {
    home = new test::TempHome;
    model = new NimbarModel(&ignoreHostMessage);
    setNimbarSettingsPageFactory([](S section, NimbarModel* m) -> QWidget* {
      if (section == S::appearance) return outlinePage();
      // The other sections get no test page, which makes them a neutral place to go to when a page
      // has to be left.
      if (section != S::general) return nullptr;
      auto* page = new QWidget;
      auto* column = new QVBoxLayout(page);
      auto* group = new NimbarSettingsGroup("Test", "");
      const auto& pref = *m->pref;
      group->addRow(nimbarSettingsSwitch("Hover", "", "hover", pref.hover));
      group->addRow(nimbarSettingsChoice("Font", "", "fontPt", pref.fontPt,
                                         {{10, "10"}, {11, "11"}, {12, "12"}}));
      group->addRow(new NimbarSettingsSlider("Delay", "", "delay", pref.delay, 0, 1, 0.05,
                                             NimbarSettingsSlider::Reset{"Reset", 0.15},
                                             [](double v) { return QString::number(v, 'f', 2); }));
      group->addRow(new NimbarSettingsText("Apps", "", "awakeApps", QString::fromStdString(pref.awakeApps), ""));
      group->addRow(nimbarSettingsSwitch("Git", "", "showGit", pref.showGit));
      column->addWidget(group);
      return page;
    });
  }

  void SetUp() override {
    setNimbarEnglish(true);
    // The window may still stand on the general page from the test before. Leaving it first has
    // the page built anew from the current preferences.
    NimbarSettingsState::shared().go(S::sound);
    NimbarSettingsWindow::show(model, S::general);
    test::settle(20);
  }

  // Reads the preferences back from disk instead of from the model. The flush comes first so that
  // pending writes are in the file. The entry may be a JSON object or a string that itself holds
  // JSON; a string is parsed a second time.
  static nlohmann::json stored() {
    DefaultsStore::shared().flush();
    const auto text = test::readText(home->configHome() / "zarn-nimbar" / "defaults.json");
    auto all = nlohmann::json::parse(text, nullptr, false);
    auto pref = all.value(nimbarPreferencesKey, nlohmann::json());
    if (pref.is_string()) pref = nlohmann::json::parse(pref.get<std::string>(), nullptr, false);
    return pref;
  }
  template <class T>
  static T* find(const QString& name) {
    return NimbarSettingsWindow::window()->findChild<T*>(name);
  }
  // An empty result means that the notice is hidden. isVisibleTo() asks about the label within the
  // view, so the answer does not depend on the window itself being on screen.
  static QString notice() {
    auto* label = NimbarSettingsWindow::view()->pane()->notice();
    return label->isVisibleTo(NimbarSettingsWindow::view()) ? label->text() : QString();
  }
  // Edits a copy and assigns it whole, so several fields change in one step and without any
  // settings control taking part. A page already open may still show the old values.
  static void setPref(const std::function<void(NimbarPreferences&)>& edit) {
    auto pref = *model->pref;
    edit(pref);
    model->pref = pref;
  }

  static inline test::TempHome* home = nullptr;
  static inline NimbarModel* model = nullptr;
};

// The arguments are the released position, the stored value and the step. 0.537 is 10.74 steps of
// 0.05 and goes to 11 steps, 0.55. 0.503 lies 0.003 from the stored 0.50, less than a tenth of a
// step (0.005), so there is no result. 0.525 is 10.5 steps and goes up to 11. 73 is 14.6 steps of
// 5 and goes to 15, 75.
TEST(SliderRelease, NearestStepFromZeroAndNothingWithinATenth) {
  EXPECT_NEAR(*nimbarSliderRelease(0.537, 0.50, 0.05), 0.55, 1e-9);
  EXPECT_FALSE(nimbarSliderRelease(0.503, 0.50, 0.05));
  EXPECT_NEAR(*nimbarSliderRelease(0.525, 0.40, 0.05), 0.55, 1e-9) << "halves away from zero";
  EXPECT_NEAR(*nimbarSliderRelease(73, 60, 5), 75, 1e-9);
}

TEST_F(SettingsBlocks, SwitchAndChoiceWriteAtOnce) {
  const bool hover = model->pref->hover;
  QTest::mouseClick(find<QAbstractButton>("nimbar-setting-hover"), Qt::LeftButton);
  EXPECT_EQ(model->pref->hover, !hover);
  // The fallback is the old value, so a key missing from the file fails the check.
  EXPECT_EQ(stored().value("hover", hover), !hover);
  auto* font = find<QComboBox>("nimbar-setting-fontPt");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->accessibleName(), "Font");
  font->setFocus();
  QTest::keyClick(font, Qt::Key_Down);
  QTest::keyClick(font, Qt::Key_Up);
  // Emitting the signal stands for a pick from the open list. Index 2 of the choices 10, 11 and 12
  // is 12.
  emit font->activated(2);
  EXPECT_EQ(model->pref->fontPt, 12);
  EXPECT_EQ(stored().value("fontPt", 0), 12);
}

TEST_F(SettingsBlocks, SliderWritesOnReleaseAndResetAlways) {
  setPref([](NimbarPreferences& p) { p.delay = 0.50; });
  // The slider has to be built again to start from the 0.50 just set.
  NimbarSettingsState::shared().go(S::sound);
  NimbarSettingsState::shared().go(S::general);
  auto* slider = find<QSlider>("nimbar-setting-delay");
  ASSERT_NE(slider, nullptr);
  // Imitates a drag: the position changes while the slider is held, and letting go sends the
  // release signal that the write waits for. Positions count thousandths, so 537 stands for 0.537
  // and is stored as 0.55.
  auto release = [&](int position) {
    slider->setSliderDown(true);
    slider->setSliderPosition(position);
    slider->setSliderDown(false);
  };
  release(503);
  EXPECT_DOUBLE_EQ(model->pref->delay, 0.50) << "within a tenth of a step: nothing";
  release(537);
  EXPECT_NEAR(model->pref->delay, 0.55, 1e-9);
  EXPECT_NEAR(stored().value("delay", 0.0), 0.55, 1e-9);
  // The stored value now equals the reset value, so a comparison could not show whether the click
  // wrote anything. The test counts the model's change signals instead.
  setPref([](NimbarPreferences& p) { p.delay = 0.15; });
  auto* reset = find<QAbstractButton>("nimbar-setting-delay-reset");
  ASSERT_NE(reset, nullptr);
  int writes = 0;
  auto connection = QObject::connect(model, &NimbarModel::fieldChanged, [&](const char* f) {
    if (std::string(f) == "pref") ++writes;
  });
  QTest::mouseClick(reset, Qt::LeftButton);
  // The lambda refers to the local counter while the model outlives this test, so the connection
  // must be cut before the function returns.
  QObject::disconnect(connection);
  EXPECT_EQ(writes, 1) << "reset writes even when equal";
}

TEST_F(SettingsBlocks, TextCommitsOnReturnFocusLossAndSectionChange) {
  auto* editor = find<QLineEdit>("nimbar-setting-awakeApps");
  ASSERT_NE(editor, nullptr);
  editor->setFocus();
  editor->clear();
  QTest::keyClicks(editor, "  Zoom  ");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(model->pref->awakeApps, "Zoom");
  EXPECT_EQ(stored().value("awakeApps", ""), "Zoom");

  NimbarSettingsState::shared().go(S::sound);
  NimbarSettingsState::shared().go(S::general);
  // Going to another section and back replaced the page, so the earlier editor pointer must not be
  // used again.
  editor = find<QLineEdit>("nimbar-setting-awakeApps");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "Zoom");
  // No Return follows this text, so the section change has to commit it.
  QTest::keyClicks(editor, ",Slack");
  NimbarSettingsState::shared().go(S::sound);
  EXPECT_EQ(model->pref->awakeApps, "Zoom,Slack") << "a section change commits";
}

TEST_F(SettingsBlocks, RefusalsShowTheNoticeOnEveryPageUntilAnAcceptedEdit) {
  // Leaves Git as the plugin still shown, so that switching it off is refused.
  setPref([](NimbarPreferences& p) {
    p.showAgents = false;
    p.showCoffee = false;
    p.showGit = true;
  });
  NimbarSettingsState::shared().go(S::sound);
  NimbarSettingsState::shared().go(S::general);
  auto* git = find<QAbstractButton>("nimbar-setting-showGit");
  QTest::mouseClick(git, Qt::LeftButton);
  EXPECT_TRUE(model->pref->showGit);
  EXPECT_TRUE(git->isChecked()) << "the switch shows the stored value";
  EXPECT_EQ(notice(), "Keep at least one Nimbar plugin");

  auto* editor = find<QLineEdit>("nimbar-setting-awakeApps");
  // Text of 501 characters is refused as too long, and its message takes the place of the earlier
  // one.
  editor->setText(QString(501, 'x'));
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(notice(), "Not saved: the value is out of range");
  // The notice belongs to the pane and not to a page, so it stays even in a section for which the
  // factory returns no page.
  NimbarSettingsState::shared().go(S::about);
  EXPECT_EQ(notice(), "Not saved: the value is out of range");
  NimbarSettingsState::shared().go(S::general);
  QTest::mouseClick(find<QAbstractButton>("nimbar-setting-hover"), Qt::LeftButton);
  EXPECT_EQ(notice(), "");
}

// A scroll request that names no group (none named one yet in this
// process: ctest runs each case on its own) leaves the page where it is.
TEST_F(SettingsBlocks, AScrollRequestWithoutATargetScrollsNowhere) {
  auto& state = NimbarSettingsState::shared();
  if (state.target()) GTEST_SKIP() << "an earlier case of this run named a group";
  state.go(S::appearance);
  test::settle(10);
  // Replaced pages are deleted through posted events. Sending those now removes the old page, so
  // it cannot affect the lookups and the scroll range.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto* pane = NimbarSettingsWindow::view()->pane();
  auto* bar = pane->verticalScrollBar();
  // With a smaller range the bar would clamp the 200 set next, and the final comparison would fail
  // for the wrong reason.
  ASSERT_GT(bar->maximum(), 200);
  bar->setValue(200);
  emit state.scrollRequested();
  auto* motion = pane->findChild<QVariantAnimation*>("nimbar-settings-scroll-motion");
  ASSERT_NE(motion, nullptr);
  // Jumps to the end of the animation, so the check sees the final position without waiting in
  // real time.
  if (motion->state() != QAbstractAnimation::Stopped) motion->setCurrentTime(motion->duration());
  test::settle(10);
  EXPECT_EQ(bar->value(), 200);
}

TEST_F(SettingsBlocks, OutlineClickScrollsToItsGroupAndHighlightsOnce) {
  auto& state = NimbarSettingsState::shared();
  state.go(S::appearance);
  test::settle(10);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The spy is made after the section has opened, so it counts just the changes that follow the
  // click.
  QSignalSpy spy(&state.outline(), &NimbarSettingsOutlineFocus::currentChanged);
  auto* row = find<QAbstractButton>("nimbar-settings-outline-appearance-5");
  ASSERT_NE(row, nullptr);
  QTest::mouseClick(row, Qt::LeftButton);
  test::settle(10);
  // The pane scrolls on its own time: its motion is run to the end.
  auto* pane = NimbarSettingsWindow::view()->pane();
  auto* motion = pane->findChild<QVariantAnimation*>("nimbar-settings-scroll-motion");
  ASSERT_NE(motion, nullptr);
  if (motion->state() != QAbstractAnimation::Stopped) motion->setCurrentTime(motion->duration());
  test::settle(10);
  EXPECT_EQ(spy.count(), 1) << "not through the groups scrolled over";
  EXPECT_EQ(state.current(), QString("Sessions"));
  EXPECT_GT(pane->verticalScrollBar()->value(), 0);
  // A section opens at its top.
  state.go(S::general);
  EXPECT_EQ(pane->verticalScrollBar()->value(), 0);
}

TEST_F(SettingsBlocks, OutsideASettingsViewNothingIsWritten) {
  const auto before = *model->pref;
  // The row has no parent, so the test owns it. With no settings view around it, the click has no
  // way to reach the model, and all preferences must equal the copy taken before.
  std::unique_ptr<QWidget> row(nimbarSettingsSwitch("Hover", "", "hover", before.hover));
  QTest::mouseClick(row->findChild<QAbstractButton*>("nimbar-setting-hover"), Qt::LeftButton);
  EXPECT_EQ(*model->pref, before);
}

}  // namespace

int main(int argc, char** argv) { return nimbar::test::runOnPrivateX11(argc, argv, true); }
