// The plug-in, agent, companion and keep-awake pages and the status colours
// inside the real settings window, on a private X server, with a real model
// on a temporary home. The model's hook status comes from the real installer
// on that home; the slow jobs its settings commands start are held, never run.
#include "agent_status_scene.h"
#include "agents/usage/usage_book.h"
#include "core/language.h"
#include "model/model_agent_hooks.h"
#include "model/model_agent_remotes.h"
#include "model/usage_services.h"
#include "settings/settings_section.h"
#include "model/model_services.h"
#include "model/nimbar_model.h"
#include "panel/glyphs/tab_vocabulary.h"
#include "settings/settings_blocks.h"
#include "settings/settings_color_wheel.h"
#include "settings/settings_general_page.h"
#include "settings/settings_pages_two.h"
#include "settings/settings_palette.h"
#include "settings/settings_pane.h"
#include "settings/settings_state.h"
#include "settings/settings_status_colors.h"
#include "settings/settings_view.h"
#include "settings/settings_watch.h"
#include "settings/settings_window.h"
#include "login_item_teardown.h"
#include "temp_home.h"
#include "x11_test_app.h"
#include "required_tools.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace nimbar;
using S = NimbarSettingsSection;

namespace {

void ignoreHostMessage(const char*) {}

// Model, home and scene live for the whole suite, while SetUp puts the state the tests vary back
// to a known start. The tests drive real controls and then compare the model's preferences, the
// labels on the page and the names of queued jobs.
class PluginPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = new test::TempHome;
    model = new NimbarModel(&ignoreHostMessage);
    scene = new test::AgentStatusScene(*model, home->path());
    // The settings commands run in the model, as in the application; the
    // jobs they queue (an SSH deploy) are held here.
    auto& seams = model->agentIntake.services;
    // Keeps only the queue's name and drops the function, so a job handed over here can never run.
    // Tests read the names to see that a job was started.
    seams.globalQueue = [](const std::string& queue, std::function<void()>) { queued.push_back(queue); };
    // The helper command is /bin/false, which does nothing but fail, and the socket path lies
    // inside the temporary home.
    installAgentRemoteServices(*model, {"/bin/false", home->path() / "agents.sock"});
    // The Appearance page comes from elsewhere; here it holds the colours.
    setNimbarSettingsPageFactory([](S s, NimbarModel* m) -> QWidget* {
      // The builder passed here reads the colours from the model each time it is called, so a
      // redraw shows the current preference and not the one from the first build.
      if (s == S::appearance)
        return new NimbarSettingsLivePage(m, [](QWidget* into, NimbarModel* mm) {
          into->layout()->addWidget(nimbarStatusColorsGroup(mm->pref->agentStatusColors));
        });
      return nimbarSettingsPageTwo(s, m);
    });
  }

  // Resets the model before showing the window, so that the page is built from clean values. The
  // render test also calls this before each picture, and it always leaves the language at English.
  void SetUp() override {
    setNimbarEnglish(true);
    scene->disconnect();
    model->agentRemoteStatus = std::map<std::string, std::string>();
    queued.clear();
    model->pref = NimbarPreferences();
    model->fenwaInstalled = true;
    // Clears a refusal notice that an earlier test may have left in the shared state.
    NimbarSettingsState::shared().setError("");
    NimbarSettingsWindow::show(model, std::nullopt);
    test::settle(20);
  }

  static void settle() {
    // Several rounds, because deleting an old page and building a new one can each queue more
    // work. Deferred deletions are named explicitly, as ordinary dispatch outside an event loop
    // leaves them waiting.
    for (int i = 0; i < 3; ++i) {
      test::settle(10);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  static void go(S section) {
    auto& state = NimbarSettingsState::shared();
    // Going to the section already shown might change nothing, so a detour through About makes
    // sure the page is built anew from the current model.
    if (state.section() == section) state.go(S::about);
    state.go(section);
    settle();
  }
  // For changes the page has no other way to notice, such as the status line the scene rewrites
  // behind the model's back.
  static void redraw() {
    NimbarSettingsWatch::shared().poke();
    settle();
  }
  template <class T = QWidget>
  static T* find(const QString& name) {
    // Skips hidden matches, such as controls of a page on its way out, so null means "not shown"
    // here. Pop-ups are windows of their own and are accepted whether visible or not.
    for (auto* w : NimbarSettingsWindow::view()->findChildren<T*>(name))
      if (w->isVisibleTo(NimbarSettingsWindow::view()) || w->isWindow()) return w;
    return nullptr;
  }
  static QAbstractButton* button(const QString& name) { return find<QAbstractButton>(name); }
  // Collects the visible label texts of the current page only; tests match whole labels, or count
  // how often a text occurs.
  static QStringList texts() {
    QStringList out;
    for (auto* label : NimbarSettingsWindow::view()->pane()->widget()->findChildren<QLabel*>())
      if (label->isVisibleTo(NimbarSettingsWindow::view())) out << label->text();
    return out;
  }
  // Gives the text even when the notice is hidden, so a test that cares about visibility checks
  // that separately.
  static QString notice() { return NimbarSettingsWindow::view()->pane()->notice()->text(); }
  // Edits a copy and assigns it whole, then settles. Widget pointers fetched before this call may
  // be dead afterwards.
  static void setPref(const std::function<void(NimbarPreferences&)>& edit) {
    auto pref = *model->pref;
    edit(pref);
    model->pref = pref;
    settle();
  }

  static inline test::TempHome* home = nullptr;
  static inline NimbarModel* model = nullptr;
  static inline test::AgentStatusScene* scene = nullptr;
  static inline std::vector<std::string> queued;
};

TEST_F(PluginPages, HeaderKeepsTheLastPluginAndPlacesTheTab) {
  // With agents and keep-awake off, Git is the last of the three plug-ins left on, so its switch
  // must lock and say why.
  setPref([](auto& p) { p.showAgents = p.showCoffee = false; });
  go(S::git);
  auto* git = button("nimbar-setting-showGit");
  ASSERT_NE(git, nullptr);
  EXPECT_FALSE(git->isEnabled());
  EXPECT_EQ(git->toolTip(), "Keep at least one Nimbar plugin");
  // 8 is the Git tab's number; the test of the open button expects the same value in the model.
  EXPECT_EQ(git->accessibleName().toStdString(), "Enable " + nimbarTabName(8).toStdString());
  go(S::integrations);
  auto* agents = button("nimbar-setting-showAgents");
  // A plug-in that is off can always be switched on, so its switch stays enabled and carries no
  // explanation.
  EXPECT_TRUE(agents->isEnabled());
  EXPECT_FALSE(agents->isChecked());
  EXPECT_TRUE(agents->toolTip().isEmpty());
  EXPECT_TRUE(texts().contains("Fixed at the far left"));
  EXPECT_TRUE(texts().contains(
      "This plugin is off, so its tab isn't on the nimbar; the settings below apply once it's on."));

  // A patch hiding all three anyway is refused with the plug-in notice.
  nimbarSettingsApply(NimbarSettingsWindow::view()->pane()->widget(),
                      {{"showAgents", false}, {"showCoffee", false}, {"showGit", false}});
  // The locked switch can't send such a change, so it was applied directly. The patch is refused
  // as a whole: Git stays on and the notice gives the reason.
  EXPECT_TRUE(model->pref->showGit);
  EXPECT_EQ(notice(), "Keep at least one Nimbar plugin");

  // Switching keep-awake off shows its footer and keeps its placement usable.
  setPref([](auto& p) { p.showAgents = p.showCoffee = true; });
  go(S::coffee);
  QTest::mouseClick(button("nimbar-setting-showCoffee"), Qt::LeftButton);
  EXPECT_FALSE(model->pref->showCoffee);
  // The preference changes within the click, but the footer appears only with the redraw.
  settle();
  EXPECT_TRUE(texts().contains(
      "This plugin is off, so its tab isn't on the nimbar; the settings below apply once it's on."));
  EXPECT_TRUE(find("nimbar-setting-layout-coffee")->isEnabled());

  // Left is full of three shown tabs: choosing it for Git changes nothing.
  setPref([](auto& p) {
    // Three tabs that are on fill the left wing, so there is no place for a fourth.
    p.showMap = p.showFocus = p.showJournal = true;
    p.layoutCompactLeft = "map,focus,journal";
    p.layoutCompactRight = "git";
  });
  go(S::git);
  const auto before = *model->pref;
  auto* left = button("nimbar-setting-layout-git-left");
  QTest::mouseClick(left, Qt::LeftButton);
  EXPECT_EQ(model->pref->layoutCompactLeft, before.layoutCompactLeft);
  EXPECT_EQ(model->pref->layoutCompactRight, "git");
  // The click must not leave the button looking chosen. The pointer is still good, because nothing
  // was saved or settled in between.
  EXPECT_FALSE(left->isChecked());
  EXPECT_TRUE(button("nimbar-setting-layout-git-right")->isChecked());
  QTest::mouseClick(button("nimbar-setting-layout-git-none"), Qt::LeftButton);
  // "None" takes Git out of the wing it was in, which leaves the right side empty.
  EXPECT_EQ(model->pref->layoutCompactRight, "");
}

TEST_F(PluginPages, GitOpenFollowsTheSwitchAndPinsTheGitTab) {
  setPref([](auto& p) { p.showGit = false; });
  go(S::git);
  EXPECT_FALSE(button("nimbar-settings-git-open")->isEnabled());
  QTest::mouseClick(button("nimbar-setting-showGit"), Qt::LeftButton);
  settle();
  // Fetched after the settling, since the button seen before the switch was turned on may be gone.
  auto* open = button("nimbar-settings-git-open");
  ASSERT_TRUE(open->isEnabled());
  QTest::mouseClick(open, Qt::LeftButton);
  EXPECT_EQ(*model->tab, 8);
  EXPECT_TRUE(*model->open);
  // Opening from settings also pins the panel, beyond selecting the tab and opening it.
  EXPECT_TRUE(*model->pinned);
  // Closes the panel again, so that the next test doesn't start with it open and pinned.
  model->collapse();
}

TEST_F(PluginPages, NotificationsLockExpandAndRestoreAll) {
  setPref([](auto& p) {
    // The expand switch depends on reveal-on-done: with that off it is locked, and a click on it
    // must not reach the stored value.
    p.agentRevealOnDone = false;
    p.agentRevealExpanded = false;
    p.agentHiddenDirs = "scratch-\n/tmp/";
    p.agentHiddenPrompts = "Reply with";
  });
  go(S::notifications);
  auto* expanded = button("nimbar-setting-agentRevealExpanded");
  EXPECT_FALSE(expanded->isEnabled());
  QTest::mouseClick(expanded, Qt::LeftButton);
  EXPECT_FALSE(model->pref->agentRevealExpanded);
  QTest::mouseClick(button("nimbar-setting-agentRevealOnDone"), Qt::LeftButton);
  settle();
  EXPECT_TRUE(button("nimbar-setting-agentRevealExpanded")->isEnabled());
  EXPECT_FALSE(button("nimbar-setting-agentRevealExpanded")->isChecked()) << "the stored value shows again";
  EXPECT_EQ(find<QPlainTextEdit>("nimbar-setting-agentHiddenDirs")->toPlainText(), "scratch-\n/tmp/");

  // Comparing the whole preferences afterwards proves that the restore button clears the two
  // hidden lists and touches nothing else.
  auto before = *model->pref;
  QTest::mouseClick(button("nimbar-settings-restore-hidden"), Qt::LeftButton);
  before.agentHiddenDirs.clear();
  before.agentHiddenPrompts.clear();
  EXPECT_EQ(*model->pref, before);
  settle();
  EXPECT_EQ(find<QPlainTextEdit>("nimbar-setting-agentHiddenDirs")->toPlainText(), "");

  // Several lines, trimmed, written when the editor loses focus.
  auto* prompts = find<QPlainTextEdit>("nimbar-setting-agentHiddenPrompts");
  prompts->setPlainText("  Reply with \n\n  Summarize ");
  emit prompts->textChanged();
  // Leaving the editor is what saves the text, so the event is sent by hand instead of relying on
  // real focus changes. Of the three lines the blank one is dropped and the other two are trimmed,
  // giving "Reply with\nSummarize".
  QFocusEvent out(QEvent::FocusOut);
  QCoreApplication::sendEvent(prompts, &out);
  EXPECT_EQ(model->pref->agentHiddenPrompts, "Reply with\nSummarize");
}

TEST_F(PluginPages, UsageRowsAndTheTakeOverRow) {
  // The take-over row needs three things: usage switched on, the hooks connected, and a status
  // line that belongs to something else. The test begins with usage off and ends by removing the
  // other two in turn.
  scene->connect({"claude"});
  scene->statusLine("other");
  setPref([](auto& p) { p.agentUsage = false; p.agentUsageMeters = "cat"; });
  go(S::usage);
  EXPECT_NE(find("nimbar-setting-agentUsage"), nullptr);
  // With usage off only its switch is shown; neither the sign-in row nor the take-over row may
  // appear.
  EXPECT_EQ(find("nimbar-setting-agentUsageSignIn"), nullptr);
  EXPECT_EQ(find("nimbar-settings-statusline-takeover"), nullptr);
  QTest::mouseClick(button("nimbar-setting-agentUsage"), Qt::LeftButton);
  settle();
  // The stored "cat" survived while the row was hidden and now reads as its label.
  EXPECT_EQ(find<QComboBox>("nimbar-setting-agentUsageMeters")->currentText(), "Click the cat");
  auto* takeOver = button("nimbar-settings-statusline-takeover");
  ASSERT_NE(takeOver, nullptr);
  QTest::mouseClick(takeOver, Qt::LeftButton);
  // Asks the installer's status and not the page, so the press must really have changed the files
  // in the home.
  EXPECT_EQ(agentHookStatus(*model)["agentStatusLine"], "ours");
  settle();
  EXPECT_EQ(find("nimbar-settings-statusline-takeover"), nullptr) << "gone right after a successful press";

  // No take-over row with the status line free, or without the hooks.
  scene->statusLine("free");
  redraw();
  EXPECT_EQ(find("nimbar-settings-statusline-takeover"), nullptr);
  // The reverse case: the status line is foreign again, but without the hooks there is nothing to
  // offer.
  scene->disconnect();
  scene->statusLine("other");
  redraw();
  EXPECT_EQ(find("nimbar-settings-statusline-takeover"), nullptr);
}

TEST_F(PluginPages, SSHHostsDeployRowAndRefusedOption) {
  go(S::ssh);
  EXPECT_EQ(find("nimbar-settings-ssh-deploy-row"), nullptr);
  auto* hosts = find<QLineEdit>("nimbar-setting-agentSSHHosts");
  // Blanks and tabs alone count as no hosts, so the deploy row must stay away.
  hosts->setText("  \t ");
  // setText() doesn't send this signal, so the end of editing has to be signalled by hand.
  emit hosts->editingFinished();
  settle();
  EXPECT_EQ(find("nimbar-settings-ssh-deploy-row"), nullptr);

  hosts = find<QLineEdit>("nimbar-setting-agentSSHHosts");
  // ssh would read an entry that begins with a dash as an option. The whole text is refused for
  // it, the valid devbox included, and the stored value stays empty.
  hosts->setText("devbox, -oProxyCommand=touch /tmp/pwned");
  emit hosts->editingFinished();
  EXPECT_EQ(model->pref->agentSSHHosts, "");
  EXPECT_EQ(notice(), "Not saved: the value is out of range");
  EXPECT_TRUE(NimbarSettingsWindow::view()->pane()->notice()->isVisibleTo(NimbarSettingsWindow::view()));

  // The same field is used again without settling, as a refused value changes no preference. The
  // save that follows must also clear the notice.
  hosts->setText("zeta, alpha");
  emit hosts->editingFinished();
  EXPECT_EQ(model->pref->agentSSHHosts, "zeta, alpha");
  EXPECT_EQ(notice(), "");
  // Before any deploy the row says what it does; then each host's state.
  redraw();
  EXPECT_TRUE(texts().contains(
      "Installs the hook for Claude Code and Codex on these hosts and keeps an SSH tunnel open."));
  // States are listed by host name, so alpha comes before zeta although the field has them the
  // other way round.
  model->agentRemoteStatus = std::map<std::string, std::string>{{"zeta", "Connected"}, {"alpha", "No python3"}};
  redraw();
  auto* row = find("nimbar-settings-ssh-deploy-row");
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(texts().contains("alpha：No python3；zeta：Connected"));
  // The deploy starts on both hosts; the SSH job itself is held.
  QTest::mouseClick(button("nimbar-settings-ssh-deploy"), Qt::LeftButton);
  // One queued job covers both hosts. As it is never run, "Deploying…" below stays in place and
  // can be checked without a race.
  EXPECT_EQ(queued, std::vector<std::string>{"zarn.nimbar.ssh-deploy"});
  redraw();
  EXPECT_TRUE(texts().contains("alpha：Deploying…；zeta：Deploying…")) << texts().join(" | ").toStdString();
}

TEST_F(PluginPages, CompanionPageLocksWithoutTheCompanion) {
  model->fenwaInstalled = false;
  // The weekly plan is on, so its day list can be locked here only because the companion is
  // absent.
  setPref([](auto& p) { p.agentWeeklyPlan = true; p.agentDailySummary = false; });
  go(S::fenwa);
  for (const char* key : {"nimbar-setting-agentCalendar", "nimbar-setting-agentMorningBrief"})
    EXPECT_FALSE(find(key)->isEnabled()) << key;
  EXPECT_FALSE(find("nimbar-setting-agentWeeklyPlanDay")->isEnabled());
  EXPECT_FALSE(find("nimbar-settings-summary-now")->isEnabled());
  auto* notes = find("nimbar-settings-fenwa-notice-row");
  ASSERT_NE(notes, nullptr);
  // The notice row has to be the last item in its layout, below the settings it explains.
  EXPECT_EQ(notes->parentWidget()->layout()->indexOf(notes), notes->parentWidget()->layout()->count() - 1);

  // Setting the flag is enough: the page unlocks its rows and drops the notice without being
  // reopened.
  model->fenwaInstalled = true;
  settle();
  EXPECT_EQ(find("nimbar-settings-fenwa-notice-row"), nullptr);
  auto* day = find<QComboBox>("nimbar-setting-agentWeeklyPlanDay");
  ASSERT_TRUE(day->isEnabled());
  EXPECT_EQ(day->itemText(0), "Monday");
  EXPECT_EQ(day->itemText(6), "Sunday");
  EXPECT_EQ(day->currentText(), "Monday");
  // The signal stands for a choice by hand, which setCurrentIndex() wouldn't send. The list starts
  // on Monday while the stored day starts on Sunday as 0, so row 6 becomes 0 and not 6.
  emit day->activated(6);
  EXPECT_EQ(model->pref->agentWeeklyPlanDay, 0);
  auto* evening = find<QComboBox>("nimbar-setting-agentMorningBriefTime");
  EXPECT_EQ(evening->count(), 13);
  EXPECT_EQ(evening->currentText(), "09:00");
  // The summary is written from today's book, which marks the day.
  const AgentDate today = static_cast<AgentDate>(QDateTime::currentSecsSinceEpoch());
  agentBookSpan(*model, today, {"s1", 600, "Fix tests", today - 600, std::nullopt, std::nullopt});
  QTest::mouseClick(button("nimbar-settings-summary-now"), Qt::LeftButton);
  // Makes sure the day exists before the next line reads through it.
  ASSERT_TRUE(agentBookDay(*model, today));
  EXPECT_TRUE(agentBookDay(*model, today)->summarized);
}

TEST_F(PluginPages, KeepAwakeAdvancedShowsBothGroupsInOneRedraw) {
  // The flag lives in the model and not in the preferences, so resetting those in SetUp leaves it
  // alone and it must be set here.
  model->coffeeAdvanced = false;
  setPref([](auto& p) { p.awakeBatteryFloor = 20; p.awakeLid = false; });
  go(S::coffee);
  EXPECT_EQ(find("nimbar-setting-awakeDisplay"), nullptr);
  EXPECT_EQ(find("nimbar-setting-awakeBatteryFloor"), nullptr);
  QTest::mouseClick(button("nimbar-coffee-advanced"), Qt::LeftButton);
  // The click changes the model at once; the two groups follow after a single settling, both in
  // the same redraw.
  EXPECT_TRUE(*model->coffeeAdvanced);
  settle();
  EXPECT_NE(find("nimbar-setting-awakeDisplay"), nullptr);
  EXPECT_FALSE(button("nimbar-setting-awakeLid")->isChecked());
  auto* floor = find<QComboBox>("nimbar-setting-awakeBatteryFloor");
  ASSERT_NE(floor, nullptr);
  EXPECT_EQ(floor->count(), 4);
  // The first choice means no floor, and the stored 20 is shown as "20%".
  EXPECT_EQ(floor->itemText(0), "No limit");
  EXPECT_EQ(floor->currentText(), "20%");
  // Switched elsewhere: the page follows the model.
  model->coffeeAdvanced = false;
  settle();
  EXPECT_EQ(find("nimbar-setting-awakeDisplay"), nullptr);
}

TEST_F(PluginPages, StatusColoursRowsResetAndWheel) {
  go(S::appearance);
  // With no colours stored, the six rows have nothing to reset and follow the theme.
  for (const char* key : {"working", "ready", "waiting", "question", "failed", "idle"})
    EXPECT_FALSE(button(QString("nimbar-setting-status-color-reset-") + key)->isEnabled()) << key;
  EXPECT_EQ(texts().count("Follows the theme"), 6);

  // A messy stored text: only the valid entry counts, lowercased.
  setPref([](auto& p) { p.agentStatusColors = " Ready=#4A8DFF ,, mood=#ffffff, idle=#8E8E93x"; });
  // Of " Ready=#4A8DFF ,, mood=#ffffff, idle=#8E8E93x" only the first entry survives: spaces and
  // capitals are forgiven, the empty entry is skipped, mood is no status, and the trailing x
  // spoils idle. That leaves 6 - 1 = 5 rows on the theme.
  EXPECT_TRUE(button("nimbar-setting-status-color-reset-ready")->isEnabled());
  EXPECT_TRUE(texts().contains("#4a8dff"));
  EXPECT_EQ(texts().count("Follows the theme"), 5);

  // Opening applies nothing; the wheel starts at the row's colour.
  QTest::mouseClick(button("nimbar-setting-status-color-idle"), Qt::LeftButton);
  auto* wheel = nimbarStatusColorWheel();
  ASSERT_NE(wheel, nullptr);
  EXPECT_EQ(nimbarStatusColorEditing(), "idle");
  float h, sat, v;
  // Idle's stored entry is invalid, so the wheel has to start from the theme's colour for it,
  // #8e8e93.
  QColor(0x8e, 0x8e, 0x93).getHsvF(&h, &sat, &v);
  EXPECT_NEAR(wheel->hue(), h, 1e-4);
  EXPECT_NEAR(wheel->saturation(), sat, 1e-4);
  EXPECT_NEAR(wheel->brightness(), v, 1e-4);
  EXPECT_EQ(nimbarHexString(wheel->color()), "#8e8e93");
  // The messy text is still there to the letter, which proves that opening the wheel writes
  // nothing.
  EXPECT_EQ(model->pref->agentStatusColors, " Ready=#4A8DFF ,, mood=#ffffff, idle=#8E8E93x");

  // The first change rewrites the text canonically, bad entries gone.
  wheel->pointAt({84, 0});
  const std::string first = model->pref->agentStatusColors;
  // Checks only the beginning, because idle's new digits depend on the point picked. Ready keeps
  // its place and is now lowercase.
  EXPECT_EQ(first.rfind("ready=#4a8dff,idle=#", 0), 0u) << first;
  // A change made elsewhere meanwhile, then a second quick change: all survive.
  setPref([](auto& p) { p.agentStatusColors += ",failed=#000000"; });
  // A preference change rebuilds the page under the open pop-up; the same wheel object must still
  // be there, or the next key would go to a dead widget.
  ASSERT_EQ(nimbarStatusColorWheel(), wheel) << "the pop-up outlives the page's rebuild";
  QTest::keyClick(wheel->bar(), Qt::Key_Left);
  // One key press is a step of 0.05. It counts from the starting brightness, so the earlier pick
  // on the wheel changed hue and saturation only.
  EXPECT_NEAR(wheel->brightness(), v - 0.05, 1e-6);
  const auto colors = nimbarStatusColors(model->pref->agentStatusColors);
  // Ready, idle and the failed entry added elsewhere. Had the wheel written from a copy taken when
  // it opened, failed would be lost.
  EXPECT_EQ(colors.size(), 3u);
  EXPECT_EQ(colors.at("failed"), "#000000");
  EXPECT_NE(colors.at("idle"), nimbarStatusColors(first).at("idle"));

  // The brightness bar's two ends.
  auto* bar = wheel->bar();
  // The left end of the bar is full brightness and the last pixel on the right is zero. Dragging
  // there must save as well, and zero brightness is black whatever the hue.
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(0, 11));
  EXPECT_EQ(wheel->brightness(), 1);
  QTest::mouseMove(bar, QPoint(bar->width() - 1, 11));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() - 1, 11));
  EXPECT_EQ(wheel->brightness(), 0);
  EXPECT_EQ(nimbarStatusColors(model->pref->agentStatusColors).at("idle"), "#000000");
  // Closing the pop-up must also clear which status is being edited.
  nimbarCloseStatusColorPopup();
  settle();
  EXPECT_EQ(nimbarStatusColorEditing(), "");

  // Resetting the only colour writes empty text.
  setPref([](auto& p) { p.agentStatusColors = "ready=#123456"; });
  QTest::mouseClick(button("nimbar-setting-status-color-reset-ready"), Qt::LeftButton);
  EXPECT_EQ(model->pref->agentStatusColors, "");
}

