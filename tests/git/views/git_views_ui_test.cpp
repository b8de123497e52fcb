// The Git views offscreen: the preview window with its coloured diff and
// CJK text, its close event, the history rows' clicks, menus and wheel, the
// history toggle. PNGs for a person land in <build>/renders/git.
#include "git/engine/git_board.h"
#include "git/engine/git_graph.h"
#include "git/views/git_history_views.h"
#include "git/views/git_menus.h"
#include "git/views/git_preview_window.h"

#include "core/defaults_store.h"
#include "core/language.h"
#include "panel/entry_menu.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace nimbar;

namespace {

// The folder is made on each call, since QPixmap::save does not create one; calling this again
// when the folder exists does no harm.
std::filesystem::path renders() {
  const auto folder = test::binaryDir().parent_path() / "renders" / "git";
  std::filesystem::create_directories(folder);
  return folder;
}

// Blocks count from 0, one per line of text. The colour comes from the character format of the
// block's first fragment, so the block must hold text. Colours kept just in the layout, as
// QSyntaxHighlighter sets them, would not show up here.
QColor colourAt(QTextEdit* view, int block) {
  const QTextBlock text = view->document()->findBlockByNumber(block);
  return text.begin().fragment().charFormat().foreground().color();
}

// Five history rows in a scroll area, with counters for what their callbacks do. The callbacks
// capture `this`, so the object has to stay where it was built.
struct Rows {
  explicit Rows(NimbarGitBoard& board) : scroll(new QScrollArea) {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Newest first, each commit with its parents: m1 merges f1 into a1's line, t2 is a second tip
    // on a1, and r1 is the root. Subjects and layout rows are matched to this list by index, so a
    // commit added here needs its subject at the same place.
    const std::vector<GitGraphInput> history = {{"m1", {"a1", "f1"}}, {"f1", {"a1"}}, {"t2", {"a1"}}, {"a1", {"r1"}},
                                                {"r1", {}}};
    const auto layoutRows = gitGraphLayout(history);
    const char* subjects[] = {"Merge branch 'feature'", "Add the feature 功能", "Tip of a side branch", "Second commit",
                              "First commit"};
    for (size_t i = 0; i < history.size(); ++i) {
      auto* row = new GitHistoryRow(
          board, history[i].hash, {subjects[i], history[i].hash + "000aa · 2 h ago", layoutRows[i], 3},
          [this, i] {
            ++menus;
            return std::vector<GitMenuEntry>{GitMenuEntry::item("Open Changes", [] {})};
          },
          [this] { ++opens; });
      // Five rows of 20 px fill the top 100 px of a view that is 120 px high, so the saved picture
      // shows them all.
      row->setFixedHeight(20);
      layout->addWidget(row);
      rows.push_back(row);
    }
    // The empty widgets take up the spare height; without them the layout would spread the fixed
    // rows apart.
    for (int i = 0; i < 40; ++i) layout->addWidget(new QWidget);
    // Far taller than the 120 px view, which gives the scroll bar the range that the wheel check
    // needs.
    content->setMinimumHeight(1200);
    QPalette dark = content->palette();  // the panel's dark surface
    dark.setColor(QPalette::Window, QColor(0x1C, 0x1C, 0x1E));
    content->setPalette(dark);
    content->setAutoFillBackground(true);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->resize(360, 120);
    scroll->show();
  }
  // The scroll area owns the content widget and the content owns the rows, so the pointers in
  // `rows` end here too.
  ~Rows() { delete scroll; }
  QScrollArea* scroll;
  std::vector<GitHistoryRow*> rows;
  int opens = 0;
  int menus = 0;
};

// Members are destroyed in reverse order: the board goes before the store it points to, and the
// store before its temporary home. English is set because the tests compare visible texts.
class GitViews : public ::testing::Test {
 protected:
  void SetUp() override { setNimbarEnglish(true); }
  test::TempHome home;
  DefaultsStore store{home / "defaults.json"};
  std::unique_ptr<NimbarGitBoard> board = std::make_unique<NimbarGitBoard>(GitBoardOptions{&store, {}, home.path(), {}});
};

}  // namespace

