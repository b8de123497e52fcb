// The changed-files list over real repositories: rows and their names,
// menus and their enabled rules, stage / unstage / discard / ignore acting
// on the real index and files, the chosen files, state kept by key across
// refreshes, the cell's layout rules and pixels, pinned headers and a
// large status.
#include "git_panel_fixture.h"

#include "git/engine/git_board.h"
#include "git/views/git_controls.h"
#include "git/views/git_files_outline.h"
#include "git/views/git_menus.h"
#include "git/views/git_panel.h"
#include "git/views/git_scroll_views.h"

#include "core/gui/colors.h"
#include "core/language.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <fstream>

using namespace nimbar;
using namespace nimbar::test;

namespace {

void write(const std::string& repo, const std::string& path, const std::string& text) {
  const auto file = std::filesystem::path(repo) / path;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

GitFilesOutline& outlineOf(PanelFixture& p) {
  auto* outline = qobject_cast<GitFilesOutline*>(p.panel->section()->filesPlace());
  EXPECT_NE(outline, nullptr);
  return *outline;
}

// The row of a key, scrolled into the list's view first.
GitOutlineRow* rowOf(GitFilesOutline& outline, const std::string& key) {
  outline.outline()->scrollRowToVisible(outline.outline()->indexOf(key));
  QCoreApplication::processEvents();
  return outline.outline()->row(key);
}

std::vector<std::string> shownKeys(GitFilesOutline& outline) {
  std::vector<std::string> keys;
  for (const auto& row : outline.outline()->visible()) keys.push_back(row.node->key);
  return keys;
}

std::vector<std::string> titles(const std::vector<GitMenuEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.separator ? "-" : entry.title + (entry.enabled ? "" : " (off)"));
  return out;
}

void run(const std::vector<GitMenuEntry>& entries, const std::string& title) {
  for (const auto& entry : entries)
    if (entry.title == title && entry.run) return entry.run();
  ADD_FAILURE() << "no menu entry " << title;
}

// Presses a row as the pointer does, with modifiers.
void click(GitFilesOutline& outline, const std::string& key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
           Qt::MouseButton button = Qt::LeftButton) {
  const int at = outline.outline()->indexOf(key);
  ASSERT_GE(at, 0) << key;
  outline.outline()->rowPressed(at, button, modifiers, {});
}

std::string git(PanelFixture& p, const std::string& repo, std::vector<std::string> args) {
  return p.f.box.git(repo, args);
}

// A repository with every kind of change: staged new file in a folder, a
// rename, an unmerged file from a real merge, a modified file, untracked
// names with a space and with a byte that is not UTF-8.
std::string messyRepo(PanelFixture& p) {
  const std::string repo = p.addRepo("messy");
  p.f.box.commitFile(repo, "conflict.txt", "base\n", "base");
  p.f.box.commitFile(repo, "lib/a.txt", "one\n", "lib");
  git(p, repo, {"checkout", "-q", "-b", "side"});
  p.f.box.commitFile(repo, "conflict.txt", "side\n", "side");
  git(p, repo, {"checkout", "-q", "main"});
  p.f.box.commitFile(repo, "conflict.txt", "main\n", "main");
  p.f.box.git(repo, {"merge", "-q", "side"}, true);
  write(repo, "src/app/main.c", "int main;\n");
  git(p, repo, {"add", "src/app/main.c"});
  std::filesystem::create_directories(std::filesystem::path(repo) / "docs");
  git(p, repo, {"mv", "README.md", "docs/README.md"});
  write(repo, "lib/a.txt", "two\n");
  write(repo, "b c.txt", "spaces\n");
  write(repo, "caf\xE9.txt", "bytes\n");
  return repo;
}

}  // namespace

