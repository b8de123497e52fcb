// The settings window on a private X server with a real model on a
// temporary home: navigation, search, history and a picture of every page.
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/nimbar_panel_window.h"
#include "panel/settings_link.h"
#include "settings/settings_metrics.h"
#include "settings/settings_palette.h"
#include "settings/settings_pane.h"
#include "settings/settings_sidebar.h"
#include "settings/settings_state.h"
#include "settings/settings_view.h"
#include "settings/settings_watch.h"
#include "settings/settings_window.h"
#include "login_item_teardown.h"
#include "temp_home.h"
#include "x11_test_app.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

using namespace nimbar;
using S = NimbarSettingsSection;

namespace {

// The model needs a callback for its host messages; these tests have no use for them.
void ignoreHostMessage(const char*) {}

// One window for the whole binary, like the application's.
class SettingsWindow : public ::testing::Test {
 protected:
  // Runs once before the first test. The event hook is set before any window is shown, so the very
  // first "settings-open" is recorded. Home and model are not deleted here, because the one window
  // and its model serve all the tests of the fixture.
  static void SetUpTestSuite() {
    home = new test::TempHome;
    model = new NimbarModel(&ignoreHostMessage);
    nimbarOnboardingEvent() = [](const std::string& e) { onboardingEvents.push_back(e); };
  }

  // Shows the same window again before each test without naming a section, so the section, history
  // and search text left by the test before are still there. A test that depends on one of them
  // sets it first. If the view is missing, the fatal check keeps the test body from running.
  void SetUp() override {
    setNimbarEnglish(true);
    NimbarSettingsWindow::show(model, std::nullopt);
    test::settle(30);
    ASSERT_NE(view(), nullptr);
  }

  static NimbarSettingsView* view() { return NimbarSettingsWindow::view(); }
  static QLineEdit* search() { return view()->sidebar()->searchField(); }
  template <class T = QWidget>
  static T* find(const QString& name) { return NimbarSettingsWindow::window()->findChild<T*>(name); }
  // Whether a control of this name is on screen.
  static bool shown(const QString& name) {
    // Several widgets can carry one name while replaced ones wait for deletion, so a single
    // visible one is enough.
    for (auto* w : NimbarSettingsWindow::window()->findChildren<QWidget*>(name))
      if (w->isVisible()) return true;
    return false;
  }
  // The section rows a user sees (rows being replaced are hidden at once).
  static QStringList navTitles() {
    QStringList out;
    for (auto* row : view()->sidebar()->findChildren<NimbarSettingsNavRow*>())
      if (row->isVisibleTo(view()->sidebar())) out << row->accessibleName();
    return out;
  }
  // Keys for plain text; Chinese arrives as an input method's commit.
  static void type(const QString& text) {
    bool ascii = true;
    for (QChar c : text) ascii = ascii && c.unicode() < 128;
    // One character outside ASCII sends the whole text as a commit, since simulated key presses
    // are only used for plain ASCII here. The event is delivered before sendEvent returns, so it
    // can live on the stack.
    if (ascii) return QTest::keyClicks(search(), text);
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(search(), &commit);
  }
  // Objects given to deleteLater are not freed by ordinary event processing outside a running
  // loop, so their deletion is asked for by type. Without this a lookup by name could return an
  // old row that waits beside its replacement. The short settling afterwards lets the follow-up
  // events run.
  static void settleDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    test::settle(10);
  }

  // Shared by the tests of the fixture, as the window is. The event list grows over the whole run
  // and is not cleared between tests.
  static inline test::TempHome* home = nullptr;
  static inline NimbarModel* model = nullptr;
  static inline std::vector<std::string> onboardingEvents;
};

TEST_F(SettingsWindow, OpensFixedSizeAndEveryControlIsNamed) {
  auto* window = NimbarSettingsWindow::window();
  EXPECT_EQ(window->size(), QSize(620, 714));
  EXPECT_EQ(window->windowTitle(), "Zarn Nimbar Settings");
  EXPECT_FALSE(onboardingEvents.empty());
  // Looks at the first event of the whole run, which only the very first showing of the window can
  // have written.
  EXPECT_EQ(onboardingEvents.front(), "settings-open");
  settleDeletes();
  for (auto* row : view()->findChildren<QAbstractButton*>()) {
    // Hidden buttons are skipped, as a user cannot reach them.
    if (!row->isVisible()) continue;
    EXPECT_FALSE(row->accessibleName().isEmpty()) << row->objectName().toStdString();
    // The prefix has no final "s", so names that begin with "nimbar-setting-" pass as well as
    // those with "nimbar-settings-".
    EXPECT_TRUE(row->objectName().startsWith("nimbar-setting")) << row->objectName().toStdString();
  }
  EXPECT_NE(find("nimbar-settings-nav-general"), nullptr);
  EXPECT_NE(find("nimbar-settings-search"), nullptr);
  EXPECT_FALSE(QApplication::focusWidget() == search()) << "no control holds focus after opening";
}