// On X11 the eyedropper reads the pixel under a click on the screen.
TEST_F(PluginPages, EyedropperPicksAPixelFromTheScreen) {
  // The test needs a real screen to read a pixel from, so without the private server it is
  // skipped, not failed.
  if (test::privateDisplay().empty()) NIMBAR_SKIP_MISSING_TOOL("no X server");
  // Without a frame the geometry below is exactly the coloured area, and staying on top keeps the
  // settings window from covering it.
  QWidget patch(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  patch.setAutoFillBackground(true);
  QPalette pal = patch.palette();
  pal.setColor(QPalette::Window, QColor(0x12, 0x9a, 0x3c));
  patch.setPalette(pal);
  patch.setGeometry(900, 600, 120, 120);
  patch.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&patch));
  // Being exposed doesn't mean the colour has reached the screen yet, so the painting gets some
  // time.
  test::settle(200);

  go(S::appearance);
  QTest::mouseClick(button("nimbar-setting-status-color-failed"), Qt::LeftButton);
  auto* wheel = nimbarStatusColorWheel();
  ASSERT_NE(wheel, nullptr);
  auto* dropper = wheel->findChild<QAbstractButton*>("nimbar-color-wheel-eyedropper");
  ASSERT_TRUE(dropper && dropper->isVisible());
  QTest::mouseClick(dropper, Qt::LeftButton);
  QWidget* pick = nullptr;
  // The pick window is a top-level window of its own and may appear later than the click, so the
  // list is searched until it is visible.
  ASSERT_TRUE(test::waitUntil([&] {
    for (auto* w : QApplication::topLevelWidgets())
      if (w->objectName() == "nimbar-color-pick-window" && w->isVisible()) pick = w;
    return pick != nullptr;
  }));
  // The patch spans 900 to 1020 across and 600 to 720 down, so 960, 660 is its centre. The point
  // is mapped because the click is given in the pick window's own coordinates.
  QTest::mouseClick(pick, Qt::LeftButton, {}, pick->mapFromGlobal(QPoint(960, 660)));
  // The same three bytes the patch was painted with: 0x12, 0x9a, 0x3c.
  EXPECT_EQ(nimbarStatusColors(model->pref->agentStatusColors).at("failed"), "#129a3c");
  nimbarCloseStatusColorPopup();
  settle();
}

