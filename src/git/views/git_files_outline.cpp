/*
 * Shows the changed files as a scrolling outline of groups, folders and files, with pinned group
 * headers, selection, keyboard control and menus. The board's changed signal leads to update(),
 * which patches or rebuilds the node tree; flatten() turns its unfolded part into a list of rows,
 * and the view creates row widgets only for the part in sight. Rows, menus and headers refer to
 * nodes by key, because the node objects may be replaced at an update, while the flat list points
 * straight into the tree. Whoever changes the tree's shape must therefore flatten it again before
 * anything reads that list. Pinned headers are worked out last, since they depend on scroll
 * position and row order and hide the rows they cover.
 */
#include "git/views/git_files_outline.h"

#include "core/text.h"
#include "git/engine/git_board.h"
#include "git/engine/git_files.h"
#include "git/views/git_controls.h"
#include "git/views/git_menus.h"
#include "git/views/git_scroll_views.h"
#include "git/views/git_view_metrics.h"

#include "core/gui/colors.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/nimbar_install.h"
#include "panel/nimbar_panel_window.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

// One path can have both a staged and an unstaged change, so the path alone does not identify an
// entry.
bool sameSide(const GitFileChange& a, const GitFileChange& b) { return a.staged == b.staged && a.path == b.path; }

}  // namespace

// ---- GitOutlineView ----

GitOutlineView::GitOutlineView(GitFilesOutline& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
  setObjectName("git-files-outline");
  setAccessibleName(LQ("源代码管理文件", "Source control files"));
  setFocusPolicy(Qt::ClickFocus);
}

// Returns a reference to one shared function, so assigning to it replaces how menus are shown for
// every outline.
std::function<void(const std::vector<GitMenuEntry>&, QPoint, QWidget*)>& GitOutlineView::menuPresenter() {
  static std::function<void(const std::vector<GitMenuEntry>&, QPoint, QWidget*)> presenter = showGitMenu;
  return presenter;
}

int GitOutlineView::indexOf(const std::string& key) const {
  const auto found = index_.find(key);
  return found == index_.end() ? -1 : found->second;
}

// Null does not mean the key is unknown: rows outside the visible part of the scroll area have no
// widget. Use indexOf() to ask whether a node is listed.
GitOutlineRow* GitOutlineView::row(const std::string& key) const {
  const auto found = rows_.find(key);
  return found == rows_.end() ? nullptr : found->second;
}

int GitOutlineView::interactionRow(QPoint point) const {
  // A pinned header lies over the rows: a point under it belongs to its group.
  if (auto* scroll = owner_.scroll()) {
    // Header geometry is compared in viewport coordinates, while the point comes in this view's
    // coordinates, which move with scrolling.
    const QPoint inViewport = mapTo(scroll->viewport(), point);
    for (auto* header : scroll->pinnedRows())
      if (header->isVisible() && header->geometry().contains(inViewport)) return indexOf(header->key);
  }
  // Rows all have the same height, so division finds the row; a point above the first or below the
  // last gives -1.
  const int index = static_cast<int>(std::floor(point.y() / gitOutlineRowHeight));
  return point.y() >= 0 && index < static_cast<int>(visible_.size()) ? index : -1;
}

// Replaces the flat list and reconciles everything that refers to it: the key index, the
// selection, the anchor, the current row and the row widgets. The entries point into the owner's
// tree, which must stay unchanged until the next call.
void GitOutlineView::setRows(std::vector<Visible> rows) {
  visible_ = std::move(rows);
  index_.clear();
  index_.reserve(visible_.size());
  for (size_t i = 0; i < visible_.size(); ++i) index_.emplace(visible_[i].node->key, static_cast<int>(i));
  // Keys that are no longer listed, for example inside a folder just folded, drop out of the
  // selection.
  std::set<std::string> kept;
  for (const auto& key : selection_)
    if (index_.count(key)) kept.insert(key);
  selection_ = std::move(kept);
  // Keeps the positions within the list: an anchor at 7 with five rows left becomes 4, and an
  // empty list gives -1, which means none. The positions are not moved to follow their old node.
  anchor_ = std::min(anchor_, static_cast<int>(visible_.size()) - 1);
  current_ = std::min(current_, static_cast<int>(visible_.size()) - 1);
  // Rows whose node is gone leave; the others show the new node objects.
  for (auto it = rows_.begin(); it != rows_.end();) {
    if (index_.count(it->first)) {
      ++it;
      continue;
    }
    it->second->hide();
    // Deferred deletion lets a row that is still handling an event finish first.
    it->second->deleteLater();
    it = rows_.erase(it);
  }
  // The pruning above makes index_.at() certain to find each remaining key.
  for (auto& [key, row] : rows_) owner_.configureRow(*row, visible_[static_cast<size_t>(index_.at(key))]);
  // The full height of the list, though few rows exist as widgets, so that the scroll bar covers
  // the whole range.
  setFixedHeight(static_cast<int>(visible_.size() * gitOutlineRowHeight));
  layoutRows();
}

