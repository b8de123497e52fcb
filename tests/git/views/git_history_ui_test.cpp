// The history graph list and the stash list: rows by the board's history,
// the row rules (refs, author, dates, graph width), the graph's pixels, the
// empty texts, the stash list's heights, and a real repository with merges,
// tags and a remote branch.
#include "git_panel_fixture.h"

#include "git/engine/git_board.h"
#include "git/views/git_graph_list.h"
#include "git/views/git_history_views.h"
#include "git/views/git_scroll_views.h"

#include "core/gui/colors.h"
#include "core/language.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QScrollBar>

using namespace nimbar;
using namespace nimbar::test;

namespace {

// Whole seconds as a double, the unit in which the commits and stashes below carry their dates.
double now() { return static_cast<double>(QDateTime::currentSecsSinceEpoch()); }

GitCommit commit(std::string hash, std::vector<std::string> parents, std::string subject, double date,
                 std::vector<GitRef> refs = {}, std::string author = "Ann", bool head = false) {
  // The aggregate is filled by position, so this order must follow the fields of GitCommit; the
  // parameters are ordered differently so that refs, author and head can be left out.
  return GitCommit{std::move(hash), std::move(parents), std::move(refs), head, std::move(author), date, std::move(subject)};
}

// Hands the board a history laid out as the refresh does.
void publish(NimbarGitBoard& board, std::vector<GitCommit> commits) {
  std::vector<GitGraphInput> inputs;
  for (const auto& c : commits) inputs.push_back({c.hash, c.parents});
  // The layout gives one row per input in the same order, so rows[i] belongs to commits[i].
  const auto rows = gitGraphLayout(inputs);
  board.graph.clear();
  // Starting at 1 keeps the board one lane wide for an empty history; the loop then raises it to
  // the widest row.
  board.lanes = 1;
  for (size_t i = 0; i < commits.size(); ++i) {
    board.graph[commits[i].hash] = rows[i];
    board.lanes = std::max(board.lanes, rows[i].lanes);
  }
  // Moved last, because the loop above still reads the hashes from commits.
  board.commits = std::move(commits);
  // Sent once graph, lanes and commits agree. The tests read the list straight after this, with no
  // event pass between.
  emit board.changed();
}

template <typename List>
struct Shown {
  // The list is made without a parent and keeps to the fixture's board and model, so a Shown must
  // be declared after its PanelFixture: it is then destroyed first and deletes the list while both
  // still exist.
  explicit Shown(PanelFixture& p, int height = 180) : list(new List(*p.f.board, *p.model)) {
    // A filled black window gives the grabbed images a known background.
    QPalette dark = list->palette();
    dark.setColor(QPalette::Window, QColor(0, 0, 0));
    list->setPalette(dark);
    list->setAutoFillBackground(true);
    list->resize(420, height);
    list->show();
    QCoreApplication::processEvents();
  }
  ~Shown() { delete list; }
  QImage grab(const std::string& name) {
    QCoreApplication::processEvents();
    QImage image = list->grab().toImage();
    image.save(QString::fromStdString((gitRenders() / (name + ".png")).string()));
    return image;
  }
  List* list;
};

// Gives nullptr both for an index whose row is not made at present and for a row of another type,
// so callers check the result before the first use.
template <typename Row>
Row* rowAt(GitLazyRows* rows, int index) {
  const auto found = rows->made().find(index);
  return found == rows->made().end() ? nullptr : qobject_cast<Row*>(found->second);
}

}  // namespace