TEST(GitFilesList, RealRepositoryRowsMenusAndActions) {
  setNimbarEnglish(true);
  PanelFixture p;
  const std::string repo = messyRepo(p);
  p.f.board->setTreeView(true);
  p.show(420);
  auto& outline = outlineOf(p);
  EXPECT_EQ(shownKeys(outline),
            (std::vector<std::string>{"i:", "i:folder:docs", "i:docs/README.md", "i:folder:src", "i:src/app/main.c", "w:",
                                      "w:folder:lib", "w:lib/a.txt", "w:b c.txt", "w:caf\xE9.txt", "w:conflict.txt"}));
  // Rows are buttons named by their titles, described by the path.
  auto* row = rowOf(outline, "w:caf\xE9.txt");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->accessibleName().toStdString(), "caf\xEF\xBF\xBD.txt");
  EXPECT_EQ(rowOf(outline, "i:folder:src")->accessibleName(), "src/app");
  EXPECT_EQ(rowOf(outline, "w:lib/a.txt")->accessibleDescription(), "lib/a.txt");
  auto* badge = rowOf(outline, "w:")->cell()->countBadge();
  EXPECT_EQ(badge->accessibleName(), "4 files");  // named by its count
  EXPECT_EQ(badge->text(), "4");
  EXPECT_EQ(rowOf(outline, "w:")->cell()->stageButton()->accessibleName(), "Stage All Changes");
  outline.scroll()->verticalScrollBar()->setValue(0);
  p.render("files-tree");

  // Menus per kind.
  EXPECT_EQ(titles(outline.menu(*outline.node("i:folder:src"))), (std::vector<std::string>{"Unstage Changes"}));
  EXPECT_EQ(titles(outline.menu(*outline.node("w:lib/a.txt"))),
            (std::vector<std::string>{"Open Changes", "Open File", "Open File (HEAD)", "-", "Discard Changes…",
                                      "Stage Changes", "Add to .gitignore", "-", "Show in File Manager"}));
  EXPECT_EQ(titles(outline.menu(*outline.node("w:conflict.txt")))[4], "Discard Changes… (off)");
  EXPECT_EQ(titles(outline.menu(*outline.node("w:")))[0], "Discard Changes… (off)");  // the group holds it

  // Stage through the row's button: the real index holds the bytes.
  rowOf(outline, "w:caf\xE9.txt")->cell()->stageButton()->click();
  p.settle();
  EXPECT_NE(git(p, repo, {"diff", "--cached", "--name-only", "-z"}).find("caf\xE9.txt"), std::string::npos);
  ASSERT_NE(outline.node("i:caf\xE9.txt"), nullptr);

  // Ignore through the menu.
  run(outline.menu(*outline.node("w:b c.txt")), "Add to .gitignore");
  p.settle();
  EXPECT_EQ(outline.node("w:b c.txt"), nullptr);
  EXPECT_NE(git(p, repo, {"status", "--porcelain"}).find(".gitignore"), std::string::npos);

  // Discard through the card: the modified file comes back.
  run(outline.menu(*outline.node("w:lib/a.txt")), "Discard Changes…");
  ASSERT_TRUE(p.f.board->prompt);
  EXPECT_EQ(p.f.board->prompt->title, "Discard working changes in 1 files?");
  EXPECT_EQ(p.f.board->prompt->confirm, "Discard Changes");
  p.f.board->resolvePrompt(p.f.board->prompt->id, GitFallbackChoice::yes);
  p.settle();
  std::ifstream back(std::filesystem::path(repo) / "lib/a.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), "one\n");

  // Unstage the whole staged group through its menu.
  run(outline.menu(*outline.node("i:")), "Unstage Changes");
  p.settle();
  EXPECT_TRUE(p.f.board->status->staged.empty());
  EXPECT_TRUE(outline.node("i:")->children.empty());

  // A menu kept across a repository switch runs nothing.
  const auto kept = outline.menu(*outline.node("w:.gitignore"));
  const std::string other = p.addRepo("other");
  p.f.board->select(other);
  p.settle();
  run(kept, "Stage Changes");
  p.settle();
  EXPECT_EQ(p.f.board->note, "The repository changed. Select files again");
  EXPECT_EQ(git(p, repo, {"status", "--porcelain", "--", ".gitignore"}), "?? .gitignore\n");
}

TEST(GitFilesList, UnbornRepositoryTurnsHeadOff) {
  setNimbarEnglish(true);
  PanelFixture p;
  const std::string repo = p.f.box.makeRepo("fresh");
  write(repo, "new.txt", "x\n");
  p.f.board->setManualRepos({repo});
  p.show(420);
  auto& outline = outlineOf(p);
  ASSERT_NE(outline.node("w:new.txt"), nullptr);
  EXPECT_EQ(titles(outline.menu(*outline.node("w:new.txt")))[2], "Open File (HEAD) (off)");
}

