// The Appearance, Sound, Shortcuts and About pages in the real settings
// window on a private X server, with a real model on a temporary home.
#include "core/defaults_store.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/nimbar_panel_window.h"
#include "panel/onboarding_hooks.h"
#include "settings/settings_about_page.h"
#include "settings/settings_appearance_page.h"
#include "settings/settings_controls.h"
#include "settings/settings_links.h"
#include "settings/settings_palette.h"
#include "settings/settings_shortcuts_page.h"
#include "settings/settings_state.h"
#include "settings/settings_view.h"
#include "settings/settings_window.h"
#include "update/bundle.h"
#include "update/net/nimbar_updater.h"
#include "login_item_teardown.h"
#include "temp_home.h"
#include "x11_test_app.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace nimbar;
using S = NimbarSettingsSection;

namespace {

// Stands in for the callback the model's constructor takes; the message text is dropped, as these
// tests look at the pages and the preferences instead.
void ignoreHostMessage(const char*) {}

// Collects the addresses the pages open.
class UrlSink : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened << url; }
};

// Home and model are made once and shared by the tests of this suite, so a preference or flag that
// one test sets is still there for the next. A test that depends on defaults therefore starts by
// assigning a fresh NimbarPreferences.
class SettingsPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = new test::TempHome;
    model = new NimbarModel(&ignoreHostMessage);
    // Points the model's sound lookup at the temporary home, where the sound test puts its file
    // under .zarn-nimbar/sounds.
    model->soundsHome = home->path();
  }

  // The language is set before the window is shown, because the tests compare English labels and
  // earlier code may have left another language behind.
  void SetUp() override {
    setNimbarEnglish(true);
    NimbarSettingsWindow::show(model, std::nullopt);
    test::settle(20);
  }

  // Changes section through the shared state, not through a click in the window, then settles so
  // that a following find() meets the new page.
  static void go(S section) {
    NimbarSettingsState::shared().go(section);
    settle();
  }
  // Lets queued page rebuilds and deletions happen.
  // Posted events run to the end, however long a page takes to build:
  // the queued rebuild, the old page's deletion, the new page's layout.
  static void settle() {
    test::settle(10);
    QCoreApplication::sendPostedEvents();
    // Deferred deletions have to be asked for by type here: with no event loop running, ordinary
    // dispatch leaves them queued and the old page's controls could still be found by name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A second pass for what the rebuild and the deletion posted in their turn, such as layout
    // requests.
    QCoreApplication::sendPostedEvents();
    test::settle(10);
  }
  // Returns null when nothing has that name, and the tests use this to prove that a control is
  // absent. It doesn't look at visibility; shown() does.
  template <class T = QWidget>
  static T* find(const QString& name) {
    return NimbarSettingsWindow::window()->findChild<T*>(name);
  }
  // Pointers fetched before this call may be dead after it, since the settling can replace the
  // page. The assertion leaves only this helper when the button is missing, and the calling test
  // goes on.
  static void click(const QString& name) {
    auto* button = find<QAbstractButton>(name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
  }
  // The visible control of that name (a redrawn row's old one may linger).
  static QAbstractButton* shown(const QString& name) {
    for (auto* b : NimbarSettingsWindow::window()->findChildren<QAbstractButton*>(name))
      if (b->isVisibleTo(NimbarSettingsWindow::window())) return b;
    return nullptr;
  }
  // Flushes first, so that the file read back already has the last change; the result is the raw
  // JSON text.
  static std::string stored() {
    DefaultsStore::shared().flush();
    return test::readText(home->configHome() / "zarn-nimbar" / "defaults.json");
  }

  static inline test::TempHome* home = nullptr;
  static inline NimbarModel* model = nullptr;
};