// Keeps widgets only for rows that touch the viewport, so a long list costs little. It must run
// after each scroll, resize or change of rows.
void GitOutlineView::layoutRows() {
  auto* scroll = owner_.scroll();
  if (!scroll) return;
  const int top = scroll->verticalScrollBar()->value();
  const int height = scroll->viewport()->height();
  // Partly visible rows count too. If rows were 20 high, a scroll offset of 50 in a viewport of
  // 100 would need rows 2 to 7.
  const int first = std::max(0, static_cast<int>(top / gitOutlineRowHeight));
  const int last = std::min(static_cast<int>(visible_.size()) - 1, static_cast<int>((top + height) / gitOutlineRowHeight));
  for (auto it = rows_.begin(); it != rows_.end();) {
    // A key that is not listed gives -1, which is below first, so its widget goes as well.
    const int at = indexOf(it->first);
    if (at >= first && at <= last) {
      ++it;
      continue;
    }
    it->second->hide();
    it->second->deleteLater();
    it = rows_.erase(it);
  }
  for (int i = first; i <= last; ++i) {
    const auto& entry = visible_[static_cast<size_t>(i)];
    // A reference to the map's slot: a new key starts as null, and the assignment below stores the
    // widget in the map.
    GitOutlineRow*& row = rows_[entry.node->key];
    if (!row) {
      row = new GitOutlineRow(*this, this);
      owner_.configureRow(*row, entry);
    }
    // Set for kept rows too, as their index or the view's width may have changed.
    row->setGeometry(0, static_cast<int>(i * gitOutlineRowHeight), width(), static_cast<int>(gitOutlineRowHeight));
    row->place(width());
    // This also shows group rows that a pinned header covers; updatePinned() has to run afterwards
    // to hide them again.
    row->show();
  }
}

// Passes selection and focus on to the existing rows and then to the pinned headers. Rows created
// later get the same values from configureRow().
void GitOutlineView::refreshSelection() {
  const bool emphasized = hasFocus();
  for (auto& [key, row] : rows_) {
    row->selected = isSelected(key);
    row->emphasized = emphasized;
    row->cell()->setSelected(row->selected);
    row->update();
  }
  owner_.updatePinned();
}

// Takes the set by value, so callers may pass the current selection itself even though it is
// cleared first. Groups and unlisted keys are dropped.
void GitOutlineView::setSelection(std::set<std::string> keys) {
  selection_.clear();
  for (const auto& key : keys) {
    const int at = indexOf(key);
    if (at >= 0 && !visible_[static_cast<size_t>(at)].node->group) selection_.insert(key);
  }
  refreshSelection();
}

// Covers one side only, staged or unstaged, as last set by a press or a key. Entries inside folded
// folders are not listed and so are not included.
void GitOutlineView::selectAll() {
  std::set<std::string> keys;
  for (const auto& entry : visible_)
    if (!entry.node->group && entry.node->staged == focusedGroup) keys.insert(entry.node->key);
  setSelection(std::move(keys));
}

// Works in either direction and replaces the selection. Both ends must be valid positions, as
// nothing is checked here; groups in between are passed over.
void GitOutlineView::selectRange(int from, int to) {
  std::set<std::string> keys;
  for (int i = std::min(from, to); i <= std::max(from, to); ++i)
    if (!visible_[static_cast<size_t>(i)].node->group) keys.insert(visible_[static_cast<size_t>(i)].node->key);
  setSelection(std::move(keys));
}

