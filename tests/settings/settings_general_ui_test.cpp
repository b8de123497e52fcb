// The General page inside the real settings view with a real model.
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/login_item.h"
#include "panel/nimbar_panel_window.h"
#include "settings/settings_general_page.h"
#include "settings/settings_state.h"
#include "settings/settings_window.h"
#include "login_item_teardown.h"
#include "temp_home.h"
#include "x11_test_app.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

using namespace nimbar;

namespace {

void ignoreHostMessage(const char*) {}

// The settings window lives as long as the process, on the model it was
// made with: one model for every test of this file.
NimbarModel& windowModel() {
  static NimbarModel* model = new NimbarModel(&ignoreHostMessage);
  return *model;
}

TEST(HoverTabRow, SelectionAndPatchTable) {
  NimbarPreferences pref;
  const std::vector<int> withGit = {4, 5, 8};
  const std::vector<int> withoutGit = {4, 5};
  pref.hoverFixedTab = "git";
  pref.alwaysOpenLastTab = false;
  EXPECT_EQ(nimbarHoverTabSelection(pref, withGit), "git");
  EXPECT_EQ(nimbarHoverTabSelection(pref, withoutGit), "follow");
  pref.alwaysOpenLastTab = true;
  EXPECT_EQ(nimbarHoverTabSelection(pref, withoutGit), "last");
  pref.hoverFixedTab = "agents";
  EXPECT_EQ(nimbarHoverTabSelection(pref, withGit), "agents");
  pref.hoverFixedTab = "";
  EXPECT_EQ(nimbarHoverTabSelection(pref, withGit), "last");

  EXPECT_EQ(nimbarHoverTabPatch("last"), (nlohmann::json{{"alwaysOpenLastTab", true}, {"hoverFixedTab", ""}}));
  EXPECT_EQ(nimbarHoverTabPatch("follow"), (nlohmann::json{{"alwaysOpenLastTab", false}, {"hoverFixedTab", ""}}));
  EXPECT_EQ(nimbarHoverTabPatch("git"), (nlohmann::json{{"alwaysOpenLastTab", false}, {"hoverFixedTab", "git"}}));
}

TEST(GeneralPage, EditsReachThePreferencesAndThePageFollows) {
  test::TempHome home;
  setNimbarEnglish(true);
  NimbarModel& model = windowModel();
  NimbarSettingsWindow::show(&model, NimbarSettingsSection::general);
  test::settle(20);
  auto* window = NimbarSettingsWindow::window();
  auto find = [&](const char* name) { return window->findChild<QWidget*>(name); };

  auto* hide = qobject_cast<QAbstractButton*>(find("nimbar-setting-hideInFullscreen"));
  ASSERT_NE(hide, nullptr);
  EXPECT_EQ(hide->accessibleName(), "Hide in full screen");
  const bool before = model.pref->hideInFullscreen;
  QTest::mouseClick(hide, Qt::LeftButton);
  EXPECT_EQ(model.pref->hideInFullscreen, !before);

  auto* hoverOpen = qobject_cast<QComboBox*>(find("nimbar-setting-hoverOpen"));
  ASSERT_NE(hoverOpen, nullptr);
  emit hoverOpen->activated(hoverOpen->findData("last"));
  EXPECT_TRUE(model.pref->alwaysOpenLastTab);
  EXPECT_EQ(model.pref->hoverFixedTab, "");

  auto* cleanup = qobject_cast<QComboBox*>(find("nimbar-setting-agentIdleCleanup"));
  ASSERT_NE(cleanup, nullptr);
  EXPECT_EQ(cleanup->currentText(), "2 hours (default)");
  emit cleanup->activated(cleanup->count() - 1);
  EXPECT_EQ(model.pref->agentIdleCleanup, 0);

  EXPECT_EQ(find("nimbar-setting-haptic"), nullptr) << "no trackpad haptics on this system, and no switch for them";

  // The page is rebuilt from the model on a later turn.
  test::settle(20);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto* rebuilt = qobject_cast<QComboBox*>(find("nimbar-setting-agentIdleCleanup"));
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->currentText(), "Never");
  NimbarSettingsWindow::close();
}

struct WheelCount : QObject {
  bool eventFilter(QObject*, QEvent* event) override {
    wheels += event->type() == QEvent::Wheel;
    return false;
  }
  int wheels = 0;
};

