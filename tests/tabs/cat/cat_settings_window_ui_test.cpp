// The cat settings window offscreen on temporary folders, the file picker
// replaced: the sidebar, the sections of each cat's page, wearing,
// importing, replacing, clearing, renaming and deleting looks, the menus
// and the size slider, each checked on the wardrobe's files; PNGs under
// <build>/renders/cat/.
#include "cat/cat_crops.h"
#include "cat/cat_settings_cat.h"
#include "cat/cat_wardrobe.h"
#include "core/language.h"
#include "panel/controls/checkable_accessible.h"
#include "panel/nimbar_panel_window.h"
#include "tabs/cat/cat_settings_page.h"
#include "tabs/cat/cat_settings_parts.h"
#include "tabs/cat/cat_settings_window.h"
#include "tabs/cat/cat_skin_view.h"
#include "required_tools.h"
#include "temp_home.h"
#include "test_clips.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPointer>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace nimbar {
namespace {

namespace fs = std::filesystem;

// Pictures go below the build folder, outside the temporary homes, so they are still there after
// the run. mkpath does nothing when the folder already exists, which lets each caller ask for it
// again.
QString renders() {
  const QString dir = QString(NIMBAR_BINARY_DIR) + "/renders/cat";
  QDir().mkpath(dir);
  return dir;
}

// The data folder of the whole run: both cats' wardrobes lie under it, and
// the panel cat is the program's own.
const fs::path& dataFolder() {
  // Made with new and not deleted, so the folder outlives each fixture and no destructor runs on
  // it while the program exits.
  static auto* home = new test::TempHome;
  static const bool set = [] {
    // The support folder has to be set before the next line, because the shared wardrobe's root is
    // read from CatSettingsCat, whose folders lie under it. The static initializer runs this pair
    // once, however many tests call dataFolder().
    CatSettingsCat::setSupport(home->path() / "data");
    CatWardrobe::setSharedRoot(CatSettingsCat(CatSettingsCat::nimbar).root());
    return true;
  }();
  (void)set;
  static const fs::path data = home->path() / "data";
  return data;
}

// With exceptions turned off, a missing or malformed file parses to a discarded value instead of
// throwing, so a comparison with the expected object fails as an ordinary expectation.
nlohmann::json readJson(const fs::path& file) {
  std::ifstream in(file);
  return nlohmann::json::parse(in, nullptr, false);
}

// Draws an opaque block with a clear margin of 4 pixels on each side: the default 32 x 32 picture
// holds a 24 x 24 block at (4, 4). The size has to exceed 8 both ways for a block to remain. A
// failed save ends this helper only, and the calling test goes on.
void picture(const fs::path& file, QColor color, QSize size = {32, 32}) {
  fs::create_directories(file.parent_path());
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.fillRect(QRect(QPoint(4, 4), size - QSize(8, 8)), color);
  p.end();
  ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
}

// Member order matters: home comes first because root is derived from it, and it is destroyed
// last, after the wardrobe and the page that work on its folder. The wardrobe is in turn declared
// before the page, which is built on it.
struct CatSettings : ::testing::Test {
  test::TempHome home;
  fs::path root = home.path() / "wardrobe";
  std::unique_ptr<CatWardrobe> wardrobe;
  std::unique_ptr<CatSettingsPage> page;
  std::vector<std::vector<fs::path>> picks;  // what the picker answers, in turn
  std::vector<bool> asked;                   // the folders flag of each pick
  // Read while the fixture is constructed, before SetUp switches to English, so TearDown can put
  // back the language found.
  bool wasEnglish = nimbarEnglish();