void GitOutlineView::takeKeyboard() {
  // Like a clicked text field: the panel takes the keyboard for the list.
  if (auto* controller = nimbarInstalledController(); controller && window() == &controller->panel())
    controller->focusTextInput();
  setFocus(Qt::MouseFocusReason);
}

void GitOutlineView::rowPressed(int index, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint global) {
  if (index < 0 || index >= static_cast<int>(visible_.size())) return;
  const GitFileNode& node = *visible_[static_cast<size_t>(index)].node;
  // Recorded for group rows too, so that Ctrl+A after pressing a header selects that header's
  // side.
  focusedGroup = node.staged;
  takeKeyboard();
  if (button == Qt::RightButton) {
    // A right click inside the selection keeps it, so the menu acts on all of it; outside, the row
    // under the pointer becomes the selection first.
    if (!node.group && !isSelected(node.key)) {
      anchor_ = current_ = index;
      setSelection({node.key});
    }
    menuPresenter()(owner_.menu(node), global, this);
    return;
  }
  if (button != Qt::LeftButton) return;
  if (node.group) {
    owner_.toggleExpanded(node.key);  // a group row is never selected
    return;
  }
  const bool extend = modifiers & Qt::ShiftModifier;
  const bool add = modifiers & Qt::ControlModifier;
  // Tested before Shift, so with both keys held the press toggles the single row.
  if (add) {
    auto keys = selection_;
    // erase() returns 0 when the key was not selected, and only then is it added.
    if (!keys.erase(node.key)) keys.insert(node.key);
    anchor_ = current_ = index;
    setSelection(std::move(keys));
  } else if (extend && anchor_ >= 0) {
    // The anchor stays put, so further Shift presses stretch or shrink the range from the same
    // start.
    current_ = index;
    selectRange(anchor_, index);
  } else {
    anchor_ = current_ = index;
    setSelection({node.key});
  }
  // A plain click on a folder both selects it and folds or unfolds it; with a modifier it only
  // changes the selection.
  if (node.isFolder() && !extend && !add) owner_.toggleExpanded(node.key);
}

void GitOutlineView::rowDoubleClicked(int index) {
  if (index < 0 || index >= static_cast<int>(visible_.size())) return;
  const GitFileNode& node = *visible_[static_cast<size_t>(index)].node;
  if (node.file) owner_.open(node);
}

// Goes through the same path as a plain left click; the empty point does not matter, because only
// the menu uses it.
void GitOutlineView::rowActivated(int index) { rowPressed(index, Qt::LeftButton, Qt::NoModifier, {}); }

void GitOutlineView::mousePressEvent(QMouseEvent* event) {
  // Below the last row: nothing to press.
  takeKeyboard();
  QWidget::mousePressEvent(event);
}

void GitOutlineView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  refreshSelection();
}

void GitOutlineView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  refreshSelection();
}

// Steps over group rows, and leaves everything as it was when no file or folder lies that way.
// With a group at 0 and a file at 1, Up from 1 passes 0, reaches -1 and returns. With no current
// row (-1), Down starts from the top.
void GitOutlineView::moveCurrent(int step, bool extend) {
  int at = current_;
  const int count = static_cast<int>(visible_.size());
  do {
    at += step;
  } while (at >= 0 && at < count && visible_[static_cast<size_t>(at)].node->group);
  if (at < 0 || at >= count) return;
  current_ = at;
  if (extend && anchor_ >= 0) {
    selectRange(anchor_, at);
  } else {
    anchor_ = at;
    setSelection({visible_[static_cast<size_t>(at)].node->key});
  }
  scrollRowToVisible(at);
}