TEST_F(SettingsPages, LayoutEditorWritesTheWholeLayout) {
  model->pref = NimbarPreferences();
  model->fenwaInstalled = true;
  go(S::appearance);
  click("nimbar-setting-layout-git-left");
  // Choosing the left wing has to change two keys, because Git starts on the right beside coffee:
  // left becomes "git" and right keeps just "coffee".
  EXPECT_EQ(model->pref->layoutCompactLeft, "git");
  EXPECT_EQ(model->pref->layoutCompactRight, "coffee") << "one patch moves it off the right wing";
  // Looks in the file on disk, so a change that reached only the model would fail. The match
  // includes the space after the colon and so depends on how the store formats its JSON.
  EXPECT_NE(stored().find("\"layoutCompactLeft\": \"git\""), std::string::npos) << stored();

  click("nimbar-setting-layout-mode");
  // A newly chosen item goes in just ahead of archive, not at the end. Mode's next neighbour is
  // then archive, which is why its "later" button must be disabled.
  EXPECT_EQ(model->pref->layoutRowItems, "task,app,time,mode,archive");
  EXPECT_FALSE(find<QAbstractButton>("nimbar-setting-layout-mode-later")->isEnabled()) << "archive stays last";
  // Archive has no "later" button at all, unlike mode, whose button is there but disabled.
  EXPECT_EQ(find("nimbar-setting-layout-archive-later"), nullptr);
  click("nimbar-setting-layout-mode-earlier");
  // One step earlier swaps mode with time and leaves the rest of the order alone.
  EXPECT_EQ(model->pref->layoutRowItems, "task,app,mode,time,archive");
  // Clicking an item that is already chosen takes it out. Awake is then the sole extra, so it has
  // no earlier place to move to.
  click("nimbar-setting-layout-count");
  EXPECT_EQ(model->pref->layoutCompactExtras, "awake");
  EXPECT_FALSE(find<QAbstractButton>("nimbar-setting-layout-awake-earlier")->isEnabled());

  // Without the companion the map row is dimmed and the notice shows.
  model->fenwaInstalled = false;
  settle();
  auto* map = find<QAbstractButton>("nimbar-setting-layout-map-left");
  ASSERT_NE(map, nullptr);
  EXPECT_FALSE(map->isEnabled());
  EXPECT_NE(find("nimbar-settings-fenwa-notice"), nullptr);
  // A click on a disabled button must change nothing: the left wing stays "git" and gains no map.
  QTest::mouseClick(map, Qt::LeftButton);
  EXPECT_EQ(model->pref->layoutCompactLeft, "git");
  // Put back because the model is shared with the tests that follow.
  model->fenwaInstalled = true;
}

TEST_F(SettingsPages, StyleCardsAndWidthRows) {
  model->pref = NimbarPreferences();
  go(S::appearance);
  auto* detailed = find<QAbstractButton>("nimbar-setting-compactMode-detailed");
  ASSERT_NE(detailed, nullptr);
  EXPECT_EQ(detailed->accessibleName(), "Detailed");
  EXPECT_FALSE(detailed->isChecked());
  click("nimbar-setting-compactMode-detailed");
  EXPECT_EQ(model->pref->compactMode, "detailed");
  // Both cards are looked up again instead of using the earlier pointer, which the rebuild after
  // the click may have left dangling. Checking one card must also uncheck the other.
  EXPECT_TRUE(find<QAbstractButton>("nimbar-setting-compactMode-detailed")->isChecked());
  EXPECT_FALSE(find<QAbstractButton>("nimbar-setting-compactMode-clean")->isChecked());
  EXPECT_EQ(find("nimbar-setting-compactWidth-reset"), nullptr) << "automatic has no reset link";
  // Preferences are changed by editing a copy and assigning it whole; the page then follows the
  // new value once settled.
  auto pref = *model->pref;
  pref.compactWidth = 250;
  model->pref = pref;
  settle();
  click("nimbar-setting-compactWidth-reset");
  // Zero stands for the automatic width, so the link that appeared for 250 takes the value back to
  // 0.
  EXPECT_EQ(model->pref->compactWidth, 0);
  auto* open = find<QAbstractButton>("nimbar-settings-cat-open");
  ASSERT_NE(open, nullptr);
  EXPECT_FALSE(open->isEnabled()) << "without the cat views nothing opens";
}