  void SetUp() override {
    // Runs before any window or page is made, so the shared settings window finds its cats under
    // the temporary data folder too.
    dataFolder();
    setNimbarEnglish(true);
    wardrobe = std::make_unique<CatWardrobe>(root, false);
    // Answers are taken from the front of picks, one per call. An exhausted queue gives an empty
    // list, the same answer as a cancelled picker, so a test that forgets an answer imports
    // nothing and does not hang on a dialog.
    CatSettingsWindow::picker() = [this](bool folders) {
      asked.push_back(folders);
      if (picks.empty()) return std::vector<fs::path>{};
      auto next = picks.front();
      picks.erase(picks.begin());
      return next;
    };
  }
  void TearDown() override {
    // The page goes while the wardrobe it was built on still exists. The picker is cleared next
    // because its lambda holds this fixture's address.
    page.reset();
    CatSettingsWindow::picker() = nullptr;
    setNimbarEnglish(wasEnglish);
  }
  // Replaces any page opened before, so pointers to the old page's controls end here. The height
  // of 1400 gives the long page room for its sections without a window around it.
  CatSettingsPage& open(CatSettingsCat cat) {
    page = std::make_unique<CatSettingsPage>(cat, *wardrobe);
    page->resize(570, 1400);
    page->show();
    settle();
    return *page;
  }
  // Lets posted work finish without a running event loop. Deferred deletes are sent explicitly
  // because processEvents alone does not carry out deleteLater here, and old controls would still
  // be found. Several rounds are needed since handling one event can post another.
  void settle() {
    for (int i = 0; i < 5; ++i) {
      QApplication::processEvents();
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  // Finds a control by accessible name or by its text property, so a menu button that displays its
  // current choice is still found under its label. Controls hidden within the page are passed
  // over. No match gives null; a second match records a failure and the last one is returned.
  template <class T = QAbstractButton>
  T* find(const QString& name) {
    T* found = nullptr;
    for (auto* w : page->findChildren<T*>())
      if (w->isVisibleTo(page.get()) && (w->accessibleName() == name || w->property("text").toString() == name)) {
        EXPECT_EQ(found, nullptr) << "two controls named " << name.toStdString();
        found = w;
      }
    return found;
  }
  void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    // Clicks halfway across but at a fixed 20 pixels from the top, so the target has to be taller
    // than that. A null widget ends only this helper, with the failure recorded.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, 20));
    settle();
  }
  nlohmann::json outfitFile() { return readJson(root / "outfit.json"); }
  // A look folder to import: calm and working pictures.
  fs::path lookFolder(const std::string& name) {
    // Only calm and working get pictures, so a look made from this folder has no frames of its own
    // for the other moods, which the mood tile test relies on.
    const fs::path dir = home.path() / "picked" / name;
    picture(dir / "calm.png", QColor(255, 140, 0));
    picture(dir / "working.png", QColor(60, 160, 255));
    return dir;
  }
  void save(const QString& name, QWidget* w) {
    settle();
    QImage image(w->size(), QImage::Format_ARGB32);
    // DrawChildren alone leaves out the window background, so the palette's colour is laid down
    // first; otherwise the picture would be transparent behind the controls.
    image.fill(w->palette().color(QPalette::Window));
    QPainter p(&image);
    w->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.end();
    image.save(renders() + "/" + name + ".png");
  }
};

// A plain window: while it shows, no auxiliary window of the application
// does (so it gives the application no presence and takes no keyboard
// handed back); Ctrl+W closes it from whatever control inside has the
// keyboard.
TEST_F(CatSettings, APlainWindowThatCtrlWCloses) {
  CatSettingsWindow::shared().show(CatSettingsCat::nimbar);
  // QPointer turns null when the window is destroyed, so the check after Ctrl+W tells a deleted
  // window from one that is merely hidden.
  QPointer<QWidget> window = CatSettingsWindow::shared().window();
  ASSERT_TRUE(window);
  settle();
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(nimbarAuxiliaryWindowVisible());
  EXPECT_EQ(nimbarVisibleAuxiliaryWindow(), nullptr);
  // The key goes to the control that has the focus inside the window, or to the window itself when
  // none has, so the shortcut is tested from where a user would press it.
  QWidget* focused = window->focusWidget() ? window->focusWidget() : window.data();
  QTest::keyClick(focused, Qt::Key_W, Qt::ControlModifier);
  settle();
  EXPECT_FALSE(window) << "closed and gone";
  EXPECT_EQ(CatSettingsWindow::shared().window(), nullptr);
}

TEST_F(CatSettings, TheSidebarListsTheScreenCatOnlyWhereTheCompanionKeepsItsFolder) {
  // The data folder is shared by the whole run, so the companion's folder is removed first; one
  // left by an earlier test would add a row.
  fs::remove_all(dataFolder() / "Zarn Calendar");
  CatSettingsSelection selection;
  selection.setCat(CatSettingsCat::nimbar);
  CatSettingsView view(selection);
  view.resize(780, 640);
  // Settles before reading, so rows dropped by a refresh are really deleted and not listed beside
  // the new ones.
  auto rows = [&] {
    settle();
    QStringList out;
    for (auto* row : view.findChildren<CatSettingsSidebarRow*>()) out << row->text();
    return out;
  };
  EXPECT_EQ(rows(), QStringList{"Nimbar Cat"});
  fs::create_directories(dataFolder() / "Zarn Calendar");
  // The folder's appearance is picked up by this call. The new row comes first, and the loop below
  // checks that the selection stays on the cat chosen before.
  view.refreshSidebar();
  EXPECT_EQ(rows(), (QStringList{"Screen Cat", "Nimbar Cat"}));
  for (auto* row : view.findChildren<CatSettingsSidebarRow*>()) {
    EXPECT_EQ(row->isChecked(), row->text() == "Nimbar Cat");
    if (row->text() == "Screen Cat") {
      EXPECT_EQ(row->toolTip(), "Screen Cat: look, accessories and size");
    }
  }
  // Choosing the other cat gives a fresh page for it.
  auto* first = view.page();
  for (auto* row : view.findChildren<CatSettingsSidebarRow*>())
    if (row->text() == "Screen Cat") row->click();
  settle();
  // A different page object shows that the page was made anew and not refilled for the other cat.
  EXPECT_NE(view.page(), first);
  EXPECT_EQ(view.page()->cat(), CatSettingsCat(CatSettingsCat::screen));
  view.show();
  save("cat-settings-window-screen-en", &view);
}

// Whether a tile shows a picture of `colour` in the middle of its square.
bool tileShows(QWidget* tile, QColor colour, QPoint middle) {
  QImage image(tile->size(), QImage::Format_ARGB32);
  // White is the ground behind the tile, and it is far from each colour asked for: against (220,
  // 30, 30), green is off by 225. A tile without a picture therefore cannot match by accident.
  image.fill(Qt::white);
  QPainter p(&image);
  tile->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  p.end();
  const QColor seen = image.pixelColor(middle);
  // Encoded video does not give colours back exactly, so each channel may be off by up to 23: a
  // red of 243 still counts as 220, while 244 does not.
  return std::abs(seen.red() - colour.red()) < 24 && std::abs(seen.green() - colour.green()) < 24 &&
         std::abs(seen.blue() - colour.blue()) < 24;
}

// Clip looks are sampled away from the page: it is built once with
// placeholders while a look comes in and the looks' folder changes under
// it, and each tile shows its clip's picture when that arrives.
TEST_F(CatSettings, ClipLooksFillTheirTilesWhenSampledWhileTheLooksChange) {
  if (auto missing = test::videoMissing(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  // The sampler is installed before the wardrobe sees a clip, and an empty one is set at the end
  // so that later tests do not inherit it.
  installCatVideoSampler();
  const std::vector<std::pair<std::string, QColor>> looks = {
      {"Red", QColor(220, 30, 30)}, {"Blue", QColor(30, 60, 220)}, {"Green", QColor(40, 200, 40)}};
  std::vector<fs::path> folders;
  for (const auto& [name, colour] : looks) {
    folders.push_back(home.path() / "picked" / name);
    fs::create_directories(folders.back());
    ASSERT_TRUE(test::makeTestClip(folders.back() / "calm.mp4", {{colour, 0.3}}, 48, 48));
  }
  // The fixture's wardrobe is replaced before a page exists, so nothing on screen refers to the
  // old one.
  wardrobe = std::make_unique<CatWardrobe>(root, true);
  ASSERT_TRUE(wardrobe->importSkin({folders[0]}, std::nullopt));
  ASSERT_TRUE(wardrobe->importSkin({folders[1]}, std::nullopt));
  // The third look lands, and the folder changes, as soon as the loop turns.
  QTimer::singleShot(0, wardrobe.get(), [&] { wardrobe->importSkin({folders[2]}, std::nullopt); });
  page = std::make_unique<CatSettingsPage>(CatSettingsCat::nimbar, *wardrobe);
  page->resize(570, 1400);
  page->show();
  // Checked before any event is processed, so it counts the build made by the constructor and
  // show() alone.
  EXPECT_EQ(page->builds(), 1);
  for (auto* tile : page->findChildren<CatLookTile*>())
    EXPECT_FALSE(tileShows(tile, looks[0].second, {48, 42})) << "a clip's picture is not made while the page builds";

  // Polled until six tiles are right: one look tile for each of the three colours and three Calm
  // mood tiles. A look not yet imported has no tile and simply does not count. Since find() is
  // called on each poll, a doubled look tile is reported even if it shows only for a moment.
  const auto filled = [&] {
    settle();
    int shown = 0;
    for (const auto& [name, colour] : looks) {
      auto* tile = find<CatLookTile>(QString::fromStdString(name));
      shown += tile && tileShows(tile, colour, {48, 42});
    }
    // A Calm tile does not say here which look it belongs to, so any of the three colours will do;
    // each tile adds at most one.
    for (auto* tile : page->findChildren<CatMoodTile*>())
      shown += tile->isVisibleTo(page.get()) && tile->text() == "Calm" &&
               std::any_of(looks.begin(), looks.end(), [&](const auto& l) { return tileShows(tile, l.second, {36, 32}); });
    return shown == 6;
  };
  EXPECT_TRUE(test::waitUntil(filled, 60000)) << "every look and calm tile shows its clip";
  // Rebuilding while looks arrive must not leave a second copy of a section, so the groups are
  // counted instead of merely found.
  for (const QString section : {"Look", "Pixel cat accessories", "Look library"}) {
    int seen = 0;
    for (auto* group : page->findChildren<CatSettingsGroup*>())
      seen += group->isVisibleTo(page.get()) && group->accessibleName() == section;
    EXPECT_EQ(seen, 1) << section.toStdString();
  }
  // Counts hidden tiles as well, so one left over from an earlier build would show up here.
  EXPECT_EQ(page->findChildren<CatLookTile*>().size(), 4u) << "the pixel cat and three looks, once";
  setCatVideoSampler({});
}

TEST_F(CatSettings, TheSizeGroupIsTheScreenCatsOnlyAndResetKeepsTheSize) {
  open(CatSettingsCat::nimbar);
  EXPECT_EQ(find<QSlider>("Screen cat size"), nullptr);
  open(CatSettingsCat::screen);
  auto* slider = find<QSlider>("Screen cat size");
  ASSERT_NE(slider, nullptr);
  // With no size stored the slider stands at 56, the value the drag test later removes from the
  // file.
  EXPECT_EQ(slider->value(), 56);

  CatOutfit sized;
  sized.size = 80;
  wardrobe->wear(sized);
  settle();
  auto* reset = find("Back to the Plain Cat");
  ASSERT_NE(reset, nullptr);
  EXPECT_FALSE(reset->isEnabled()) << "a plain cat with a size is plain";
  sized.hat = "crown";
  sized.fur = "ginger";
  wardrobe->wear(sized);
  settle();
  // Looked up again after the outfit changed, because a rebuilt page would have deleted the old
  // button.
  reset = find("Back to the Plain Cat");
  ASSERT_TRUE(reset->isEnabled());
  click(reset);
  // Exact equality shows that hat and fur are gone from the file and the size of 80 is the only
  // key left.
  EXPECT_EQ(outfitFile(), nlohmann::json({{"size", 80}}));
}

TEST_F(CatSettings, AnImportIsWornAtOnceAndAFailedOnesLineOutlivesACancel) {
  open(CatSettingsCat::nimbar);
  EXPECT_EQ(find<CatSettingsGroup>("Look library"), nullptr) << "no library without looks";
  auto* plain = find("Pixel cat");
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(plain->isChecked());

  const fs::path empty = home.path() / "picked" / "nothing";
  fs::create_directories(empty);
  std::ofstream(empty / "notes.txt") << "no pictures";
  // Three answers in turn: a folder without pictures, a cancelled picker, and a folder that works.
  // Each click on Import uses up one.
  picks = {{empty}, {}, {lookFolder("Fish")}};
  click(find("Import…"));
  // The flag is true because a whole look may be picked as a folder; the mood test below gets
  // false.
  EXPECT_EQ(asked, std::vector<bool>{true});
  EXPECT_TRUE(page->failed());
  EXPECT_NE(find<QLabel>("No pictures or videos found"), nullptr);
  click(find("Import…"));  // cancelled
  // A cancel is not a new attempt, so the line from the failed import stays until an import
  // succeeds.
  EXPECT_NE(find<QLabel>("No pictures or videos found"), nullptr);
  click(find("Import…"));
  EXPECT_EQ(find<QLabel>("No pictures or videos found"), nullptr);
  ASSERT_EQ(wardrobe->skins().size(), 1u);
  // The id is read from the wardrobe because it is given at import and need not equal the folder's
  // name.
  const std::string id = wardrobe->skins()[0].id;
  EXPECT_EQ(outfitFile(), nlohmann::json({{"skin", id}}));
  auto* worn = find("Fish");
  ASSERT_NE(worn, nullptr);
  EXPECT_TRUE(worn->isChecked());
  EXPECT_EQ(worn->toolTip(), "This look is on");
  EXPECT_FALSE(find("Pixel cat")->isChecked());
  EXPECT_NE(find<CatSettingsGroup>("Look library"), nullptr);
  // The worn look's label is told apart by its object name, so that name is part of what the page
  // has to keep.
  EXPECT_EQ(find<QLabel>("Fish")->objectName(), "nimbar-cat-settings-worn");
  save("cat-settings-page-library-en", page.get());

  // The pixel cat tile takes the look off and keeps the rest.
  CatOutfit dressed = wardrobe->outfit();
  // Starts from the current outfit so that the skin stays set when the hat is added. The click on
  // the pixel cat then has both to tell apart, and only the hat may remain.
  dressed.hat = "crown";
  wardrobe->wear(dressed);
  settle();
  click(find("Pixel cat"));
  EXPECT_EQ(outfitFile(), nlohmann::json({{"hat", "crown"}}));
}

TEST_F(CatSettings, AMoodTileReplacesAndClearsThroughItsMenu) {
  const auto id = wardrobe->importSkin({lookFolder("Fish")}, std::nullopt);
  ASSERT_TRUE(id);
  open(CatSettingsCat::nimbar);
  auto* waiting = find<CatMoodTile>("Needs you");
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(waiting->toolTip(), "Replace the Needs you frames");
  QMenu* menu = waiting->menu();
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[0]->text(), "Replace…");
  EXPECT_FALSE(menu->actions()[1]->isEnabled()) << "a borrowed mood has nothing to clear";

  const fs::path a = home.path() / "picked" / "wait-a.png", b = home.path() / "picked" / "wait-b.png";
  picture(a, Qt::green);
  picture(b, Qt::yellow);
  picks = {{a, b}};
  // The action is triggered directly, which runs the same handler without opening a popup that
  // would need closing.
  menu->actions()[0]->trigger();
  settle();
  EXPECT_EQ(asked, std::vector<bool>{false}) << "a mood takes files only";
  // Both picked files become frames of the one mood, which had none of its own before.
  ASSERT_EQ(wardrobe->skins()[0].frames.at("waiting").size(), 2u);

  // The tile is fetched again because a page that rebuilds after the import would have replaced
  // it. Clearing is now possible, as the mood has frames.
  waiting = find<CatMoodTile>("Needs you");
  ASSERT_TRUE(waiting->menu()->actions()[1]->isEnabled());
  waiting->menu()->actions()[1]->trigger();
  settle();
  // Clearing removes the mood's key itself and does not leave an empty list behind.
  EXPECT_EQ(wardrobe->skins()[0].frames.count("waiting"), 0u);
}

// The mood segments are radio buttons; a screen reader's Toggle on one
// changes the preview, as a click does; Press does too.
TEST_F(CatSettings, AMoodSegmentActsOnToggleAsOnAClick) {
  // Comes before any interface is queried, since Qt keeps the interface it first made for an
  // object.
  nimbarUseCheckableAccessible();
  open(CatSettingsCat::nimbar);
  auto* preview = page->findChild<CatSettingsPreview*>();
  ASSERT_NE(preview, nullptr);
  const struct {
    QString segment;
    QString action;
    std::string mood;
  } steps[] = {{"Working", QAccessibleActionInterface::toggleAction(), "working"},
               {"Failed", QAccessibleActionInterface::pressAction(), "failed"},
               {"Calm", QAccessibleActionInterface::toggleAction(), "calm"}};
  // The steps mix Toggle and Press and end on Calm, so a move back to an earlier mood is covered
  // as well as moves to new ones.
  for (const auto& step : steps) {
    auto* segment = find<QPushButton>(step.segment);
    ASSERT_NE(segment, nullptr) << step.segment.toStdString();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(segment);
    ASSERT_TRUE(a && a->actionInterface());
    EXPECT_EQ(a->role(), QAccessible::RadioButton) << "one mood of several";
    a->actionInterface()->doAction(step.action);
    settle();
    EXPECT_EQ(page->mood(), step.mood) << step.segment.toStdString();
    EXPECT_EQ(preview->mood(), catSettingsMood(step.mood)) << step.segment.toStdString();
    // The pointer found before the action is still used here, so a change of mood has to leave the
    // segments in place and not rebuild them.
    EXPECT_TRUE(segment->isChecked());
    EXPECT_TRUE(a->state().checked);
  }
}

TEST_F(CatSettings, RenamingWritesEachChangeAndAnEmptyNameIsIgnored) {
  ASSERT_TRUE(wardrobe->importSkin({lookFolder("Fish")}, std::nullopt));
  open(CatSettingsCat::nimbar);
  auto* name = find<QLineEdit>("Name");
  ASSERT_NE(name, nullptr);
  name->setFocus();
  // With the old name selected, the first letter typed replaces it, so the result is "Tu" and not
  // "FishTu".
  name->selectAll();
  QTest::keyClicks(name, "Tu");
  settle();
  EXPECT_EQ(wardrobe->skins()[0].name, "Tu");
  QTest::keyClick(name, Qt::Key_A);
  settle();
  EXPECT_EQ(wardrobe->skins()[0].name, "Tua");
  // The same object has to survive each write; a rebuilt field would lose the keyboard focus and
  // cursor after every letter.
  EXPECT_EQ(find<QLineEdit>("Name"), name) << "the field stays while names change";
  name->selectAll();
  // Backspace on the selection empties the field in one step. The wardrobe keeps the last name
  // that was not empty.
  QTest::keyClick(name, Qt::Key_Backspace);
  settle();
  EXPECT_EQ(wardrobe->skins()[0].name, "Tua");
}

TEST_F(CatSettings, DeletingALookAsksFirst) {
  ASSERT_TRUE(wardrobe->importSkin({lookFolder("Fish")}, std::nullopt));
  open(CatSettingsCat::nimbar);
  click(find("Delete from the library"));
  // The click has already returned while the question is open, so the box does not block and its
  // buttons can be pressed from here.
  ASSERT_NE(page->confirmation(), nullptr);
  EXPECT_EQ(page->confirmation()->text(), "Delete “Fish”?");
  EXPECT_EQ(page->confirmation()->informativeText(), "Only the library's copy goes; your original files stay.");
  QAbstractButton* cancel = nullptr;
  for (auto* b : page->confirmation()->buttons())
    if (b->text() == "Cancel") cancel = b;
  ASSERT_NE(cancel, nullptr);
  cancel->click();
  settle();
  EXPECT_EQ(wardrobe->skins().size(), 1u);

  // The first box was answered, so a second request has to raise a new one; this time Delete goes
  // through and, with the last look gone, the library section goes too.
  click(find("Delete from the library"));
  ASSERT_NE(page->confirmation(), nullptr);
  for (auto* b : page->confirmation()->buttons())
    if (b->text() == "Delete") b->click();
  settle();
  EXPECT_TRUE(wardrobe->skins().empty());
  EXPECT_EQ(find<CatSettingsGroup>("Look library"), nullptr);
}

TEST_F(CatSettings, MenusWriteTheOutfitAndTakeALookOff) {
  const auto id = wardrobe->importSkin({lookFolder("Fish")}, std::nullopt);
  CatOutfit outfit;
  outfit.skin = id;
  outfit.eyes = "shades";
  wardrobe->wear(outfit);
  open(CatSettingsCat::screen);
  // Finds the menu under its label, picks the entry by caption and lets the page catch up. An
  // assertion that fails in here leaves only the lambda.
  auto pickIn = [&](const QString& label, const QString& caption) {
    auto* button = find<QPushButton>(label);
    ASSERT_NE(button, nullptr) << label.toStdString();
    QAction* option = nullptr;
    auto* menu = button->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    for (auto* action : menu->actions())
      if (action->text() == caption) option = action;
    ASSERT_NE(option, nullptr) << caption.toStdString();
    option->trigger();
    settle();
  };
  EXPECT_EQ(find<QPushButton>("Eyes")->text(), "Sunglasses");
  EXPECT_EQ(find<QPushButton>("Neck")->text(), "None");
  pickIn("Hat", "Crown");
  // Choosing a hat takes the look off, as the skin key is gone, but leaves the eyes that were set
  // with it.
  EXPECT_EQ(outfitFile(), nlohmann::json({{"hat", "crown"}, {"eyes", "shades"}}));
  pickIn("Eyes", "None");
  // None removes the key instead of storing a value for it.
  EXPECT_EQ(outfitFile(), nlohmann::json({{"hat", "crown"}}));
  // The fur comes from the program's own list, so the test holds whichever one is first.
  pickIn("Fur", catFurs()[0].name().c_str());
  EXPECT_EQ(outfitFile(), nlohmann::json({{"hat", "crown"}, {"fur", catFurs()[0].id}}));
  save("cat-settings-page-screen-en", page.get());
}

TEST_F(CatSettings, ASliderDragWritesOnceOnReleaseAnd56RemovesTheSize) {
  open(CatSettingsCat::screen);
  auto* slider = find<QSlider>("Screen cat size");
  ASSERT_NE(slider, nullptr);
  int writes = 0;
  QObject::connect(wardrobe.get(), &CatWardrobe::outfitChanged, [&] { ++writes; });
  // The option is filled in by hand because the slider's own initStyleOption is protected. It
  // yields the handle's place, so the press grabs the handle and not the groove, where a press
  // would not start a drag.
  QStyleOptionSlider option;
  option.initFrom(slider);
  option.orientation = Qt::Horizontal;
  option.minimum = slider->minimum();
  option.maximum = slider->maximum();
  option.sliderPosition = slider->value();
  option.sliderValue = slider->value();
  const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
  QTest::mousePress(slider, Qt::LeftButton, {}, handle.center());
  // Six moves, 10 to 60 pixels to the right, each event reporting the left button as held, the way
  // a real drag does.
  for (int dx = 10; dx <= 60; dx += 10) {
    QMouseEvent move(QEvent::MouseMove, QPointF(handle.center() + QPoint(dx, 0)),
                     slider->mapToGlobal(QPointF(handle.center() + QPoint(dx, 0))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(slider, &move);
  }
  settle();
  EXPECT_EQ(writes, 0) << "nothing is written while dragging";
  EXPECT_FALSE(fs::exists(root / "outfit.json"));
  const QString during = page->findChild<QLabel*>("nimbar-cat-settings-size")->text();
  EXPECT_NE(during, "56 pt") << "the number follows the drag";
  QTest::mouseRelease(slider, Qt::LeftButton, {}, handle.center() + QPoint(60, 0));
  settle();
  EXPECT_EQ(writes, 1);
  const double stored = outfitFile().at("size").get<double>();
  EXPECT_GT(stored, 56);
  // Sizes run in steps of 4 counted from 48: 60 leaves 12 and passes, while 58 would leave 2 and
  // fail.
  EXPECT_EQ(std::fmod(stored - 48, 4), 0);
  EXPECT_EQ(during, QString::number(int(stored)) + " pt");

  // Setting the value without a drag is written at once. As 56 is the default its key is dropped,
  // and the file remains as an empty object.
  find<QSlider>("Screen cat size")->setValue(56);
  settle();
  EXPECT_EQ(outfitFile(), nlohmann::json::object());
}

TEST_F(CatSettings, ThePageReadsInChinese) {
  // Switched before the page is built, so its captions are made in Chinese; TearDown puts the
  // earlier language back.
  setNimbarEnglish(false);
  ASSERT_TRUE(wardrobe->importSkin({lookFolder("Fish")}, std::nullopt));
  open(CatSettingsCat::nimbar);
  EXPECT_NE(find("全部换回默认"), nullptr);
  EXPECT_NE(find<QPushButton>("帽子"), nullptr);
  save("cat-settings-page-library-zh", page.get());
}

}  // namespace
}  // namespace nimbar