TEST(GitFilesList, FewFilesChangingEditTheTreeInPlace) {
  setNimbarEnglish(true);
  PanelFixture p;
  const std::string repo = p.addRepo("letters");
  p.f.box.commitFile(repo, "lib/a.txt", "one\n", "a");
  p.f.box.commitFile(repo, "lib/b.txt", "one\n", "b");
  write(repo, "lib/a.txt", "two\n");
  write(repo, "lib/b.txt", "two\n");
  p.f.board->setTreeView(true);
  p.show(420);
  auto& outline = outlineOf(p);
  click(outline, "w:lib/b.txt");
  click(outline, "w:lib/a.txt", Qt::ControlModifier);
  const int rebuilds = outline.rebuilds();
  const int patches = outline.patches();
  // Deleted: same file, same side, a new letter; no rebuild, state kept.
  std::filesystem::remove(std::filesystem::path(repo) / "lib/a.txt");
  p.f.board->refresh();
  p.settle();
  EXPECT_EQ(outline.rebuilds(), rebuilds);
  EXPECT_EQ(outline.patches(), patches + 1);
  EXPECT_EQ(rowOf(outline, "w:lib/a.txt")->cell()->statusText(), "D");
  EXPECT_EQ(rowOf(outline, "w:lib/b.txt")->cell()->statusText(), "M");
  EXPECT_EQ(outline.chosenFiles(*outline.node("w:lib/a.txt")).front().code, "D");
  EXPECT_EQ(outline.outline()->selection(), (std::set<std::string>{"w:lib/a.txt", "w:lib/b.txt"}));
  // A new file joins the folder in name order; no rebuild, selection kept.
  write(repo, "lib/0.txt", "new\n");
  p.f.board->refresh();
  p.settle();
  EXPECT_EQ(outline.rebuilds(), rebuilds);
  EXPECT_EQ(outline.patches(), patches + 2);
  EXPECT_EQ(shownKeys(outline), (std::vector<std::string>{"i:", "w:", "w:folder:lib", "w:lib/0.txt", "w:lib/a.txt", "w:lib/b.txt"}));
  EXPECT_EQ(outline.outline()->selection(), (std::set<std::string>{"w:lib/a.txt", "w:lib/b.txt"}));
  // Staged: it leaves one group and joins the other, both edited in place.
  click(outline, "w:lib/b.txt");
  run(outline.menu(*outline.node("w:lib/b.txt")), "Stage Changes");
  p.settle();
  EXPECT_EQ(outline.rebuilds(), rebuilds);
  EXPECT_EQ(shownKeys(outline), (std::vector<std::string>{"i:", "i:folder:lib", "i:lib/b.txt", "w:", "w:folder:lib",
                                                          "w:lib/0.txt", "w:lib/a.txt"}));
  EXPECT_TRUE(outline.outline()->selection().empty());
  EXPECT_EQ(rowOf(outline, "w:")->cell()->countBadge()->text(), "2");
  EXPECT_EQ(p.f.box.git(repo, {"diff", "--cached", "--name-only"}), "lib/b.txt\n");
}

