#pragma once

#include "git/engine/git_graph.h"
#include "git/engine/git_records.h"
#include "git/views/git_history_views.h"

#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QLabel;

namespace nimbar {

class GitOverlayScrollView;
class NimbarGitBoard;
class NimbarModel;

// The graph column's width for a number of lanes: 10 a lane and 2 either side.
inline double gitGraphWidth(int lanes) { return lanes * gitLaneWidth + 4; }

// Draws one commit's piece of the graph in `area`: curves from the row's
// top to its middle in the colour of the lane they leave, from the middle
// to the bottom in the colour of the lane they reach, then the dot (a ring
// with a hole for HEAD).
void gitPaintGraphRow(QPainter& painter, const QRectF& area, const GitGraphRow& row, bool head, const QColor& hole);

// The graph piece of one commit row.
class GitGraphCell : public QWidget {
  Q_OBJECT
 public:
  GitGraphCell(GitGraphRow row, bool head, QColor hole, QWidget* parent = nullptr);
  const GitGraphRow& row() const { return row_; }
  QColor hole() const { return hole_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  GitGraphRow row_;
  bool head_;
  QColor hole_;
};

// A ref's capsule: head green, branch blue, remote purple, tag orange
// (with a tag symbol); names over 16 characters cut in the middle.
class GitRefLabel : public QWidget {
  Q_OBJECT
 public:
  GitRefLabel(GitRef ref, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QString shownName() const { return name_; }
  QColor color() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  GitRef ref_;
  QString name_;
};

// One commit: graph, up to two refs, subject (semibold for HEAD), author
// (cut to 5 + "…" + 6 over 12 characters), short hash, date.
class GitCommitRow : public GitHistoryRow {
  Q_OBJECT
 public:
  GitCommitRow(NimbarGitBoard& git, const GitCommit& commit, const GitGraphRow& graph, int lanes, QColor foreground,
               QColor hole, double now, QWidget* parent = nullptr);
  std::vector<GitRefLabel*> refLabels() const { return refs_; }
  GitGraphCell* graphCell() const { return graph_; }
  QString authorText() const { return author_; }
  QString dateText() const { return date_; }
  // Whether the row shows this commit as these values would draw it.
  bool shows(const GitCommit& commit, const GitGraphRow& graph, int lanes, QColor foreground, QColor hole) const;

 protected:
  void paintContent(QPainter& painter) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  GitCommit commit_;
  QColor foreground_;
  GitGraphCell* graph_;
  std::vector<GitRefLabel*> refs_;
  QString author_;
  QString date_;
  QRectF subject_, authorFrame_, hashFrame_, dateFrame_;
};

// One stash: tray symbol, message, branch (at most 90 wide), date.
class GitStashRow : public GitHistoryRow {
  Q_OBJECT
 public:
  GitStashRow(NimbarGitBoard& git, const GitStash& stash, QColor foreground, double now, QWidget* parent = nullptr);
  QRectF branchFrame() const { return branch_; }
  QString dateText() const { return date_; }
  bool shows(const GitStash& stash, QColor foreground) const { return stash == stash_ && foreground == foreground_; }

 protected:
  void paintContent(QPainter& painter) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  GitStash stash_;
  QColor foreground_;
  QString date_;
  QRectF message_, branch_, dateFrame_;
};

// A scroll area over rows of 20 points, made as they scroll into view and
// dropped when they leave it. The source need not know its length up front
// (it reads what it lists only as far as it is asked): `count` is its
// estimate, which may shrink as rows are asked for, and `make` answers
// null past the real end. `current` tells whether a made row still shows
// what its index holds.
class GitLazyRows : public QWidget {
  Q_OBJECT
 public:
  struct Source {
    std::function<int()> count;
    std::function<QWidget*(int index, QWidget* parent)> make;
    std::function<bool(int index, QWidget* row)> current;
  };

  explicit GitLazyRows(QWidget* parent = nullptr);
  // Takes a new source; made rows it still shows stay.
  void setSource(Source source);
  void fill();  // makes the rows now in view
  GitOverlayScrollView* scroll() const { return scroll_; }
  const std::map<int, QWidget*>& made() const { return made_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void drop(std::map<int, QWidget*>::iterator& it);

  GitOverlayScrollView* scroll_;
  QWidget* content_;
  Source source_;
  std::map<int, QWidget*> made_;
  bool filling_ = false;
};

// The history list: one row a commit that has a graph row, or a grey line
// when there are none ("No commits yet" on an unborn branch). It reads the
// board's history in place, only as far as the rows in view need, so its
// cost follows the viewport, not the length of the history.
class GitGraphList : public QWidget {
  Q_OBJECT
 public:
  GitGraphList(NimbarGitBoard& git, NimbarModel& model, QWidget* parent = nullptr);
  void refresh();
  GitLazyRows* rows() const { return rows_; }
  QLabel* emptyLine() const { return empty_; }
  // The number of rows; reads the whole history.
  int rowCount();

 private:
  // The commit of a row (the row'th commit with a graph row), or null past the end.
  const GitCommit* commitAt(int row);
  int estimatedRows() const;  // rows found so far and the commits not read yet

  NimbarGitBoard& git_;
  NimbarModel& model_;
  GitLazyRows* rows_;
  QLabel* empty_;
  std::vector<size_t> found_;  // commit index of each row found so far
  size_t read_ = 0;            // commits read
};

// The stash list: "STASHES" and the count, then up to five rows of 20
// points without scrolling, more scroll.
class GitStashList : public QWidget {
  Q_OBJECT
 public:
  GitStashList(NimbarGitBoard& git, NimbarModel& model, QWidget* parent = nullptr);
  void refresh();
  GitLazyRows* rows() const { return rows_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarGitBoard& git_;
  NimbarModel& model_;
  GitLazyRows* rows_;
};

}  // namespace nimbar