// Pictures for people: <build>/renders/settings2/<page>-<state>-<lang>-<scheme>.png.
TEST_F(PluginPages, RendersEveryPageInItsStates) {
  const auto dir = test::binaryDir().parent_path() / "renders" / "settings2";
  std::filesystem::create_directories(dir);
  // One picture: the section to open, the state's part of the file name, and a function that
  // prepares the model before the page is built.
  struct Shot {
    S section;
    std::string name;
    std::function<void()> setUp;
  };
  const auto connected = [] { scene->connect({"claude", "codex", "gemini"}); };
  auto withTrust = [connected](const char* trust) {
    // Captures by value, since this function runs long after withTrust() has returned.
    return [connected, trust] {
      connected();
      scene->trust(trust);
    };
  };
  const std::vector<Shot> shots = {
      {S::integrations, "hooks-off", [] {}},
      {S::integrations, "hooks-on", connected},
      {S::integrations, "trust-pending", withTrust("pending")},
      {S::integrations, "trust-authorizing", withTrust("authorizing")},
      {S::integrations, "trust-failed", withTrust("failed")},
      {S::integrations, "trust-lapsed",
       [connected] {
         connected();
         scene->trust("lapsed");
         // L() is evaluated when the shot is prepared, by which time the picture's own language is
         // set.
         model->agentHookError = L("无法更新 Agent 集成。", "Couldn't update agent integrations.");
       }},
      {S::notifications, "default", [] {}},
      {S::usage, "takeover",
       [] {
         scene->connect({"claude"});
         scene->statusLine("other");
       }},
      {S::ssh, "deployed",
       [] {
         setPref([](auto& p) { p.agentSSHHosts = "devbox, user@server"; });
         model->agentRemoteStatus = std::map<std::string, std::string>{{"devbox", "ok"}, {"user@server", "no python3"}};
       }},
      {S::coffee, "basic", [] { model->coffeeAdvanced = false; }},
      {S::coffee, "advanced", [] { model->coffeeAdvanced = true; }},
      {S::git, "shown", [] {}},
      {S::git, "hidden", [] { setPref([](auto& p) { p.showGit = false; }); }},
      {S::fenwa, "installed", [] { model->fenwaInstalled = true; }},
      {S::fenwa, "missing",
       [] {
         model->fenwaInstalled = false;
         // Switches both reviews on although the companion is absent, so the picture shows chosen
         // options in their locked state.
         setPref([](auto& p) { p.agentEveningReview = p.agentWeeklyReview = true; });
       }},
      {S::appearance, "colours", [] { setPref([](auto& p) { p.agentStatusColors = "ready=#22aa66,failed=#ff00aa"; }); }},
  };
  for (bool english : {true, false})
    for (bool dark : {false, true}) {
      setNimbarEnglish(english);
      setNimbarSettingsDarkOverride(dark);
      NimbarSettingsWindow::relocalize();
      for (const auto& shot : shots) {
        // Clears what the previous shot put into the preferences, hooks and host states. It also
        // switches to English, so the language has to be set again before the shot prepares its
        // own state.
        SetUp();
        setNimbarEnglish(english);
        shot.setUp();
        go(shot.section);
        // Fetched after the section change, because the pane holds a new page by then.
        QWidget* page = NimbarSettingsWindow::view()->pane()->widget();
        page->adjustSize();
        QImage image(page->size(), QImage::Format_ARGB32);
        // Only the children are drawn onto the image, so the window colour of the current scheme
        // has to be filled in first.
        image.fill(nimbarSettingsColors().window);
        page->render(&image, {}, {}, QWidget::DrawChildren);
        const auto name = nimbarSettingsSectionId(shot.section).toStdString() + "-" + shot.name +
                          (english ? "-en" : "-zh") + (dark ? "-dark" : "-light") + ".png";
        ASSERT_TRUE(image.save(QString::fromStdString((dir / name).string()))) << name;
      }
      // The wheel's pop-up on its own.
      go(S::appearance);
      QTest::mouseClick(button("nimbar-setting-status-color-ready"), Qt::LeftButton);
      settle();
      auto* wheel = nimbarStatusColorWheel();
      ASSERT_NE(wheel, nullptr);
      const auto name = std::string("appearance-wheel") + (english ? "-en" : "-zh") + (dark ? "-dark" : "-light") + ".png";
      // The wheel lives in a window of its own, which the page pictures above can't contain, so
      // that window is grabbed directly.
      ASSERT_TRUE(wheel->window()->grab().save(QString::fromStdString((dir / name).string())));
      // Closed before the next round, so that the next wheel is opened under the new language and
      // scheme.
      nimbarCloseStatusColorPopup();
      settle();
    }
  // Hands the window back in English and without a forced scheme, for whatever runs next in this
  // process.
  setNimbarSettingsDarkOverride(std::nullopt);
  setNimbarEnglish(true);
  NimbarSettingsWindow::relocalize();
}

}  // namespace

int main(int argc, char** argv) {
  // Must precede the return, whose call runs the whole test program and gives the exit code.
  nimbar::test::dropLoginItemBeforeExit();
  return nimbar::test::runOnPrivateX11(argc, argv, true);
}
