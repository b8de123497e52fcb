#pragma once

#include "git/engine/git_file_nodes.h"

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace nimbar {

class GitOutlineView;
class GitSymbolButton;

// Row metrics of the changed-files list, in points.
inline constexpr double gitOutlineRowHeight = 22;
inline constexpr double gitOutlineIndent = 14;
// Where a row's cell starts: after the disclosure chevron of its level.
inline double gitOutlineCellX(int level) { return gitOutlineIndent * level + 20; }

// The status letter's colour for a node: its own code for a file; for a
// group or folder the first unmerged, deleted or modified file below it,
// else its first file; none without files.
std::optional<QColor> gitNodeStatusColor(const GitFileNode& node);

// The file count of a group: a pill with the number, named by the group.
class GitCountBadge : public QLabel {
  Q_OBJECT
 public:
  explicit GitCountBadge(QWidget* parent = nullptr);
  QColor color;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// What one changed-files row shows: icon, name, the folder in the flat
// list, the status letter or the group's count, and on hover (or while
// selected) the stage and open buttons. Also the content of a pinned
// group header.
class GitOutlineCell : public QWidget {
  Q_OBJECT
 public:
  explicit GitOutlineCell(QWidget* parent = nullptr);

  // `count` and `statusColor` are the node's summary (the list keeps them
  // per rebuild); `disabled` while the board works or asks.
  void configure(const GitFileNode& node, bool tree, const QColor& fg, bool disabled, int count,
                 std::optional<QColor> statusColor);
  void updateButtons();
  void setSelected(bool selected);
  void setHovering(bool hovering);
  bool buttonsShown() const;

  std::function<void()> action;  // the stage button
  std::function<void()> open;    // the open button
  // The gutter to leave at the trailing edge instead of the list's overlay
  // bar (pinned headers live outside the list).
  std::optional<double> scrollStyleOverride;

  const std::string& key() const { return key_; }
  GitSymbolButton* stageButton() const { return stage_; }
  GitSymbolButton* openButton() const { return openButton_; }
  GitCountBadge* countBadge() const { return count_; }
  QRectF nameFrame() const { return name_; }
  QString statusText() const { return statusText_; }
  QRectF folderFrame() const { return folder_; }
  const std::string& iconSymbol() const { return icon_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void relayout();

  GitSymbolButton* stage_;
  GitSymbolButton* openButton_;
  GitCountBadge* count_;
  std::string key_;
  QString title_;
  QString folderText_;
  QString statusText_;
  QColor statusColor_;
  QColor fg_ = Qt::white;
  std::string icon_;
  QColor iconTint_;
  bool group_ = false;
  bool file_ = false;
  bool hovering_ = false;
  bool selected_ = false;
  QRectF name_, folder_, status_;
};

// One row of the changed-files list: a button named by its title, drawing
// the group fill or the tree's guide lines, the selection and the
// disclosure chevron, with the row's cell. Presses go to the list.
class GitOutlineRow : public QAbstractButton {
  Q_OBJECT
 public:
  GitOutlineRow(GitOutlineView& view, QWidget* parent);

  int depth = 0;                          // guide lines (tree mode)
  std::optional<QColor> groupBackground;  // fill of a group row
  int level = 0;
  bool expandable = false;
  bool expanded = false;
  bool selected = false;
  bool emphasized = false;  // selected while the list has the keyboard
  QColor foreground = Qt::white;
  std::string key;
  GitOutlineCell* cell() const { return cell_; }
  void place(int width);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  GitOutlineView& view_;
  GitOutlineCell* cell_;
};

}  // namespace nimbar