TEST_F(SettingsWindow, ClicksNavigateAndTheToolbarWalksTheHistory) {
  auto& state = NimbarSettingsState::shared();
  // Going to general first makes the click on sound below a real section change, whichever page
  // the test before left open.
  state.go(S::general);
  settleDeletes();
  auto* back = view()->toolbar()->backButton();
  auto* forward = view()->toolbar()->forwardButton();
  QTest::mouseClick(find<QAbstractButton>("nimbar-settings-nav-sound"), Qt::LeftButton);
  settleDeletes();
  EXPECT_EQ(state.section(), S::sound);
  EXPECT_NE(find("nimbar-settings-page-sound"), nullptr);
  EXPECT_TRUE(back->isEnabled());
  EXPECT_FALSE(forward->isEnabled());
  QTest::mouseClick(back, Qt::LeftButton);
  EXPECT_EQ(state.section(), S::general);
  EXPECT_TRUE(forward->isEnabled());
  // A window shortcut is only delivered to the active window, so the window is activated and given
  // time before the key is sent.
  NimbarSettingsWindow::window()->activateWindow();
  test::settle(20);
  // Ctrl+] takes the same step as the forward button, from general back to sound.
  QTest::keyClick(NimbarSettingsWindow::window(), Qt::Key_BracketRight, Qt::ControlModifier);
  EXPECT_EQ(state.section(), S::sound);
  // Clicking the shown section scrolls to its top without a history entry.
  const auto backBefore = state.back();
  const int requests = state.scrollRequest();
  // Clears out replaced rows, so the lookup by name below finds the row now in use.
  settleDeletes();
  QTest::mouseClick(find<QAbstractButton>("nimbar-settings-nav-sound"), Qt::LeftButton);
  EXPECT_EQ(state.back(), backBefore);
  EXPECT_EQ(state.scrollRequest(), requests + 1);
}

// Assistive technology hears which section and which outline entry are
// shown: those rows alone are selected (and checked), and still pressable.
TEST_F(SettingsWindow, OnlyTheShownRowsReportSelected) {
  auto& state = NimbarSettingsState::shared();
  // Gathers the names of the visible rows that report both selected and checked; a row with only
  // one of the two is left out and so fails the comparison. Each visible row is also checked to be
  // a selectable button, whether or not it is the selected one.
  auto selectedRows = [](auto rows) {
    QStringList out;
    for (auto* row : rows) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(row);
      if (!a || !row->isVisible()) continue;
      EXPECT_TRUE(a->state().selectable) << row->accessibleName().toStdString();
      EXPECT_EQ(a->role(), QAccessible::Button) << row->accessibleName().toStdString();
      if (a->state().selected && a->state().checked) out << row->accessibleName();
    }
    return out;
  };
  for (const S section : {S::general, S::sound}) {
    state.go(section);
    settleDeletes();
    // The sidebar follows the state on its next turn, which a loaded machine
    // can hold back.
    const QStringList shownSection{nimbarSettingsSectionTitle(section)};
    // The wait only gives the sidebar time, and its result is not used. The check below repeats
    // the comparison and prints both lists if they still differ.
    test::waitUntil([&] {
      return selectedRows(view()->sidebar()->findChildren<NimbarSettingsNavRow*>()) == shownSection;
    }, 2000);
    EXPECT_EQ(selectedRows(view()->sidebar()->findChildren<NimbarSettingsNavRow*>()), shownSection);
    const auto outline = view()->sidebar()->findChildren<NimbarSettingsOutlineRow*>();
    // With no current anchor the expected list is empty, so no outline row may report itself
    // selected.
    const QStringList current = state.current() ? QStringList{*state.current()} : QStringList{};
    EXPECT_EQ(selectedRows(outline), current);
  }
  // A press through the accessibility interface picks the section.
  auto* general = find<QAbstractButton>("nimbar-settings-nav-general");
  ASSERT_NE(general, nullptr);
  // Goes through the action interface that a screen reader uses, without any mouse event.
  QAccessible::queryAccessibleInterface(general)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  settleDeletes();
  EXPECT_EQ(state.section(), S::general);
}

