#pragma once

#include "git/engine/git_file_nodes.h"
#include "git/engine/git_menu.h"
#include "git/views/git_outline_cells.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nimbar {

class GitFilesOutline;
class GitFilesScrollView;
class NimbarGitBoard;
class NimbarModel;

// The changed-files list itself: one tall widget in the scroll area with
// the visible rows (expanded groups and folders flattened); row widgets
// exist only for the rows in the viewport and are kept by node key.
// Selection and the focused side are kept by key. Keys: Up/Down move
// (Shift extends), Left/Right fold, Ctrl+A selects the focused side.
class GitOutlineView : public QWidget {
  Q_OBJECT
 public:
  struct Visible {
    const GitFileNode* node;
    int level;
  };

  GitOutlineView(GitFilesOutline& owner, QWidget* parent = nullptr);

  bool focusedGroup = false;  // the side last used: true for the staged group

  const std::vector<Visible>& visible() const { return visible_; }
  int indexOf(const std::string& key) const;
  // The row at a point of the list; pinned group headers win over the rows
  // under them. -1 for none.
  int interactionRow(QPoint point) const;
  const std::set<std::string>& selection() const { return selection_; }
  void setSelection(std::set<std::string> keys);
  bool isSelected(const std::string& key) const { return selection_.count(key) > 0; }
  void selectAll();
  // Scrolls a row into view below the pinned headers.
  void scrollRowToVisible(int index);
  const std::map<std::string, GitOutlineRow*>& rows() const { return rows_; }
  GitOutlineRow* row(const std::string& key) const;

  void setRows(std::vector<Visible> rows);  // keeps the selected keys still shown
  void layoutRows();                           // rows for the viewport
  void rowPressed(int index, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint global);
  void rowDoubleClicked(int index);
  void rowActivated(int index);  // an accessibility or keyboard press

  // Shows a row's menu; tests replace it.
  static std::function<void(const std::vector<GitMenuEntry>& entries, QPoint global, QWidget* parent)>& menuPresenter();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void takeKeyboard();
  void moveCurrent(int step, bool extend);
  void selectRange(int from, int to);
  void refreshSelection();

  GitFilesOutline& owner_;
  std::vector<Visible> visible_;
  std::unordered_map<std::string_view, int> index_;  // keys live in the owner's nodes
  std::map<std::string, GitOutlineRow*> rows_;
  std::set<std::string> selection_;
  int anchor_ = -1;
  int current_ = -1;
};

// The changed-files list of the Git tab over the board: builds the node
// tree when the tree flag or the repository changes, edits it in place
// when a few files changed, came or went (building anew only when that
// cannot be done), keeps folded groups and folders and the selection by key
// (reset when the repository changes), turns rows, buttons and menus into
// board calls and keeps the pinned group headers in step.
class GitFilesOutline : public QWidget {
  Q_OBJECT
 public:
  GitFilesOutline(NimbarGitBoard& git, NimbarModel& model, QWidget* parent = nullptr);

  void update();
  void updatePinned();
  std::vector<GitMenuEntry> menu(const GitFileNode& node);
  std::vector<GitFileChange> chosenFiles(const GitFileNode& node) const;
  void perform(const GitFileNode& node);
  void open(const GitFileNode& node);
  void toggleExpanded(const std::string& key);
  bool isExpanded(const std::string& key) const { return collapsed_.count(key) == 0; }
  void configure(GitOutlineCell& cell, const GitFileNode& node);
  void configureRow(GitOutlineRow& row, const GitOutlineView::Visible& visible);

  GitOutlineView* outline() const { return view_; }
  GitFilesScrollView* scroll() const { return scroll_; }
  const std::vector<GitFileNode>& roots() const { return roots_; }
  const GitFileNode* node(const std::string& key) const;
  int rebuilds() const { return rebuilds_; }
  int patches() const { return patches_; }  // updates that edited the tree in place
  QColor foreground() const;
  QColor background() const;

 private:
  struct Summary {
    int count = 0;
    std::optional<QColor> color;
  };
  const Summary& summary(const GitFileNode& node);
  bool patch(const GitStatus& status);  // false when the tree must be built anew
  void rebuild(const GitStatus& status);
  void flatten();
  bool checkTarget(const std::string& repo);
  void askDiscard(const std::vector<GitFileChange>& files);

  NimbarGitBoard& git_;
  NimbarModel& model_;
  GitFilesScrollView* scroll_;
  GitOutlineView* view_;
  std::vector<GitFileNode> roots_;
  std::set<std::string> collapsed_;
  std::optional<GitStatus> previous_;  // the file lists the nodes show
  std::optional<bool> previousTree_;
  std::optional<std::string> previousRepo_;
  std::unordered_map<std::string, Summary> summaries_;
  bool updatingPinned_ = false;
  int rebuilds_ = 0;
  int patches_ = 0;
};

}  // namespace nimbar