TEST_F(SettingsPages, SoundRowsFollowTheSoundsFolder) {
  // One byte of text is enough, as the row is judged by the file being there and nothing is
  // played. It is written before the page is opened, so the first build already finds it.
  test::writeText(home->path() / ".zarn-nimbar" / "sounds" / "start.mp3", "x");
  model->message = std::string("Imported 1 sound");
  go(S::sound);
  auto* start = find<QAbstractButton>("nimbar-sound-preview-start");
  ASSERT_NE(start, nullptr);
  EXPECT_TRUE(start->isEnabled());
  EXPECT_EQ(start->accessibleName(), "Preview: Session Start");
  // These labels are picked out by their content. Text and tooltip must match on the same label,
  // so a "Custom" that belongs to another sound's row doesn't count.
  bool custom = false;
  for (auto* label : find<QWidget>("nimbar-settings-page-sound")->findChildren<QLabel*>())
    custom = custom || (label->text() == "Custom" && label->toolTip() == "start.mp3");
  EXPECT_TRUE(custom);
  bool note = false;
  for (auto* label : find<QWidget>("nimbar-settings-page-sound")->findChildren<QLabel*>())
    note = note || label->text() == "Imported 1 sound";
  EXPECT_TRUE(note) << "the message line is the folder row's note";
  // The file goes first and the message second, so the redraw that follows finds the folder
  // without the sound.
  std::filesystem::remove(home->path() / ".zarn-nimbar" / "sounds" / "start.mp3");
  model->message = std::string();
  settle();
  EXPECT_FALSE(find<QAbstractButton>("nimbar-sound-preview-start")->isEnabled());
}

TEST_F(SettingsPages, RecorderCatchesKeysUntilItStops) {
  model->pref = NimbarPreferences();
  go(S::shortcuts);
  // Looks the recorder up afresh on each call, because a saved shortcut or a section change can
  // replace the page and its recorder.
  auto recorder = [] { return find<NimbarHotKeyRecorder>("nimbar-setting-globalKeyCode"); };
  ASSERT_NE(recorder(), nullptr);
  EXPECT_EQ(recorder()->text(), "Alt+Space");
  // Named for what it is, the combination in its description.
  EXPECT_EQ(recorder()->accessibleName(), "Shortcut");
  EXPECT_EQ(recorder()->accessibleDescription(), "Alt+Space");
  // Sends the key to the window, not to the recorder, so it arrives only if a recording recorder
  // catches keys on their way there. Building the event by hand also lets a case supply the native
  // scan code.
  auto press = [](int key, Qt::KeyboardModifiers mods, quint32 scan = 0) {
    QKeyEvent event(QEvent::KeyPress, key, mods, scan, 0, 0);
    QApplication::sendEvent(NimbarSettingsWindow::window(), &event);
    settle();
  };
  QTest::mouseClick(recorder(), Qt::LeftButton);
  EXPECT_TRUE(recorder()->recording());
  EXPECT_EQ(recorder()->text(), "Press the new shortcut…");
  EXPECT_EQ(recorder()->accessibleDescription(), "Alt+Space") << "the combination in force while recording";
  press(Qt::Key_A, Qt::ShiftModifier);
  press(Qt::Key_A, Qt::NoModifier);
  EXPECT_TRUE(recorder()->recording()) << "Shift alone and plain letters are ignored";
  press(Qt::Key_Escape, Qt::NoModifier);
  EXPECT_FALSE(recorder()->recording());
  // Escape ends the recording without saving: 49, the code behind "Alt+Space", is still in force.
  EXPECT_EQ(model->pref->globalKeyCode, 49);

  // Each row holds key, modifiers, scan code, then the expected key code and modifier mask. The
  // masks add up: 0x300 is 0x100 for Ctrl plus 0x200 for Shift, and 2560 is 0x800 for Alt plus the
  // same 0x200.
  const std::vector<std::tuple<int, Qt::KeyboardModifiers, quint32, int, int>> saved = {
      {Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, 0, 40, 0x300},
      {Qt::Key_K, Qt::AltModifier | Qt::ShiftModifier, 0, 40, 2560},
      // Shift+1 arrives as "!": the X key (10 is the 1 key) decides.
      {Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier, 10, 18, 0x300},
  };
  // A saved combination ends the recording by itself, so each round can begin with one click that
  // starts it again.
  for (const auto& [key, mods, scan, code, modifiers] : saved) {
    QTest::mouseClick(recorder(), Qt::LeftButton);
    press(key, mods, scan);
    EXPECT_EQ(model->pref->globalKeyCode, code);
    EXPECT_EQ(model->pref->globalKeyModifiers, modifiers);
    EXPECT_FALSE(recorder()->recording());
  }
  // The last row is still in force, and its code 18 reads as "1", not as the "!" that the event
  // carried.
  EXPECT_EQ(recorder()->text(), "Ctrl+Shift+1");
  EXPECT_EQ(recorder()->accessibleDescription(), "Ctrl+Shift+1");

  QTest::mouseClick(recorder(), Qt::LeftButton);
  QTest::mouseClick(recorder(), Qt::LeftButton);
  EXPECT_FALSE(recorder()->recording()) << "a second click stops";
  QTest::mouseClick(recorder(), Qt::LeftButton);
  // The section change may delete this recorder, so a guarded pointer is kept; a null one counts
  // as stopped.
  QPointer<NimbarHotKeyRecorder> leaving = recorder();
  go(S::general);
  EXPECT_TRUE(!leaving || !leaving->recording()) << "a section change stops it";
  // Ctrl+J would be accepted during a recording, so the unchanged 18 shows that keys are no longer
  // caught.
  press(Qt::Key_J, Qt::ControlModifier);
  EXPECT_EQ(model->pref->globalKeyCode, 18) << "no filter is left behind";

  go(S::shortcuts);
  QTest::mouseClick(recorder(), Qt::LeftButton);
  ASSERT_TRUE(recorder()->recording());
  NimbarSettingsWindow::close();
  EXPECT_FALSE(recorder()->recording()) << "closing the window stops it";
  // The window is shown again for the last check, which needs a live page.
  NimbarSettingsWindow::show(model, std::nullopt);
  settle();

  auto pref = *model->pref;
  pref.globalKey = false;
  model->pref = pref;
  settle();
  EXPECT_FALSE(recorder()->isEnabled());
}