TEST_F(GitViews, PreviewColoursDiffLinesAndKeepsCJKRanges) {
  const std::string diff =
      "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n-旧的一行 old line\n+新的一行 new line\n 上下文 context\n+尾巴\n";
  // The last argument turns the colouring on. With false, further down, a line that starts with
  // "+" keeps the plain colour.
  GitPreviewWindow* window = GitPreviewWindow::show("x · Working Changes", diff, true);
  QTextEdit* view = window->textView();
  EXPECT_EQ(view->accessibleName(), "x · Working Changes");
  EXPECT_TRUE(view->isReadOnly());
  EXPECT_EQ(colourAt(view, 1), QColor(0xFF, 0x3B, 0x30));  // "---" header: red
  EXPECT_EQ(colourAt(view, 2), QColor(0x34, 0xC7, 0x59));  // "+++" header: green
  EXPECT_EQ(colourAt(view, 3), QColor(0x0A, 0x84, 0xFF));
  EXPECT_EQ(colourAt(view, 4), QColor(0xFF, 0x3B, 0x30));
  EXPECT_EQ(colourAt(view, 5), QColor(0x34, 0xC7, 0x59));
  // A context line must not carry on the green of the added line above it.
  EXPECT_NE(colourAt(view, 6), QColor(0x34, 0xC7, 0x59));
  // A CJK character is three bytes in UTF-8 but one unit in a QString. Ranges counted in bytes
  // would be off by 8 + 8 + 6 = 22 by this line and colour the wrong text.
  EXPECT_EQ(colourAt(view, 7), QColor(0x34, 0xC7, 0x59));  // after a CJK line the ranges still fit
  EXPECT_TRUE(window->grab().save(QString::fromStdString((renders() / "preview-diff.png").string())));

  GitPreviewWindow* plain = GitPreviewWindow::show("x · HEAD", "+not coloured\n-nor this\n", false);
  EXPECT_NE(colourAt(plain->textView(), 0), QColor(0x34, 0xC7, 0x59));
  GitPreviewWindow* empty = GitPreviewWindow::show("empty", "", true);
  // An empty diff opens a window as well, and the first two are still open.
  EXPECT_EQ(GitPreviewWindow::openWindows().size(), 3u);
  empty->close();
  plain->close();
  window->close();
}

// Two windows with equal title and text stay separate: showing the same content again opens
// another window, and each close reports one event.
TEST_F(GitViews, ClosingReportsOncePerWindow) {
  std::vector<std::string> events;
  // The hook is global and refers to the local `events`, so it is cleared at the end of the test.
  gitOnboardingEvent() = [&](const std::string& event) { events.push_back(event); };
  GitPreviewWindow* first = GitPreviewWindow::show("same", "a", false);
  GitPreviewWindow* second = GitPreviewWindow::show("same", "a", false);
  EXPECT_EQ(GitPreviewWindow::openWindows().size(), 2u);
  first->close();
  EXPECT_EQ(events, std::vector<std::string>{"git-preview-close"});
  EXPECT_EQ(GitPreviewWindow::openWindows(), std::vector<GitPreviewWindow*>{second});
  second->close();
  EXPECT_EQ(events.size(), 2u);
  EXPECT_TRUE(GitPreviewWindow::openWindows().empty());
  gitOnboardingEvent() = nullptr;
}