TEST_F(SettingsWindow, SearchTypedIntoTheFieldFiltersTheSections) {
  // Appearance is the section that has an outline, so its absence in the cases below is due to the
  // search and not to the selected page.
  NimbarSettingsState::shared().go(S::appearance);
  // Runs from one match to none and to several. The Chinese word finds nothing while the language
  // is English, and blanks around "volume" do not matter.
  const std::vector<std::pair<QString, QStringList>> cases = {
      {"esc", {"Shortcuts"}},
      {"  volume  ", {"Sound"}},
      {"Sound pack extra", {}},
      {"刘海", {}},
      {"claude", {"Integrations", "Usage"}},
  };
  for (const auto& [query, expected] : cases) {
    search()->clear();
    type(query);
    // Rows and the no-match note are awaited together, because either alone could still be left
    // from the query before.
    test::waitUntil([&] { return navTitles() == expected && shown("nimbar-settings-no-match") == expected.isEmpty(); });
    EXPECT_EQ(navTitles(), expected) << query.toStdString();
    EXPECT_EQ(shown("nimbar-settings-no-match"), expected.isEmpty()) << query.toStdString();
    EXPECT_FALSE(shown("nimbar-settings-outline-appearance-0")) << "no outline while searching";
  }
  search()->clear();
  // Three blanks count as no search: all 12 sections stay and so does the outline.
  QTest::keyClicks(search(), "   ");
  test::waitUntil([] { return navTitles().size() == 12; });
  EXPECT_EQ(navTitles().size(), 12);
  EXPECT_TRUE(shown("nimbar-settings-outline-appearance-0")) << "blanks keep the outline";
  search()->clear();
  settleDeletes();
}

TEST_F(SettingsWindow, OutlineClickChangesTheHighlightOnce) {
  auto& state = NimbarSettingsState::shared();
  // Leaving and entering appearance again clears the highlight; going to a section already shown
  // would change nothing and leave an old one in place.
  state.go(S::general);
  state.go(S::appearance);
  settleDeletes();
  // The spy starts after the navigation, so it counts the click alone. A count of 1 means that no
  // other entry was highlighted on the way.
  QSignalSpy spy(&state.outline(), &NimbarSettingsOutlineFocus::currentChanged);
  auto* row = find<NimbarSettingsOutlineRow>("nimbar-settings-outline-appearance-6");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->accessibleName(), "Status colours");
  QTest::mouseClick(row, Qt::LeftButton);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(state.current(), QString("Status colours"));
  EXPECT_TRUE(row->selected());
}

// Every outline title shows whole, in the face of its neighbours, selected
// or not and in both languages: a long one wraps, its row grows to hold it.
TEST_F(SettingsWindow, OutlineTitlesShowWholeAtOneSize) {
  auto& state = NimbarSettingsState::shared();
  for (const bool english : {true, false}) {
    // The language flag alone does not rebuild the texts, so relocalize follows it each time.
    setNimbarEnglish(english);
    NimbarSettingsWindow::relocalize();
    state.go(S::general);
    state.go(S::appearance);
    settleDeletes();
    // The outline of the page just opened is laid out on the loop's next turns.
    std::vector<NimbarSettingsOutlineRow*> rows;
    test::waitUntil([&] {
      rows.clear();
      for (auto* row : view()->sidebar()->findChildren<NimbarSettingsOutlineRow*>())
        if (row->isVisible()) rows.push_back(row);
      return rows.size() == 8u;
    });
    ASSERT_EQ(rows.size(), 8u);
    for (auto* row : rows) {
      // The unselected state has to be measured first, since open moves the highlight onto this
      // row. The row before it loses the highlight at that moment, so each row starts its turn
      // unselected.
      for (const bool selected : {false, true}) {
        if (selected) state.open(S::appearance, row->text());
        const QString name = row->text() + (selected ? " (selected)" : "");
        EXPECT_EQ(row->titleFont().pointSizeF(), rows.front()->titleFont().pointSizeF()) << name.toStdString();
        const QRectF box = row->titleRect();
        // Measures the wrapped text within the width of the title box. A word too long for the
        // line makes the result wider than the box, and too many lines make it higher, so the two
        // checks below catch both ways of cutting a title.
        const QRectF ink = QFontMetricsF(row->titleFont()).boundingRect(box, Qt::TextWordWrap, row->text());
        EXPECT_LE(ink.width(), box.width()) << name.toStdString();
        EXPECT_LE(ink.height(), box.height()) << name.toStdString();
        EXPECT_TRUE(QRectF(row->rect()).contains(box)) << name.toStdString();
      }
    }
  }
  // Ends in English with the texts rebuilt. SetUp sets the language again but does not relocalize,
  // so the next test would otherwise meet Chinese rows.
  setNimbarEnglish(true);
  NimbarSettingsWindow::relocalize();
  settleDeletes();
}