void GitOutlineView::keyPressEvent(QKeyEvent* event) {
  // Keeps only these four modifiers, because arrow keys may also carry the keypad flag, which
  // would defeat the exact comparisons below.
  const auto modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if (modifiers == Qt::ControlModifier && event->key() == Qt::Key_A) {
    selectAll();
    return;
  }
  const bool extend = modifiers == Qt::ShiftModifier;
  switch (event->key()) {
    case Qt::Key_Up: moveCurrent(-1, extend); break;
    case Qt::Key_Down: moveCurrent(1, extend); break;
    case Qt::Key_Left:
    case Qt::Key_Right: {
      if (current_ < 0) break;
      const GitFileNode& node = *visible_[static_cast<size_t>(current_)].node;
      // One comparison serves both keys: Left acts only on an unfolded node and Right only on a
      // folded one, so pressing again does not reverse it.
      if (node.expandable() && owner_.isExpanded(node.key) == (event->key() == Qt::Key_Left)) owner_.toggleExpanded(node.key);
      break;
    }
    default: return QWidget::keyPressEvent(event);
  }
  // The arrow keys may have crossed into the other group, and Ctrl+A has to follow.
  if (current_ >= 0 && current_ < static_cast<int>(visible_.size()))
    focusedGroup = visible_[static_cast<size_t>(current_)].node->staged;
}

void GitOutlineView::scrollRowToVisible(int index) {
  auto* scroll = owner_.scroll();
  if (!scroll || index < 0 || index >= static_cast<int>(visible_.size())) return;
  const int top = static_cast<int>(index * gitOutlineRowHeight);
  // Aims at the row's middle with a margin of half a row on each side, which brings the whole row
  // into view.
  scroll->ensureVisible(0, top + static_cast<int>(gitOutlineRowHeight / 2), 0, static_cast<int>(gitOutlineRowHeight / 2));
  if (visible_[static_cast<size_t>(index)].node->group) return;
  // Scrolling may have changed which headers are pinned, so they are refreshed before their
  // heights are added up.
  owner_.updatePinned();
  int band = 0;
  for (auto* header : scroll->pinnedRows()) band += header->height();
  auto* bar = scroll->verticalScrollBar();
  // A row can be inside the viewport and still lie under the headers. If the row starts at 100,
  // the scroll value is 80 and the headers take 40, then 100 is less than 120 and the view scrolls
  // back to 60.
  if (top < bar->value() + band) bar->setValue(std::max(0, top - band));
}

// ---- GitFilesOutline ----