TEST_F(GitViews, RowsSelectOpenOnceAndAskForTheirMenu) {
  Rows list(*board);
  std::vector<std::pair<size_t, QPoint>> shown;
  // The presenter is shared by the rows, and the replacement refers to the local `shown`, so the
  // old one is put back at the end. Replacing it also keeps a real popup from opening during the
  // test.
  auto saved = GitHistoryRow::menuPresenter();
  GitHistoryRow::menuPresenter() = [&](const std::vector<GitMenuEntry>& entries, QPoint global, QWidget*) {
    shown.push_back({entries.size(), global});
  };
  GitHistoryRow* row = list.rows[1];
  EXPECT_EQ(row->accessibleName(), "Add the feature 功能");
  EXPECT_EQ(row->objectName(), "git-history-f1");
  QTest::mouseClick(row, Qt::LeftButton);
  EXPECT_EQ(board->selectedHistory, "f1");
  EXPECT_EQ(list.opens, 0);

  QTest::mouseDClick(list.rows[2], Qt::LeftButton);
  EXPECT_EQ(board->selectedHistory, "t2");
  EXPECT_EQ(list.opens, 1);

  // One open was counted before this. The first press just selects, the double click makes it two,
  // and the third press must not make it three.
  QTest::mousePress(list.rows[3], Qt::LeftButton);
  QTest::mouseRelease(list.rows[3], Qt::LeftButton);
  QTest::mouseDClick(list.rows[3], Qt::LeftButton);
  QTest::mousePress(list.rows[3], Qt::LeftButton);  // the third press of a triple click
  QTest::mouseRelease(list.rows[3], Qt::LeftButton);
  EXPECT_EQ(list.opens, 2);

  // A right click selects the row too, and its entries are built once for one menu.
  QTest::mouseClick(list.rows[0], Qt::RightButton);
  EXPECT_EQ(board->selectedHistory, "m1");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(list.menus, 1);

  // No mouse event takes part, so selection that lived in the mouse handlers alone would fail
  // here.
  list.rows[4]->click();  // what an accessibility press does
  EXPECT_EQ(board->selectedHistory, "r1");
  EXPECT_TRUE(list.rows[4]->isSelected());
  EXPECT_TRUE(list.scroll->grab().save(QString::fromStdString((renders() / "history-rows.png").string())));

  QScrollBar* bar = list.scroll->verticalScrollBar();
  // Without a range the bar could not leave 0, whatever the row did with the wheel.
  ASSERT_GT(bar->maximum(), 0);
  const QPointF centre = row->rect().center();
  // An angle delta of -120 is one notch downwards. It goes to the row and not to the scroll area,
  // so the bar moves only if the row lets the event pass on to its parents.
  QWheelEvent wheel(centre, row->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(row, &wheel);
  EXPECT_GT(bar->value(), 0);
  GitHistoryRow::menuPresenter() = saved;
}

TEST_F(GitViews, ToggleFlipsOnPressAndNamesItself) {
  board->commits.resize(12);
  QWidget frame;
  // The frame owns the toggle and deletes it.
  auto& toggle = *new GitHistoryToggle(*board, Qt::black, &frame);
  toggle.resize(toggle.sizeHint());
  EXPECT_EQ(toggle.accessibleName(), "GRAPH");
  EXPECT_EQ(toggle.accessibleDescription(), "Collapsed");
  EXPECT_EQ(toggle.objectName(), "git-history-toggle");
  QTest::mousePress(&toggle, Qt::LeftButton);
  EXPECT_TRUE(board->showsHistory);  // on the press, before any release
  EXPECT_EQ(toggle.accessibleDescription(), "Expanded");
  EXPECT_TRUE(toggle.isOpen());
  // The release must not flip the state back.
  QTest::mouseRelease(&toggle, Qt::LeftButton);
  EXPECT_TRUE(board->showsHistory);
  // The checks are done by now; style, size and position serve the picture.
  frame.setStyleSheet("background: white");
  frame.resize(160, 28);
  toggle.move(8, 4);
  frame.show();
  EXPECT_TRUE(frame.grab().save(QString::fromStdString((renders() / "history-toggle.png").string())));
}

TEST_F(GitViews, MenusFromDescriptions) {
  bool copied = false;
  std::vector<GitMenuEntry> entries = {
      GitMenuEntry{"main", {}, true, false, {GitMenuEntry::item("Checkout", [] {}, false)}},
      GitMenuEntry::line(),
      GitMenuEntry::item("Open Changes", [] {}),
      GitMenuEntry::item("Copy Commit SHA", [&] { copied = true; }),
  };
  // The menu has no parent, so the test deletes it itself.
  QMenu* menu = nimbarMenuFromEntries(entries, nullptr);
  const auto actions = menu->actions();
  // A separator counts as an action: four entries give four actions, with the line at index 1.
  ASSERT_EQ(actions.size(), 4);
  ASSERT_TRUE(actions[0]->menu());
  EXPECT_EQ(actions[0]->menu()->title(), "main");
  EXPECT_FALSE(actions[0]->menu()->actions()[0]->isEnabled());
  EXPECT_TRUE(actions[1]->isSeparator());
  // trigger() runs the entry's callback before it returns, so `copied` can be read right away.
  actions[3]->trigger();
  EXPECT_TRUE(copied);
  delete menu;
}
