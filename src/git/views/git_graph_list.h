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
  QRectF subjectFrame() const { return subject_; }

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
// dropped when they leave it.
class GitLazyRows : public QWidget {
  Q_OBJECT
 public:
  explicit GitLazyRows(QWidget* parent = nullptr);
  void reset(int count, std::function<QWidget*(int index, QWidget* parent)> make);
  void fill();  // makes the rows now in view
  GitOverlayScrollView* scroll() const { return scroll_; }
  const std::map<int, QWidget*>& made() const { return made_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  GitOverlayScrollView* scroll_;
  QWidget* content_;
  std::function<QWidget*(int, QWidget*)> make_;
  int count_ = 0;
  std::map<int, QWidget*> made_;
};

// The history list: one row a commit that has a graph row, or a grey line
// when there are none ("No commits yet" on an unborn branch).
class GitGraphList : public QWidget {
  Q_OBJECT
 public:
  GitGraphList(NimbarGitBoard& git, NimbarModel& model, QWidget* parent = nullptr);
  void refresh();
  GitLazyRows* rows() const { return rows_; }
  QLabel* emptyLine() const { return empty_; }
  const std::vector<const GitCommit*>& shown() const { return shown_; }

 private:
  NimbarGitBoard& git_;
  NimbarModel& model_;
  GitLazyRows* rows_;
  QLabel* empty_;
  std::vector<GitCommit> commits_;
  std::map<std::string, GitGraphRow> graph_;
  int lanes_ = -1;
  std::vector<const GitCommit*> shown_;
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
  std::vector<GitStash> stashes_;
};

}  // namespace nimbar