TEST_F(SettingsPages, AboutVersionResetLinksAndUpdates) {
  NimbarSettingsLinks links = nimbarSettingsLinks();
  // The version here differs from the bundle's 1.0.0 below, so the label check proves that the
  // page takes its text from the links.
  links.version = "1.4.0";
  links.build = "212";
  links.website = "https://nimbar.test";
  links.companionSite = "https://fenwa.test";
  links.email = "help@nimbar.test";
  setNimbarSettingsLinks(links);
  test::writeText(home->path() / "tree" / kNimbarBundleFile, R"({"version":"1.0.0"})");
  NimbarUpdaterHost host;
  host.tree = home->path() / "tree";
  host.home = home->path();
  NimbarUpdater updater(host);
  // The page is handed a pointer to a local object, so it has to be cleared before this test
  // returns.
  setNimbarAboutUpdater(&updater);
  // Leaves and re-enters, so that About is built with the links and the updater just set, even if
  // it was the current section.
  go(S::general);
  go(S::about);

  auto* version = find<QAbstractButton>("nimbar-about-version");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->text(), "Version 1.4.0 (212)");
  QTest::mouseClick(version, Qt::LeftButton);
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith("Zarn Nimbar 1.4.0 (212) · "));
  EXPECT_EQ(version->text(), "Version info copied");
  // The label must come back by itself within four seconds, with no further click.
  EXPECT_TRUE(test::waitUntil([&] { return version->text() == "Version 1.4.0 (212)"; }, 4000));

  UrlSink sink;
  // The handler is called by slot name, which is why UrlSink needs Q_OBJECT and the moc include at
  // the end. Website and privacy arrive as https, feedback as mailto.
  QDesktopServices::setUrlHandler("https", &sink, "open");
  QDesktopServices::setUrlHandler("mailto", &sink, "open");
  for (const char* id : {"nimbar-about-website", "nimbar-about-privacy", "nimbar-about-feedback"}) click(id);
  QDesktopServices::unsetUrlHandler("https");
  QDesktopServices::unsetUrlHandler("mailto");
  ASSERT_EQ(sink.opened.size(), 3);
  EXPECT_EQ(sink.opened[0].toString(), "https://nimbar.test/");
  EXPECT_EQ(sink.opened[1].toString(), "https://fenwa.test/en/privacy");
  // Compares only the address part, so a subject or body in the mail link's query wouldn't matter.
  EXPECT_EQ(sink.opened[2].path(), "help@nimbar.test");

  auto pref = *model->pref;
  // Any value but the default 60 would do; it makes the restore visible.
  pref.volume = 10;
  model->pref = pref;
  click("nimbar-settings-reset");
  EXPECT_EQ(model->pref->volume, 10) << "the first click only asks";
  EXPECT_EQ(find<QAbstractButton>("nimbar-settings-reset")->text(), "Confirm");
  click("nimbar-settings-reset");
  EXPECT_EQ(model->pref->volume, 60);
  EXPECT_EQ(find<QAbstractButton>("nimbar-settings-reset")->text(), "Restore");

  EXPECT_FALSE(find<QAbstractButton>("nimbar-about-onboarding")->isEnabled()) << "no first-run flow yet";

  auto* update = find<QAbstractButton>("nimbar-check-update");
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(update->text(), "Check for updates");
  // Clicked without the helper, whose settling could let the check finish before busy() is read.
  QTest::mouseClick(update, Qt::LeftButton);
  // The row is redrawn at once; the check ends on a later turn.
  EXPECT_TRUE(updater.busy());
  // The old row's button may still exist under the same name, so the visible one is asked for.
  EXPECT_EQ(shown("nimbar-check-update")->text(), "Please wait…");
  EXPECT_FALSE(shown("nimbar-check-update")->isEnabled());
  EXPECT_TRUE(test::waitUntil([&] { return !updater.busy(); }, 20000));
  settle();
  EXPECT_TRUE(find<QAbstractButton>("nimbar-check-update")->isEnabled());
  EXPECT_EQ(find<QAbstractButton>("nimbar-check-update")->text(), "Check for updates");
  setNimbarAboutUpdater(nullptr);
  go(S::general);
}