// The Hover delay slider (0.05 to 1 s in steps of 0.05): every way of moving
// it stores the value its text shows, and the page rebuilt from the stored
// value keeps the slider under the keyboard. The wheel moves it only while
// it has the keyboard; otherwise the wheel goes on to the page.
TEST(GeneralPage, TheHoverDelaySliderStoresEveryChangeItShows) {
  test::TempHome home;
  setNimbarEnglish(true);
  NimbarModel& model = windowModel();
  NimbarPreferences pref = *model.pref;
  pref.delay = 0.15;
  model.pref = pref;
  NimbarSettingsWindow::show(&model, NimbarSettingsSection::general);
  auto* window = NimbarSettingsWindow::window();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  auto current = [&] {
    test::settle(20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window->findChild<QSlider*>("nimbar-setting-delay");
  };
  auto shown = [](QSlider* slider) {
    for (auto* label : slider->parentWidget()->findChildren<QLabel*>())
      if (QRegularExpression("^\\d\\.\\d\\ds$").match(label->text()).hasMatch()) return label->text();
    return QString();
  };
  // As the window system delivers it: a wheel the slider leaves goes on to
  // the widgets under it.
  auto wheel = [](QSlider* slider, int angle) {
    QWheelEvent event(QPointF(slider->rect().center()), QPointF(slider->mapToGlobal(slider->rect().center())),
                      QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(slider, &event);
  };

  QSlider* slider = current();
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(shown(slider).toStdString(), "0.15s");
  // Not under the keyboard: the page scrolls, the value stays.
  auto* pane = window->findChild<QAbstractScrollArea*>("nimbar-settings-pane");
  ASSERT_NE(pane, nullptr);
  WheelCount page;
  pane->viewport()->installEventFilter(&page);
  wheel(slider, -120);
  EXPECT_EQ(page.wheels, 1) << "the page takes the wheel";
  EXPECT_DOUBLE_EQ(model.pref->delay, 0.15);
  EXPECT_EQ(shown(slider).toStdString(), "0.15s");

  struct Move {
    const char* name;
    std::function<void(QSlider*)> act;
    double stored;
  } moves[] = {
      {"a wheel notch up", [&](QSlider* s) { wheel(s, 120); }, 0.20},
      {"two notches down", [&](QSlider* s) { wheel(s, -240); }, 0.10},
      {"Right", [](QSlider* s) { QTest::keyClick(s, Qt::Key_Right); }, 0.15},
      {"Page Up", [](QSlider* s) { QTest::keyClick(s, Qt::Key_PageUp); }, 0.20},
      {"Left", [](QSlider* s) { QTest::keyClick(s, Qt::Key_Left); }, 0.15},
      {"a click on the groove's far end",
       [](QSlider* s) { QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(s->width() - 2, s->height() / 2)); }, 0.20},
      {"a screen reader setting the highest value",
       [](QSlider* s) {
         QAccessibleInterface* a = QAccessible::queryAccessibleInterface(s);
         a->valueInterface()->setCurrentValue(a->valueInterface()->maximumValue());
       },
       1.0},
  };
  slider->setFocus();
  for (const auto& m : moves) {
    ASSERT_TRUE(slider->hasFocus()) << m.name;
    m.act(slider);
    const QString text = QString::asprintf("%.2fs", m.stored);
    EXPECT_EQ(shown(slider).toStdString(), text.toStdString()) << m.name << ": the text follows at once";
    EXPECT_NEAR(model.pref->delay, m.stored, 1e-9) << m.name;
    slider = current();
    ASSERT_NE(slider, nullptr) << m.name;
    EXPECT_EQ(shown(slider).toStdString(), text.toStdString()) << m.name << ": the rebuilt page shows the same";
  }
  NimbarSettingsWindow::close();
}

// The autostart folder is a file here, so the registration fails however
// privileged the test runs.
TEST(GeneralPage, ARefusedLoginRegistrationShowsItsNoteAtOnce) {
  test::TempHome home;
  setNimbarEnglish(true);
  ::setenv("XDG_CONFIG_HOME", home.configHome().c_str(), 1);
  test::writeText(home.configHome() / "autostart", "not a folder");
  delete &NimbarLoginItem::shared();  // made afresh over this home
  NimbarModel& model = windowModel();
  NimbarSettingsWindow::show(&model, NimbarSettingsSection::general);
  auto* window = NimbarSettingsWindow::window();
  // Each activation of the window rebuilds its pages: the switch is taken
  // from the page once the first activation has been handled and the old
  // page is gone.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  test::settle(20);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto* login = window->findChild<QAbstractButton*>("nimbar-setting-login");
  ASSERT_NE(login, nullptr);
  ASSERT_FALSE(login->isChecked());
  auto* row = login->parentWidget();
  auto note = [row] {
    for (auto* label : row->findChildren<QLabel*>())
      if (label->isVisible() && label->text().contains("zarn-nimbar.desktop")) return label->text();
    return QString();
  };
  EXPECT_TRUE(note().isEmpty());

  QTest::mouseClick(login, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return !NimbarLoginItem::shared().error().empty(); }));
  EXPECT_FALSE(login->isChecked()) << "the switch shows what the system holds";
  EXPECT_FALSE(note().isEmpty()) << "the refusal shows on the same page, without a rebuild";
  EXPECT_EQ(window->findChild<QAbstractButton*>("nimbar-setting-login"), login);

  std::filesystem::remove(home.configHome() / "autostart");
  QTest::mouseClick(login, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return NimbarLoginItem::shared().error().empty(); }));
  EXPECT_TRUE(login->isChecked());
  EXPECT_TRUE(note().isEmpty()) << "a later success clears the note";
  QTest::mouseClick(login, Qt::LeftButton);
  EXPECT_TRUE(test::waitUntil([&] { return !NimbarLoginItem::shared().enabled(); }));
  NimbarSettingsWindow::close();
}

}  // namespace

int main(int argc, char** argv) {
  nimbar::test::dropLoginItemBeforeExit();
  return nimbar::test::runOnPrivateX11(argc, argv, true);
}