GitFilesOutline::GitFilesOutline(NimbarGitBoard& git, NimbarModel& model, QWidget* parent)
    : QWidget(parent), git_(git), model_(model), scroll_(new GitFilesScrollView(this)), view_(new GitOutlineView(*this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(scroll_);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll area takes ownership of the view, which was created without a parent.
  scroll_->setWidget(view_);
  scroll_->viewport()->setAutoFillBackground(false);
  view_->setAutoFillBackground(false);
  // The callbacks may run while the outline is being torn down; the guarded pointer turns them
  // into no-ops then.
  QPointer<GitFilesOutline> self(this);
  // The order matters: layoutRows() shows each row in sight, and updatePinned() then hides those
  // under a header.
  scroll_->refreshPinned = [self] {
    if (!self) return;
    self->view_->layoutRows();
    self->updatePinned();
  };
  scroll_->makeHeaderCell = [](QWidget* into) {
    auto* cell = new GitOutlineCell(into);
    cell->scrollStyleOverride = gitOverlayScrollerWidth;
    return cell;
  };
  connect(&git_, &NimbarGitBoard::changed, this, &GitFilesOutline::update);
  update();
}

QColor GitFilesOutline::foreground() const { return model_.fg(); }
QColor GitFilesOutline::background() const { return nimbarBackground(model_.pref->light); }

// Finds listed nodes only, so one inside a folded folder gives null. Do not keep the pointer past
// the next update; keep the key and look it up again.
const GitFileNode* GitFilesOutline::node(const std::string& key) const {
  const int at = view_->indexOf(key);
  return at < 0 ? nullptr : view_->visible()[static_cast<size_t>(at)].node;
}

// Counting files and working out a colour may walk a whole subtree, so the result is cached by key
// until patch() or rebuild() clears the cache.
const GitFilesOutline::Summary& GitFilesOutline::summary(const GitFileNode& node) {
  auto found = summaries_.find(node.key);
  if (found == summaries_.end())
    found = summaries_.emplace(node.key, Summary{node.fileCount(), gitNodeStatusColor(node)}).first;
  return found->second;
}

// Hides QWidget::update(), so calling it on this class reloads from the board instead of
// requesting a repaint. It tries the cheap patch when the repository and the view mode are
// unchanged, and rebuilds otherwise.
void GitFilesOutline::update() {
  static const GitStatus none;
  const GitStatus& status = git_.status ? *git_.status : none;  // no copy of a large status per change
  const bool tree = git_.treeView();
  const auto repo = git_.selected();
  if (previous_ && previousTree_ == tree && previousRepo_ == repo) {
    if (!patch(status)) rebuild(status);
  } else {
    // Folds and selection belong to one repository. Switching between tree and list keeps them, as
    // far as the keys still exist.
    if (previousRepo_ != repo) {
      collapsed_.clear();
      view_->focusedGroup = false;
      view_->setSelection({});
    }
    previousTree_ = tree;
    previousRepo_ = repo;
    rebuild(status);
  }
  // Runs even when no file changed, because the cells also depend on whether the board is working
  // or has a prompt.
  for (auto& [key, row] : view_->rows()) {
    const int at = view_->indexOf(key);
    if (at >= 0) configureRow(*row, view_->visible()[static_cast<size_t>(at)]);
  }
  updatePinned();
}

bool GitFilesOutline::patch(const GitStatus& status) {
  // A few files changed, came or went: the tree is edited around them and
  // rows, folds and selection stay.
  switch (gitUpdateFileNodes(roots_, *previous_, status, git_.treeView())) {
    // Nothing differs, so the cached summaries remain valid and the patch is not counted.
    case GitFileNodesUpdate::none: return true;
    // The caller answers false with a full rebuild.
    case GitFileNodesUpdate::failed: return false;
    case GitFileNodesUpdate::files: break;
    case GitFileNodesUpdate::shape:
      // Nodes came or went, so the flat list has to be made again before anything reads its
      // pointers.
      flatten();
      view_->setSelection(view_->selection());
      break;
  }
  summaries_.clear();
  ++patches_;
  return true;
}

void GitFilesOutline::rebuild(const GitStatus& status) {
  // Saved first, because flatten() prunes the view's own set; the copy is filtered against the new
  // rows when it is set again.
  std::set<std::string> selection = view_->selection();
  // The old tree goes first (nothing reads it until the rows are set
  // again), so the new one reuses its memory.
  roots_.clear();
  roots_ = gitFileNodes(status, git_.treeView());
  // Keeps just the two file lists, which the next patch() is compared with; the other fields stay
  // at their defaults.
  previous_ = GitStatus{};
  previous_->staged = status.staged;
  previous_->changes = status.changes;
  summaries_.clear();
  ++rebuilds_;
  flatten();
  view_->setSelection(std::move(selection));
}

namespace {

// Lists a parent directly before its children, which gives the order on screen. The entries point
// to nodes inside the tree, so the tree must not be moved or resized while they are in use.
void flattenInto(const GitFileNode& node, int level, const std::set<std::string>& collapsed,
                 std::vector<GitOutlineView::Visible>& rows) {
  rows.push_back({&node, level});
  if (node.file || collapsed.count(node.key)) return;
  for (const auto& child : node.children) flattenInto(child, level + 1, collapsed, rows);
}

}  // namespace

void GitFilesOutline::flatten() {
  std::vector<GitOutlineView::Visible> rows;
  for (const auto& root : roots_) flattenInto(root, 0, collapsed_, rows);
  view_->setRows(std::move(rows));
}

void GitFilesOutline::toggleExpanded(const std::string& key) {
  // The set holds folded keys only, so a node that has just appeared starts unfolded. erase()
  // returning 0 means the node was open and is now folded.
  if (!collapsed_.erase(key)) collapsed_.insert(key);
  flatten();
  // Looks redundant, but it repaints the rows and brings the pinned headers up to date after
  // flatten().
  view_->setSelection(view_->selection());
}

// Fills the cell of an ordinary row and of a pinned header alike, so both show the same count,
// colour and button.
void GitFilesOutline::configure(GitOutlineCell& cell, const GitFileNode& node) {
  cell.setSelected(view_->isSelected(node.key));
  const Summary& counted = summary(node);
  cell.configure(node, git_.treeView(), foreground(), git_.working || git_.prompt, counted.count, counted.color);
  QPointer<GitFilesOutline> self(this);
  // The callbacks keep the key rather than the node, which may be gone by the time of the click; a
  // key that is no longer listed does nothing.
  const std::string key = node.key;
  cell.action = [self, key] {
    if (!self) return;
    if (const auto* found = self->node(key)) self->perform(*found);
  };
  cell.open = [self, key] {
    if (!self) return;
    if (const auto* found = self->node(key)) self->open(*found);
  };
}

void GitFilesOutline::configureRow(GitOutlineRow& row, const GitOutlineView::Visible& visible) {
  const GitFileNode& node = *visible.node;
  row.key = node.key;
  row.level = visible.level;
  // Only the tree view indents; in the list view, and for groups, the depth is 0.
  row.depth = git_.treeView() && !node.group ? visible.level : 0;
  row.groupBackground = node.group ? std::optional<QColor>(background()) : std::nullopt;
  row.expandable = node.expandable();
  row.expanded = isExpanded(node.key);
  row.selected = view_->isSelected(node.key);
  row.emphasized = view_->hasFocus();
  row.foreground = foreground();
  row.setText(QString::fromStdString(node.title));
  row.setAccessibleName(row.text());
  // A path is raw bytes and need not be valid UTF-8, so it is repaired for display only; file
  // operations use the original.
  const QString tip = node.file ? QString::fromStdString(utf8Repaired(node.file->path)) : row.text();
  row.setAccessibleDescription(tip);
  configure(*row.cell(), node);
  row.update();
}

void GitFilesOutline::updatePinned() {
  // Changing headers and rows can trigger this method again; the flag makes such a nested call
  // return at once.
  if (updatingPinned_ || !scroll_) return;
  updatingPinned_ = true;
  const double top = scroll_->verticalScrollBar()->value();
  double band = 0;
  std::vector<GitPinnedEntry> pinned;
  for (const auto& root : roots_) {
    const int at = view_->indexOf(root.key);
    if (at < 0) continue;
    const double rowTop = at * gitOutlineRowHeight;
    // Each pinned header lowers the edge for the next. With rows 20 high and groups at 0 and 200,
    // a scroll offset of 190 pins the first, and 200 is less than 190 + 20, so the second is
    // pinned below it. The half unit keeps a group that sits exactly at the edge from being
    // pinned, as at offset 0.
    const bool under = rowTop < top + band - 0.5;
    if (under) {
      const double x = gitOutlineCellX(0);
      pinned.push_back({root.key, gitOutlineRowHeight, QRectF(x, 0, view_->width() - x, gitOutlineRowHeight)});
      band += gitOutlineRowHeight;
    }
    // A group row under its header is hidden (also from screen readers).
    if (auto* row = view_->row(root.key)) row->setVisible(!under);
  }
  QPointer<GitFilesOutline> self(this);
  scroll_->setPinned(pinned, background(), foreground(), [self](GitPinnedGroupRow& header, const std::string& key) {
    if (!self) return;
    const GitFileNode* group = self->node(key);
    if (!group) return;
    if (auto* cell = qobject_cast<GitOutlineCell*>(header.cell())) self->configure(*cell, *group);
    header.setExpanded(self->isExpanded(key));
    header.setAccessibleName(QString::fromStdString(group->title));
    header.toggle = [self, key] {
      if (!self) return;
      const GitFileNode* node = self->node(key);
      if (!node) return;
      // Matches what pressing the ordinary group row does, so the keyboard then works on this
      // side.
      self->view_->focusedGroup = node->staged;
      self->view_->setFocus(Qt::MouseFocusReason);
      self->toggleExpanded(key);
    };
    header.makeMenu = [self, key]() -> std::vector<GitMenuEntry> {
      if (!self) return {};
      const GitFileNode* node = self->node(key);
      return node ? self->menu(*node) : std::vector<GitMenuEntry>{};
    };
  });
  updatingPinned_ = false;
}

// Acting on a selected row means the whole selection on that row's side; acting on a group or an
// unselected row means just its own files. A selected folder together with a selected file inside
// it yields that file once.
std::vector<GitFileChange> GitFilesOutline::chosenFiles(const GitFileNode& node) const {
  if (node.group || !view_->isSelected(node.key)) return node.files();
  std::vector<GitFileChange> chosen;
  for (const auto& entry : view_->visible()) {
    if (!view_->isSelected(entry.node->key) || entry.node->staged != node.staged) continue;
    for (auto& file : entry.node->files())
      if (std::none_of(chosen.begin(), chosen.end(), [&](const GitFileChange& seen) { return sameSide(seen, file); }))
        chosen.push_back(std::move(file));
  }
  return chosen;
}

void GitFilesOutline::perform(const GitFileNode& node) { git_.toggle(chosenFiles(node), node.staged); }

void GitFilesOutline::open(const GitFileNode& node) {
  const auto repo = git_.selected();
  if (repo && node.file) gitOpenWorkingFile(*repo, node.file->path);
}

// Refuses an action when another repository has been selected since the menu was made, leaves a
// note on the board and signals the change so that the note is shown.
bool GitFilesOutline::checkTarget(const std::string& repo) {
  const auto selected = git_.selected();
  if (selected && *selected == repo) return true;
  git_.note = L("仓库已变化，请重新选择文件", "The repository changed. Select files again");
  emit git_.changed();
  return false;
}

std::vector<GitMenuEntry> GitFilesOutline::menu(const GitFileNode& node) {
  const std::string repo = git_.selected().value_or("");
  const std::vector<GitFileChange> chosen = chosenFiles(node);
  // Copied, as are the chosen files, because the node may be replaced while the menu is open.
  const std::optional<GitFileChange> file = node.file;
  const bool staged = node.staged;
  QPointer<GitFilesOutline> self(this);
  // Every action checks that the repository is still the one the menu was
  // made for; the files are the ones chosen when it opened.
  auto guarded = [self, repo](std::function<void(GitFilesOutline&)> body) {
    return [self, repo, body] {
      if (self && self->checkTarget(repo)) body(*self);
    };
  };
  // Read once, when the menu is built; entries do not change their enabled state while it is open.
  const bool idle = !git_.working;
  std::vector<GitMenuEntry> entries;
  if (file) {
    entries.push_back(GitMenuEntry::item(L("打开更改", "Open Changes"),
                                         guarded([file](GitFilesOutline& o) { o.git_.preview(*file, false); })));
    entries.push_back(GitMenuEntry::item(L("打开文件", "Open File"), guarded([file](GitFilesOutline& o) {
                                           // Dereferencing the selection relies on checkTarget()
                                           // having just confirmed that a repository is selected.
                                           gitOpenWorkingFile(*o.git_.selected(), file->path);
                                         })));
    // Disabled before the first commit, when HEAD has no version of the file to show.
    entries.push_back(GitMenuEntry::item(L("打开文件（HEAD）", "Open File (HEAD)"),
                                         guarded([file](GitFilesOutline& o) { o.git_.preview(*file, true); }),
                                         !(git_.status && git_.status->unborn)));
    entries.push_back(GitMenuEntry::line());
  }
  auto toggle = guarded([chosen, staged](GitFilesOutline& o) { o.git_.toggle(chosen, staged); });
  if (staged) {
    entries.push_back(GitMenuEntry::item(L("取消暂存更改", "Unstage Changes"), toggle, idle));
  } else {
    // A single entry with this code among the chosen files disables discarding for all of them.
    const bool unmerged = std::any_of(chosen.begin(), chosen.end(), [](const GitFileChange& c) { return c.code == "!"; });
    entries.push_back(GitMenuEntry::item(L("丢弃更改…", "Discard Changes…"),
                                         guarded([chosen](GitFilesOutline& o) { o.askDiscard(chosen); }), idle && !unmerged));
    entries.push_back(GitMenuEntry::item(L("暂存更改", "Stage Changes"), toggle, idle));
    entries.push_back(GitMenuEntry::item(L("添加到 .gitignore", "Add to .gitignore"),
                                         guarded([chosen](GitFilesOutline& o) { o.git_.addToIgnore(chosen); }), idle));
  }
  if (file) {
    entries.push_back(GitMenuEntry::line());
    entries.push_back(GitMenuEntry::item(L("在文件管理器中显示", "Show in File Manager"), guarded([file](GitFilesOutline& o) {
                                           if (const auto path = gitWorkingURL(*o.git_.selected(), file->path))
                                             gitRevealItem(path->string());
                                         })));
  }
  return entries;
}

void GitFilesOutline::askDiscard(const std::vector<GitFileChange>& files) {
  // An empty choice would leave the board asking about nothing.
  if (!files.empty()) git_.askDiscard(files);
}

}  // namespace nimbar