TEST(GitFilesList, ChosenFilesSelectionAndKeys) {
  setNimbarEnglish(true);
  PanelFixture p;
  const std::string repo = p.addRepo("pick");
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "f/x.txt", "f/y.txt"}) write(repo, name, "x\n");
  write(repo, "s.txt", "x\n");
  git(p, repo, {"add", "s.txt"});
  p.f.board->setTreeView(true);
  p.show(420);
  auto& outline = outlineOf(p);
  auto paths = [](const std::vector<GitFileChange>& files) {
    std::vector<std::string> out;
    for (const auto& file : files) out.push_back(file.path);
    return out;
  };
  // Three selected: the action takes all three; on an unselected row only it.
  click(outline, "w:a.txt");
  click(outline, "w:b.txt", Qt::ControlModifier);
  click(outline, "w:c.txt", Qt::ControlModifier);
  EXPECT_EQ(paths(outline.chosenFiles(*outline.node("w:b.txt"))), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(paths(outline.chosenFiles(*outline.node("w:d.txt"))), (std::vector<std::string>{"d.txt"}));
  // A right click on an unselected row selects it alone first.
  std::vector<std::string> shown;
  GitOutlineView::menuPresenter() = [&](const std::vector<GitMenuEntry>& entries, QPoint, QWidget*) { shown = titles(entries); };
  click(outline, "w:d.txt", Qt::NoModifier, Qt::RightButton);
  EXPECT_EQ(outline.outline()->selection(), (std::set<std::string>{"w:d.txt"}));
  EXPECT_EQ(shown.size(), 9u);
  // A folder and a file in it: each file once. The folder click with Ctrl
  // does not fold it.
  click(outline, "w:f/x.txt");
  click(outline, "w:folder:f", Qt::ControlModifier);
  EXPECT_TRUE(outline.isExpanded("w:folder:f"));
  EXPECT_EQ(paths(outline.chosenFiles(*outline.node("w:folder:f"))), (std::vector<std::string>{"f/x.txt", "f/y.txt"}));
  // A plain click on a folder selects and folds it.
  click(outline, "w:folder:f");
  EXPECT_FALSE(outline.isExpanded("w:folder:f"));
  EXPECT_EQ(outline.outline()->selection(), (std::set<std::string>{"w:folder:f"}));
  click(outline, "w:folder:f");
  // Group clicks fold and never select.
  click(outline, "i:");
  EXPECT_FALSE(outline.isExpanded("i:"));
  EXPECT_EQ(outline.outline()->selection(), (std::set<std::string>{"w:folder:f"}));
  click(outline, "i:");
  // Ctrl+A stays on the side last used.
  click(outline, "i:s.txt");
  QTest::keyClick(outline.outline(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(outline.outline()->selection(), (std::set<std::string>{"i:s.txt"}));
  click(outline, "w:a.txt");
  QTest::keyClick(outline.outline(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(outline.outline()->selection().size(), 7u);  // folder f, its two files, a..d
  // Arrows: Down moves, Shift+Down extends, moving into the other group moves the side.
  click(outline, "i:s.txt");
  QTest::keyClick(outline.outline(), Qt::Key_Down);
  EXPECT_FALSE(outline.outline()->focusedGroup);
  EXPECT_EQ(outline.outline()->selection(), (std::set<std::string>{"w:folder:f"}));
  QTest::keyClick(outline.outline(), Qt::Key_Left);
  EXPECT_FALSE(outline.isExpanded("w:folder:f"));
  QTest::keyClick(outline.outline(), Qt::Key_Right);
  EXPECT_TRUE(outline.isExpanded("w:folder:f"));
  QTest::keyClick(outline.outline(), Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(outline.outline()->selection(), (std::set<std::string>{"w:folder:f", "w:f/x.txt"}));

  // Across a refresh with a changed list: collapsed group and selection stay.
  click(outline, "w:b.txt");
  click(outline, "i:");
  const int before = outline.rebuilds();
  const int patched = outline.patches();
  p.f.board->refresh();
  p.settle();
  EXPECT_EQ(outline.rebuilds(), before);  // nothing changed: no rebuild
  EXPECT_EQ(outline.patches(), patched);
  write(repo, "e.txt", "x\n");
  p.f.board->refresh();
  p.settle();
  EXPECT_EQ(outline.patches(), patched + 1);  // one file came: the tree is edited in place
  EXPECT_EQ(outline.rebuilds(), before);
  EXPECT_GE(outline.outline()->indexOf("w:e.txt"), 0);
  EXPECT_FALSE(outline.isExpanded("i:"));
  EXPECT_EQ(outline.outline()->selection(), (std::set<std::string>{"w:b.txt"}));
  // Across tree and flat list: kept.
  p.f.board->setTreeView(false);
  p.settle();
  EXPECT_FALSE(outline.isExpanded("i:"));
  EXPECT_EQ(outline.outline()->selection(), (std::set<std::string>{"w:b.txt"}));
  p.render("files-flat-selection");
  // Staged from the menu: it moves and is no longer selected.
  run(outline.menu(*outline.node("w:b.txt")), "Stage Changes");
  p.settle();
  EXPECT_TRUE(outline.outline()->selection().empty());
  // A repository switch resets all of it.
  click(outline, "w:a.txt");
  const std::string other = p.addRepo("other");
  write(other, "z.txt", "x\n");
  p.f.board->select(other);
  p.settle();
  EXPECT_TRUE(outline.isExpanded("i:"));
  EXPECT_TRUE(outline.outline()->selection().empty());
  EXPECT_FALSE(outline.outline()->focusedGroup);
  GitOutlineView::menuPresenter() = showGitMenu;
}

namespace {

GitFileChange change(std::string path, bool staged, std::string code = "M") {
  return GitFileChange{std::move(path), std::nullopt, std::move(code), staged};
}

// A list over a board whose status is set by hand (no repository).
struct ListFixture {
  explicit ListFixture(GitStatus status, bool tree, int height = 200) {
    setNimbarEnglish(true);
    p.f.board->setTreeView(tree);
    p.f.board->status = std::move(status);
    outline = std::make_unique<GitFilesOutline>(*p.f.board, *p.model);
    QPalette dark = outline->palette();
    dark.setColor(QPalette::Window, QColor(0, 0, 0));
    outline->setPalette(dark);
    outline->setAutoFillBackground(true);
    outline->resize(360, height);
    outline->show();
    QCoreApplication::processEvents();
  }
  QImage grab(const std::string& name) {
    QCoreApplication::processEvents();
    QImage image = outline->grab().toImage();
    image.save(QString::fromStdString((gitRenders() / (name + ".png")).string()));
    return image;
  }
  PanelFixture p;
  std::unique_ptr<GitFilesOutline> outline;
};

}  // namespace

TEST(GitFilesList, CellRulesAndGuideLines) {
  GitStatus status;
  for (int i = 0; i < 120; ++i) status.staged.push_back(change("many/f" + std::to_string(i) + ".txt", true, "A"));
  status.changes = {change("a/b/deep.txt", false), change("a/c/Data.JSON", false), change("a/c/README.md", false),
                    change("a/c/View.SWIFT", false, "U"), change("a/c/plain.c", false, "D")};
  ListFixture l(status, true, 3000);
  auto& view = *l.outline->outline();
  // The three-digit badge fits its digits and is never narrower than 22.
  auto* group = view.row("i:")->cell();
  EXPECT_GE(group->countBadge()->width(), 22);
  EXPECT_GE(group->countBadge()->width(),
            QFontMetrics(group->countBadge()->font()).horizontalAdvance(group->countBadge()->text()) + 8);
  // Icons by the lower-cased extension.
  EXPECT_EQ(view.row("w:a/c/Data.JSON")->cell()->iconSymbol(), "curlybraces");
  EXPECT_EQ(view.row("w:a/c/README.md")->cell()->iconSymbol(), "arrow.down.doc");
  EXPECT_EQ(view.row("w:a/c/View.SWIFT")->cell()->iconSymbol(), "swift");
  EXPECT_EQ(view.row("w:a/c/plain.c")->cell()->iconSymbol(), "doc.text");
  EXPECT_EQ(view.row("w:folder:a")->cell()->iconSymbol(), "folder");
  // The folder's bullet takes the first modified, deleted or unmerged file's colour.
  EXPECT_EQ(gitNodeStatusColor(*l.outline->node("w:folder:a/c")), gitCodeColor("M"));
  // The stage button of an empty group is off.
  GitStatus none;
  none.changes = {change("x", false)};
  ListFixture empty(none, true);
  EXPECT_FALSE(empty.outline->outline()->row("i:")->cell()->stageButton()->isEnabled());
  EXPECT_TRUE(empty.outline->outline()->row("w:")->cell()->stageButton()->isEnabled());

  // Guide lines of a level-2 row at x 21 and 35, by pixel.
  const QImage image = l.grab("files-guides");
  auto* deep = view.row("w:a/b/deep.txt");
  ASSERT_EQ(deep->depth, 3);
  const int y = deep->geometry().center().y();
  const QImage rowImage = deep->grab().toImage();
  for (int x : {21, 35})
    EXPECT_GT(qGray(rowImage.pixel(x - 1, 5)) + qGray(rowImage.pixel(x, 5)), 2 * qGray(rowImage.pixel(x + 4, 5)) + 12) << x;
  (void)y;
  (void)image;
}

TEST(GitFilesList, FlatNameRuleAndHoverButtons) {
  GitStatus status;
  const std::string longPath = "some/long/folder/path/for/the/test/" + std::string(60, 'n') + ".txt";
  status.changes = {change(longPath, false), change("short/x.txt", false)};
  ListFixture l(status, false);
  auto* longRow = l.outline->outline()->row("w:" + longPath)->cell();
  const QRectF name = longRow->nameFrame();
  const QRectF folder = longRow->folderFrame();
  const double available = name.width() + 5 + folder.width();
  EXPECT_NEAR(name.width(), available * 0.72, 1);
  auto* shortRow = l.outline->outline()->row("w:short/x.txt")->cell();
  EXPECT_NEAR(shortRow->folderFrame().left(), shortRow->nameFrame().right() + 5, 0.5);
  EXPECT_LT(shortRow->nameFrame().width(), 60);
  // Hover: a file row shows both buttons, a group only the stage button.
  shortRow->setHovering(true);
  EXPECT_TRUE(shortRow->stageButton()->isVisibleTo(shortRow));
  EXPECT_TRUE(shortRow->openButton()->isVisibleTo(shortRow));
  auto* groupCell = l.outline->outline()->row("w:")->cell();
  groupCell->setHovering(true);
  EXPECT_TRUE(groupCell->stageButton()->isVisibleTo(groupCell));
  EXPECT_FALSE(groupCell->openButton()->isVisibleTo(groupCell));
  l.grab("files-flat-hover");
  shortRow->setHovering(false);
  EXPECT_FALSE(shortRow->stageButton()->isVisibleTo(shortRow));
}

TEST(GitFilesList, PinnedHeadersAndLargeStatus) {
  GitStatus status;
  for (int i = 0; i < 6; ++i) status.staged.push_back(change("s" + std::to_string(i) + ".txt", true, "A"));
  for (int i = 0; i < 20; ++i) status.changes.push_back(change("w" + std::to_string(i) + ".txt", false, "U"));
  ListFixture l(status, false, 150);
  auto* scroll = l.outline->scroll();
  auto* bar = scroll->verticalScrollBar();
  auto pinnedKeys = [&] {
    std::vector<std::string> keys;
    for (auto* header : scroll->pinnedRows()) keys.push_back(header->key);
    return keys;
  };
  EXPECT_TRUE(pinnedKeys().empty());
  bar->setValue(1);
  EXPECT_EQ(pinnedKeys(), (std::vector<std::string>{"i:"}));
  EXPECT_FALSE(l.outline->outline()->row("i:")->isVisible());  // hidden under its header
  l.grab("files-pinned-staged");
  bar->setValue(7 * 22 + 10);
  EXPECT_EQ(pinnedKeys(), (std::vector<std::string>{"i:", "w:"}));
  l.grab("files-pinned-both");
  // A point under a pinned header belongs to its group; below the headers,
  // to the row there.
  auto* view = l.outline->outline();
  const QPoint underChanges = view->mapFrom(scroll->viewport(), scroll->pinnedRows()[1]->geometry().center());
  EXPECT_EQ(view->interactionRow(underChanges), view->indexOf("w:"));
  const int below = bar->value() + 100;
  EXPECT_EQ(view->interactionRow(QPoint(10, below)), below / 22);
  EXPECT_EQ(view->interactionRow(QPoint(10, -1)), -1);
  // A row scrolled into view lands below the headers.
  const int target = l.outline->outline()->indexOf("w:w10.txt");
  bar->setValue(bar->maximum());
  l.outline->outline()->scrollRowToVisible(target);
  EXPECT_EQ(bar->value(), target * 22 - 44);
  bar->setValue(0);
  EXPECT_TRUE(pinnedKeys().empty());
  // A click on a pinned header folds its group.
  bar->setValue(7 * 22 + 10);
  QTest::mouseClick(scroll->pinnedRows()[1], Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_FALSE(l.outline->isExpanded("w:"));

  // 10,000 files build one viewport of rows.
  GitStatus large;
  for (int i = 0; i < 10000; ++i) large.changes.push_back(change("d" + std::to_string(i % 100) + "/f" + std::to_string(i), false, "U"));
  ListFixture big(large, false, 300);
  EXPECT_EQ(big.outline->outline()->visible().size(), 10002u);
  EXPECT_LE(big.outline->outline()->rows().size(), 300u / 22 + 2);
  big.outline->scroll()->verticalScrollBar()->setValue(100000);
  QCoreApplication::processEvents();
  EXPECT_LE(big.outline->outline()->rows().size(), 300u / 22 + 2);
}