TEST(GitHistoryList, RowRulesAndEmptyTexts) {
  // Texts are compared literally below, so the language is set before any view is built.
  setNimbarEnglish(true);
  PanelFixture p;
  Shown<GitGraphList> shown(p);
  EXPECT_TRUE(shown.list->emptyLine()->isVisible());
  EXPECT_EQ(shown.list->emptyLine()->text(), "No commits");
  // A status marked unborn turns the same empty line from "No commits" into "No commits yet".
  p.f.board->status = GitStatus{};
  p.f.board->status->unborn = true;
  emit p.f.board->changed();
  EXPECT_EQ(shown.list->emptyLine()->text(), "No commits yet");

  // Taken once, so that the commit dates and the date text expected for the 30-day row come from
  // the same moment.
  const double t = now();
  const std::vector<GitRef> three = {{"main", GitRefKind::head}, {"v1.0", GitRefKind::tag}, {"origin/main", GitRefKind::remote}};
  // The values sit on both sides of the limits: authors of 12 and 13 characters, ref names of 16
  // and 17, ages of 29 and 30 days, and a date 300 seconds ahead of now.
  publish(*p.f.board, {commit("c4", {"c3"}, "Future", t + 300, three, "Twelve Chars", true),
                       commit("c3", {"c2"}, "Old 29", t - 29 * 86400 - 60, {{"exactly-sixteen!", GitRefKind::branch}},
                              "Thirteen Char"),
                       commit("c2", {"c1"}, "Old 30", t - 30 * 86400, {{"seventeen-chars-x", GitRefKind::branch}}),
                       commit("c1", {}, "Root", t - 40 * 86400)});
  EXPECT_FALSE(shown.list->emptyLine()->isVisible());
  ASSERT_EQ(shown.list->rowCount(), 4);
  auto* future = rowAt<GitCommitRow>(shown.list->rows(), 0);
  ASSERT_NE(future, nullptr);
  EXPECT_EQ(future->accessibleName(), "Future");
  // Three refs yield two labels; the accessible description still has to name the three of them.
  EXPECT_EQ(future->refLabels().size(), 2u);
  EXPECT_NE(future->accessibleDescription().indexOf("main, v1.0, origin/main"), -1);
  EXPECT_EQ(future->dateText(), "just now");
  EXPECT_EQ(future->authorText(), "Twelve Chars");
  EXPECT_EQ(future->graphCell()->width(), 14);
  auto* old29 = rowAt<GitCommitRow>(shown.list->rows(), 1);
  EXPECT_EQ(old29->dateText(), "29d ago");
  // 13 characters are cut in the middle to 12: five from the start, the ellipsis and six from the
  // end.
  EXPECT_EQ(old29->authorText(), "Thirt…n Char");
  EXPECT_EQ(old29->refLabels()[0]->shownName(), "exactly-sixteen!");
  auto* old30 = rowAt<GitCommitRow>(shown.list->rows(), 2);
  // From 30 days on the row shows a calendar date instead of an age; the expected text is made in
  // local time.
  EXPECT_EQ(old30->dateText().toStdString(),
            QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t - 30 * 86400)).toString("yyyy-MM-dd").toStdString());
  // The 17 characters become 16: seven, the ellipsis and eight.
  EXPECT_EQ(old30->refLabels()[0]->shownName(), "sevente…-chars-x");

  // The HEAD ring: lane colour around a hole in the background colour; the
  // dot's centre 7 from the graph's left edge.
  const QImage image = future->grab().toImage();
  EXPECT_TRUE(near(pixelAt(image, 7, 10), nimbarBackground(p.model->pref->light), 40));
  // Four pixels above the centre lies on the ring itself; the tolerance leaves room for smoothed
  // edges.
  EXPECT_TRUE(near(pixelAt(image, 7, 6), gitLaneColor(0), 60));
  // A straight lane keeps its colour across the row border.
  const QImage below = old29->grab().toImage();
  // Rows are 20 high, so y 19 is the last line of the upper row and y 0 of the next one continues
  // it.
  EXPECT_TRUE(near(pixelAt(image, 7, 19), pixelAt(below, 7, 0), 30));
  EXPECT_TRUE(near(pixelAt(below, 7, 0), gitLaneColor(0), 90));

  // A commit without a graph row is left out; six lanes are 64 wide.
  p.f.board->graph.erase("c2");
  // Widths follow 4 + 10 per lane: 14 for one lane, 64 for six.
  p.f.board->lanes = 6;
  p.f.board->graph["c1"].lanes = 6;
  emit p.f.board->changed();
  EXPECT_EQ(shown.list->rowCount(), 3);
  // With c2 gone from the graph, Root moves up from index 3 to 2.
  EXPECT_EQ(rowAt<GitCommitRow>(shown.list->rows(), 2)->accessibleName(), "Root");
  // The first row's own graph entry was not changed, yet its cell widens: the width comes from the
  // board's lane count, which keeps the columns of the rows aligned.
  EXPECT_EQ(rowAt<GitCommitRow>(shown.list->rows(), 0)->graphCell()->width(), 64);
}