// Scrolled, the section list stays below the Search field: the rows are cut
// off where the list begins, so the band between the field and the list
// shows the sidebar's own fill at every scroll position, never a sliver of
// a row (the selected one's accent least of all).
TEST_F(SettingsWindow, ScrolledRowsStayBelowTheSearchField) {
  namespace M = NimbarSettingsMetrics;
  auto& state = NimbarSettingsState::shared();
  state.go(S::general);
  state.go(S::appearance);  // its outline makes the list taller than the sidebar
  settleDeletes();
  test::settle(500);  // past the outline's unfolding
  auto* list = view()->sidebar()->findChild<QScrollArea*>();
  ASSERT_NE(list, nullptr);
  auto* bar = list->verticalScrollBar();
  // Makes sure that the list can scroll by more than four rows; with a range of zero the loop
  // below would pass without checking anything.
  ASSERT_GT(bar->maximum(), M::navRow * 4);
  // The strip runs from the lower edge of the search field down to the top of the list. It is
  // drawn in by the corner radius on both sides, so the rounded corners of the sidebar stay out of
  // the comparison.
  const QRect band(M::sidebarRadius, M::searchTop + M::search, M::sidebarWidth - 2 * M::sidebarRadius,
                   M::listTop - M::searchTop - M::search);
  bar->setValue(0);
  // The strip at scroll position 0 is the reference for all the others, so no colour has to be
  // written into the test.
  const QImage unscrolled = view()->sidebar()->grab().toImage().copy(band);
  // Goes through each scroll position, as a sliver of a row may show at only a few of them. The
  // fatal check stops at the first bad one, which the message names.
  for (int value = 1; value <= bar->maximum(); ++value) {
    bar->setValue(value);
    const QImage shot = view()->sidebar()->grab().toImage().copy(band);
    ASSERT_TRUE(shot == unscrolled) << "scrolled by " << value;
  }
  bar->setValue(0);
}

// Appearance opened at its top highlights no outline entry (no group has
// reached the top yet), also when the page before it was scrolled down;
// scrolling a group to the top highlights that group.
TEST_F(SettingsWindow, AppearanceOpenedAtItsTopHighlightsNothing) {
  auto& state = NimbarSettingsState::shared();
  auto* bar = view()->pane()->verticalScrollBar();
  state.go(S::notifications);
  settleDeletes();
  // The earlier page is left at its end, so a scroll position carried over to appearance would
  // highlight one of its groups.
  bar->setValue(bar->maximum());
  test::settle(700);  // past the pin of the opening scroll
  state.go(S::appearance);
  settleDeletes();
  test::settle(700);
  // The text after the check is only evaluated when it fails, and then current holds a value, so
  // reading through it is allowed.
  EXPECT_EQ(state.current(), std::nullopt) << state.current()->toStdString();
  QWidget* group = nullptr;
  // Groups are found by the anchor name stored as a property on the widget, not by object name.
  for (auto* w : view()->pane()->widget()->findChildren<QWidget*>())
    if (w->property("nimbarAnchor").toString() == "Panel") group = w;
  ASSERT_NE(group, nullptr);
  // The y position of the group within the scrolled content is the bar value that brings it to the
  // top. The highlight is read right after, with no settling, so it has to follow the scroll at
  // once.
  bar->setValue(group->mapTo(view()->pane()->widget(), QPoint(0, 0)).y());
  EXPECT_EQ(state.current(), QString("Panel"));
}

TEST_F(SettingsWindow, ClosingHidesAndReopensWhereItWas) {
  auto& state = NimbarSettingsState::shared();
  state.go(S::usage);
  // Text in the field makes it visible below whether the search outlives closing.
  search()->setText("us");
  auto* window = NimbarSettingsWindow::window();
  QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
  test::settle(20);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(onboardingEvents.back(), "settings-close");
  // Without a section name the window comes back as it was: the same window object, still on
  // usage, with "us" in the field.
  nimbarShowSettings(nullptr);
  test::settle(20);
  EXPECT_EQ(NimbarSettingsWindow::window(), window);
  EXPECT_EQ(state.section(), S::usage);
  EXPECT_EQ(search()->text(), "us");
  // A named section is a normal visit, so usage goes onto the back list.
  nimbarShowSettings("about");
  EXPECT_EQ(state.section(), S::about);
  EXPECT_EQ(state.back().back(), S::usage);
  // Section ids are compared with their case, so this is not the id "about"; the page shown has to
  // stay as it is.
  nimbarShowSettings("About");
  EXPECT_EQ(state.section(), S::about);
  search()->clear();
}