// Whole pages, top to bottom, for people to look at:
// <build>/renders/settings/pages/<section>-<lang>-<scheme>.png.
TEST_F(SettingsPages, RendersWholePages) {
  const auto dir = test::binaryDir().parent_path() / "renders" / "settings" / "pages";
  std::filesystem::create_directories(dir);
  // Starts from defaults, so the pictures don't depend on what earlier tests left in the model.
  model->pref = NimbarPreferences();
  for (bool english : {true, false})
    for (bool dark : {false, true}) {
      setNimbarEnglish(english);
      setNimbarSettingsDarkOverride(dark);
      // Language and scheme are set before this call, so that the window is redrawn with both.
      NimbarSettingsWindow::relocalize();
      for (S s : {S::general, S::appearance, S::sound, S::shortcuts, S::about}) {
        go(s);
        auto* page = find("nimbar-settings-page-" + nimbarSettingsSectionId(s));
        ASSERT_NE(page, nullptr);
        // Grows the page to its full height; otherwise the picture could stop at the part that
        // fits the window.
        page->adjustSize();
        QImage image(page->size(), QImage::Format_ARGB32_Premultiplied);
        // Only children are drawn below, not the page's own background, so the image needs a base
        // colour that suits the scheme.
        image.fill(dark ? QColor(0x1E1E1E) : Qt::white);
        page->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const auto name = nimbarSettingsSectionId(s).toStdString() + (english ? "-en" : "-zh") +
                          (dark ? "-dark" : "-light") + ".png";
        ASSERT_TRUE(image.save(QString::fromStdString((dir / name).string()))) << name;
      }
    }
  setNimbarSettingsDarkOverride(std::nullopt);
  setNimbarEnglish(true);
  NimbarSettingsWindow::relocalize();
  go(S::general);
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the return, because the next call runs the tests and yields the exit code.
  nimbar::test::dropLoginItemBeforeExit();
  return nimbar::test::runOnPrivateX11(argc, argv, true);
}

#include "settings_pages_ui_test.moc"