TEST(GitHistoryList, StashListHeightsAndSharedSelection) {
  setNimbarEnglish(true);
  PanelFixture p;
  Shown<GitStashList> shown(p, 140);
  // The first stash gets a very long branch name and the others an empty one, which covers both
  // the width limit and the missing frame.
  auto stashes = [&](int count) {
    std::vector<GitStash> list;
    for (int i = 0; i < count; ++i)
      list.push_back(GitStash{"stash@{" + std::to_string(i) + "}", i == 0 ? "a-very-long-branch-name-that-goes-on-and-on" : "",
                              "message " + std::to_string(i), now() - 60, "h" + std::to_string(i)});
    p.f.board->stashes = list;
    emit p.f.board->changed();
    QCoreApplication::processEvents();
  };
  // A row is 20 high and the list stops growing at five rows, so 8 stashes give 100 and not 160.
  for (const auto& [count, height] : std::vector<std::pair<int, int>>{{1, 20}, {5, 100}, {8, 100}}) {
    stashes(count);
    EXPECT_EQ(shown.list->rows()->height(), height) << count;
  }
  auto* first = rowAt<GitStashRow>(shown.list->rows(), 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->accessibleName(), "message 0");
  EXPECT_LE(first->branchFrame().width(), 90);
  EXPECT_GT(first->branchFrame().width(), 0);
  // An empty branch name leaves no frame to draw.
  EXPECT_TRUE(rowAt<GitStashRow>(shown.list->rows(), 1)->branchFrame().isNull());
  shown.grab("stashes");
  // One selection for both lists.
  p.f.board->selectHistory("c1");
  first->click();
  // The click replaces the key "c1" chosen just before, since the board holds a single history
  // selection.
  EXPECT_EQ(p.f.board->selectedHistory, first->key());
  EXPECT_TRUE(first->isSelected());
}

TEST(GitHistoryList, RealRepositoryWithMergesTagsAndRemote) {
  setNimbarEnglish(true);
  PanelFixture p;
  const std::string repo = p.addRepo("history");
  auto& box = p.f.box;
  for (int i = 0; i < 40; ++i) box.commitFile(repo, "main.txt", std::to_string(i), "Main " + std::to_string(i));
  box.git(repo, {"tag", "v1.0"});
  box.git(repo, {"tag", "release-1.0-final"});
  for (const char* branch : {"feature", "fix"}) {
    box.git(repo, {"checkout", "-q", "-b", branch});
    for (int i = 0; i < 4; ++i) box.commitFile(repo, std::string(branch) + ".txt", std::to_string(i), std::string(branch) + " " + std::to_string(i));
    box.git(repo, {"checkout", "-q", "main"});
    // A commit on main after the branch split off makes the two sides diverge, so the graph needs
    // a second lane.
    box.commitFile(repo, "main.txt", branch, std::string("Before ") + branch);
    box.git(repo, {"merge", "-q", "--no-ff", "-m", std::string("Merge ") + branch, branch});
  }
  const std::string bare = (std::filesystem::path(repo).parent_path() / "bare.git").string();
  // The bare clone is taken before the six tip commits, so the remote branches fetched from it lie
  // below the top of the history.
  box.git(repo, {"clone", "-q", "--bare", repo, bare});
  box.git(repo, {"remote", "add", "origin", bare});
  box.git(repo, {"fetch", "-q", "origin"});
  for (int i = 0; i < 6; ++i) box.commitFile(repo, "main.txt", "t" + std::to_string(i), "Tip " + std::to_string(i));
  p.show(480);
  p.panel->section()->historyToggle()->click();  // "GRAPH  50" opens the list
  p.settle();
  // The repository holds 59 commits: the first one, 40 on main, six per branch (four, one before
  // the merge and the merge) and six tips. The board loads 50 of them.
  ASSERT_EQ(p.f.board->commits.size(), 50u);
  auto* section = p.panel->section();
  auto* list = qobject_cast<GitGraphList*>(section->graphPlace());
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isVisible());
  EXPECT_EQ(section->historyToggle()->accessibleDescription(), "Expanded");
  auto* top = rowAt<GitCommitRow>(list->rows(), 0);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->accessibleName().toStdString(), p.f.board->commits.front().subject);
  EXPECT_GT(p.f.board->lanes, 1);
  // Rows are made as they scroll in and dropped as they leave; the
  // remote branch's label shows further down.
  EXPECT_LT(list->rows()->made().size(), 12u);
  // With rows 20 high, 280 pixels put row 14 at the top edge, and the rows above it must be gone.
  list->rows()->scroll()->verticalScrollBar()->setValue(20 * 14);
  EXPECT_LT(list->rows()->made().size(), 12u);
  EXPECT_EQ(list->rows()->made().begin()->first, 14);
  // With children listed before parents, the first merge is at index 12 and its branch's commits
  // follow within 13 to 17, so the label of origin/feature is among the made rows.
  bool remote = false;
  for (const auto& [index, row] : list->rows()->made())
    if (auto* commitRow = qobject_cast<GitCommitRow*>(row))
      for (auto* label : commitRow->refLabels()) remote = remote || label->shownName().startsWith("origin/");
  EXPECT_TRUE(remote);
  p.render("history");
}