TEST_F(SettingsWindow, LanguageChangeRetitlesAndRebuildsTheTexts) {
  setNimbarEnglish(false);
  NimbarSettingsWindow::relocalize();
  // The old rows have the same object names as the new ones and must be gone before the lookups
  // below.
  settleDeletes();
  EXPECT_EQ(NimbarSettingsWindow::window()->windowTitle(), "Zarn Nimbar 设置");
  EXPECT_EQ(find<QAbstractButton>("nimbar-settings-nav-general")->accessibleName(), "通用");
  EXPECT_EQ(view()->toolbar()->backButton()->accessibleName(), "返回");
  setNimbarEnglish(true);
  NimbarSettingsWindow::relocalize();
  settleDeletes();
  EXPECT_EQ(find<QAbstractButton>("nimbar-settings-nav-general")->accessibleName(), "General");
}

TEST_F(SettingsWindow, RefusalNoticeShowsOnEveryPageUntilCleared) {
  auto& state = NimbarSettingsState::shared();
  // The error belongs to the shared state and not to a page, so it stays through section changes
  // until it is set to an empty text. It is cleared at the end because the later tests use the
  // same state.
  state.setError("Refused");
  for (S s : {S::general, S::sound}) {
    state.go(s);
    auto* notice = view()->pane()->notice();
    EXPECT_TRUE(notice->isVisibleTo(view()));
    EXPECT_EQ(notice->text(), "Refused");
  }
  state.setError("");
  EXPECT_FALSE(view()->pane()->notice()->isVisibleTo(view()));
}

// Uses a model and a watch of its own and no window. The temporary home is declared before the
// model, so it is also destroyed after it.
TEST(SettingsWatch, SignalsOnlyRealChangesAfterBind) {
  test::TempHome home;
  NimbarModel model(&ignoreHostMessage);
  NimbarSettingsWatch watch;
  QSignalSpy spy(&watch, &NimbarSettingsWatch::changed);
  watch.bind(&model);
  EXPECT_EQ(spy.count(), 0);
  // Assigns a copy with the same content, which must not count as a change; the same goes for the
  // message on the next line.
  model.pref = NimbarPreferences(*model.pref);
  model.message = std::string(*model.message);
  EXPECT_EQ(spy.count(), 0) << "an equal assignment is no change";
  model.message = "hello";
  EXPECT_EQ(spy.count(), 1);
  auto pref = *model.pref;
  pref.hover = !pref.hover;
  model.pref = pref;
  EXPECT_EQ(spy.count(), 2);
  model.fenwaInstalled = !*model.fenwaInstalled;
  EXPECT_EQ(spy.count(), 3);
  // Binding the same model again sends no signal of its own, and the message is already "hello",
  // so the count stays at 3.
  watch.bind(&model);
  model.message = "hello";
  EXPECT_EQ(spy.count(), 3);
}

// Pictures for people: <build>/renders/settings/<section>-<lang>-<scheme>.png.
TEST_F(SettingsWindow, RendersEveryPage) {
  // The pictures go beside the directory of the test binary, and the folders are created if
  // needed. Two languages, two schemes and 12 sections give 48 files; a picture that cannot be
  // saved ends the test.
  const auto dir = test::binaryDir().parent_path() / "renders" / "settings";
  std::filesystem::create_directories(dir);
  auto& state = NimbarSettingsState::shared();
  for (bool english : {true, false})
    for (bool dark : {false, true}) {
      setNimbarEnglish(english);
      setNimbarSettingsDarkOverride(dark);
      NimbarSettingsWindow::relocalize();
      for (S s : nimbarSettingsSections()) {
        state.go(s);
        // Lets the old page go and the new one settle before the picture is taken.
        settleDeletes();
        view()->update();
        const QImage image = view()->grab().toImage();
        const auto name = nimbarSettingsSectionId(s).toStdString() + (english ? "-en" : "-zh") +
                          (dark ? "-dark" : "-light") + ".png";
        ASSERT_TRUE(image.save(QString::fromStdString((dir / name).string()))) << name;
      }
    }
  // Removes the override instead of setting light, so the scheme is no longer forced for code that
  // runs later.
  setNimbarSettingsDarkOverride(std::nullopt);
  setNimbarEnglish(true);
  NimbarSettingsWindow::relocalize();
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the run, whose result is returned at once as the exit code, leaving no
  // place for a call after it.
  nimbar::test::dropLoginItemBeforeExit();
  return nimbar::test::runOnPrivateX11(argc, argv, true);
}
