/*
 * Replaces a scroll area's own bars with a thin overlay and keeps group headers pinned over a file
 * list. The area's hidden vertical bar remains the one source of range and position: the overlay
 * computes its thumb from it and drags write back to it. A probe, found again as a direct child of
 * the area, keeps this setup in force. When the file list scrolls or resizes it calls
 * refreshPinned, where its owner can hand in the current headers through setPinned(). The stacking
 * order matters: rows, then headers, then the overlay bar.
 */
#include "git/views/git_scroll_views.h"

#include "git/views/git_menus.h"
#include "git/views/git_view_metrics.h"

#include "panel/glyphs/symbols.h"

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace nimbar {

namespace {

// Keeps the thumb large enough to grab when the content is very long.
constexpr double kMinThumb = 18;
constexpr double kChevronSide = 12;

}  // namespace

// ---- GitOverlayScrollBar ----

GitOverlayScrollBar::GitOverlayScrollBar(QAbstractScrollArea* area)
    : QWidget(area), area_(area), hide_(new QTimer(this)) {
  setObjectName("git-overlay-scroller");
  hide_->setSingleShot(true);
  hide_->setInterval(gitOverlayLingerMs);
  // A timeout during a drag is ignored, even if the pointer rests. mouseReleaseEvent() starts the
  // timer again, so the bar still goes away afterwards.
  connect(hide_, &QTimer::timeout, this, [this] {
    if (grab_ < 0) hide();
  });
  QScrollBar* bar = area->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, [this] { flash(); });
  // A new range moves and repaints the bar but does not show it, so content that merely grows or
  // shrinks causes no flash.
  connect(bar, &QScrollBar::rangeChanged, this, [this] {
    place();
    update();
  });
  hide();
}

// Null once the area is gone; callers test for it before use.
QScrollBar* GitOverlayScrollBar::source() const { return area_ ? area_->verticalScrollBar() : nullptr; }

void GitOverlayScrollBar::place() {
  if (!area_) return;
  const QRect view = area_->viewport()->geometry();
  const int width = static_cast<int>(gitOverlayScrollerWidth);
  // QRect::right() is the last pixel inside, hence the + 1. A viewport at 0 that is 200 wide gives
  // 200 - 7 = 193, so the bar covers pixels 193 to 199.
  setGeometry(view.right() + 1 - width, view.top(), width, view.height());
  raise();
}

void GitOverlayScrollBar::flash() {
  QScrollBar* bar = source();
  // With nothing to scroll the bar goes away at once instead of lingering.
  if (!bar || bar->maximum() <= bar->minimum()) return hide();
  place();
  show();
  update();
  // Starting a running timer restarts it, so each scroll step extends the time the bar stays
  // visible.
  hide_->start();
}

// The length is the visible share of the content. With a track and page of 200 and a range of 600
// it is 200 * 200 / 800 = 50, and value 300 puts the top at 150 * 300 / 600 = 75. Because the
// position uses the track minus the final length, a thumb raised to the minimum still touches the
// bottom exactly at the maximum.
QRectF GitOverlayScrollBar::thumb() const {
  QScrollBar* bar = source();
  if (!bar) return {};
  const double range = bar->maximum() - bar->minimum();
  const double page = bar->pageStep();
  const double track = height();
  const double length = range <= 0 ? track : std::max(kMinThumb, track * page / (range + page));
  const double y = range <= 0 ? 0 : (track - length) * (bar->value() - bar->minimum()) / range;
  return {1, y, width() - 2.0, length};
}

void GitOverlayScrollBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(142, 142, 147, 170));
  const QRectF knob = thumb();
  painter.drawRoundedRect(knob, knob.width() / 2, knob.width() / 2);
}

void GitOverlayScrollBar::mousePressEvent(QMouseEvent* event) {
  const QRectF knob = thumb();
  // A press on the thumb keeps the point it was taken at. A press elsewhere holds the thumb by its
  // middle, so the move below makes it jump to the pointer.
  grab_ = knob.contains(event->position()) ? event->position().y() - knob.top() : knob.height() / 2;
  mouseMoveEvent(event);
  event->accept();
}

void GitOverlayScrollBar::mouseMoveEvent(QMouseEvent* event) {
  QScrollBar* bar = source();
  if (!bar || grab_ < 0) return;
  const QRectF knob = thumb();
  const double travel = height() - knob.height();
  // The inverse of thumb(): a top of 75 in a travel of 150 with range 600 gives value 300. The
  // inner max matters when the bar is shorter than the minimum thumb, since travel is then
  // negative and clamp needs its bounds in order.
  const double top = std::clamp(event->position().y() - grab_, 0.0, std::max(0.0, travel));
  const double range = bar->maximum() - bar->minimum();
  // A thumb that fills the track has no travel, and dividing by it must be avoided.
  if (travel > 0) bar->setValue(bar->minimum() + static_cast<int>(std::lround(range * top / travel)));
  hide_->start();
}

void GitOverlayScrollBar::mouseReleaseEvent(QMouseEvent*) {
  // Negative means no drag: moves are ignored again and the timer may hide the bar.
  grab_ = -1;
  hide_->start();
}

// ---- GitOverlayScrollProbe ----

GitOverlayScrollProbe::GitOverlayScrollProbe(QAbstractScrollArea* area)
    : QObject(area), area_(area), bar_(new GitOverlayScrollBar(area)) {
  setObjectName("git-overlay-probe");
  area->installEventFilter(this);
  configure();
}

// Switched-off bars still keep their range and value, which the overlay relies on. Setting a
// policy makes a visible area lay itself out again, and this runs inside the area's own events, so
// it happens only when a policy has changed.
void GitOverlayScrollProbe::configure() {
  if (area_->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  if (area_->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  bar_->place();
}

// Only observes: the base class returns false, so the area still handles its events.
bool GitOverlayScrollProbe::eventFilter(QObject* watched, QEvent* event) {
  if (watched == area_) {
    switch (event->type()) {
      case QEvent::StyleChange:
      case QEvent::Polish:
      case QEvent::Resize:
      case QEvent::Show: configure(); break;
      default: break;
    }
  }
  return QObject::eventFilter(watched, event);
}

GitOverlayScrollProbe* gitOverlayProbe(QAbstractScrollArea* area) {
  if (!area) return nullptr;
  // Looks at direct children only; otherwise a scroll area nested in the content could lend its
  // probe to the outer one.
  if (auto* probe = area->findChild<GitOverlayScrollProbe*>(QString(), Qt::FindDirectChildrenOnly)) return probe;
  return new GitOverlayScrollProbe(area);
}

GitOverlayScrollView::GitOverlayScrollView(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  gitOverlayProbe(this);
}

// ---- GitPinnedGroupRow ----

GitPinnedGroupRow::GitPinnedGroupRow(QWidget* cell, QWidget* parent)
    : QWidget(parent), cell_(cell ? cell : new QWidget) {
  setObjectName("git-pinned-group");
  cell_->setParent(this);
  // Promises Qt that each paint covers the whole row, which the fillRect in paintEvent() does.
  // Without that fill, or with a translucent background, old pixels could show through.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
}

void GitPinnedGroupRow::setExpanded(bool expanded) {
  if (expanded_ == expanded) return;
  expanded_ = expanded;
  update();
}

// Ignores the template's width: the cell runs from its left edge to the row's end, so left 28 in a
// row of 200 gives 172. A row narrower than the left edge gives 0, not a negative width.
void GitPinnedGroupRow::layoutCell() {
  const double x = cellTemplate.left();
  cell_->setGeometry(static_cast<int>(x), static_cast<int>(cellTemplate.top()),
                     std::max(0, static_cast<int>(width() - x)), static_cast<int>(cellTemplate.height()));
}

void GitPinnedGroupRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutCell();
}

void GitPinnedGroupRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), background);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor line = foreground;
  line.setAlphaF(0.12f);
  painter.setPen(QPen(line, 0.5));
  // Centred a quarter point above the bottom, the half-point line ends exactly on the row's edge.
  painter.drawLine(QPointF(0, height() - 0.25), QPointF(width(), height() - 0.25));
  QColor chevron = foreground;
  chevron.setAlphaF(0.7f);
  // The chevron sits 18 before the cell: with a left edge of 28 it spans 10 to 22 and leaves a gap
  // of 6.
  const QRectF frame(cellTemplate.left() - 18, (height() - kChevronSide) / 2, kChevronSide, kChevronSide);
  nimbarPaintSymbol(painter, expanded_ ? "chevron.down" : "chevron.right", frame, 9, QFont::Normal, chevron);
}

// The gutter is tested first, so it wins over a button reaching into it: width 200 and gutter 7
// exclude x from 193 on. The cell's bare area counts as the header; only widgets inside the cell
// are returned themselves.
QWidget* GitPinnedGroupRow::hit(QPoint local) {
  if (local.x() >= width() - scrollbarGutter) return nullptr;
  QWidget* child = childAt(local);
  if (child && child != cell_ && cell_->isAncestorOf(child)) return child;
  return rect().contains(local) ? this : nullptr;
}

void GitPinnedGroupRow::mousePressEvent(QMouseEvent* event) {
  QWidget* target = hit(event->position().toPoint());
  if (target != this) {
    // Ignoring the press lets Qt offer it to the parent widget.
    event->ignore();
    return;
  }
  event->accept();
  // The callbacks run from copies: a toggle moves the focus, and the list
  // then configures this header again, replacing them while they run.
  if (event->button() == Qt::LeftButton && toggle) {
    const auto run = toggle;
    run();
  }
  if (event->button() == Qt::RightButton && makeMenu) {
    const auto make = makeMenu;
    showGitMenu(make(), event->globalPosition().toPoint(), this);
  }
}

void GitPinnedGroupRow::enterEvent(QEnterEvent* event) {
  // Updated before the callback, so code that asks hovering() from there sees the new state.
  hovering_ = true;
  if (hovered) hovered(true);
  QWidget::enterEvent(event);
}

void GitPinnedGroupRow::leaveEvent(QEvent* event) {
  hovering_ = false;
  if (hovered) hovered(false);
  QWidget::leaveEvent(event);
}

// ---- GitPinnedGroupsHost ----

GitPinnedGroupsHost::GitPinnedGroupsHost(QWidget* parent) : QWidget(parent) { setObjectName("git-pinned-groups"); }

// ---- GitFilesScrollView ----

GitFilesScrollView::GitFilesScrollView(QWidget* parent) : QScrollArea(parent), host_(new GitPinnedGroupsHost(this)) {
  setFrameShape(QFrame::NoFrame);
  // The host is a child of the area, not of its content, so scrolling does not carry it away. It
  // stays hidden until setPinned() receives an entry.
  host_->hide();
  gitOverlayProbe(this);
}

// The owner's answer may itself scroll or resize the area and lead back here; the flag drops such
// nested requests instead of recursing.
void GitFilesScrollView::askPinned() {
  if (asking_ || !refreshPinned) return;
  asking_ = true;
  refreshPinned();
  asking_ = false;
}

void GitFilesScrollView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  askPinned();
}

void GitFilesScrollView::scrollContentsBy(int dx, int dy) {
  // The base class moves the content first, so the owner works with the new position.
  QScrollArea::scrollContentsBy(dx, dy);
  askPinned();
}

// Rows are cached by key and reused; a key that is no longer pinned only hides its row, which the
// host goes on owning. Keys should be distinct, since a repeated one would move the same row and
// list it twice.
void GitFilesScrollView::setPinned(const std::vector<GitPinnedEntry>& entries, const QColor& background,
                                   const QColor& foreground,
                                   const std::function<void(GitPinnedGroupRow&, const std::string&)>& configure) {
  std::vector<std::string> keys;
  for (const auto& entry : entries) keys.push_back(entry.key);
  for (auto& [key, row] : cached_)
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) row->hide();
  pinnedRows_.clear();
  const QRect view = viewport()->geometry();
  int offset = 0;
  for (const auto& entry : entries) {
    GitPinnedGroupRow*& row = cached_[entry.key];
    if (!row) {
      row = new GitPinnedGroupRow(makeHeaderCell ? makeHeaderCell(nullptr) : nullptr, host_);
      row->key = entry.key;
    }
    row->cellTemplate = entry.cellTemplate;
    row->background = background;
    row->foreground = foreground;
    // The overlay bar lies over the headers' trailing edge: leave it free.
    row->scrollbarGutter = gitOverlayScrollerWidth;
    // Offsets add up the truncated heights, so rows touch without gaps: 28.6 and 28 are placed at
    // 0 and 28, and the host becomes 56 high.
    const int height = static_cast<int>(entry.rowHeight);
    row->setGeometry(0, offset, view.width(), height);
    // Needed beside resizeEvent(), which does not run when a reused row keeps its size but gets
    // another template.
    row->layoutCell();
    row->show();
    row->update();
    if (configure) configure(*row, entry.key);
    pinnedRows_.push_back(row);
    offset += height;
  }
  host_->setGeometry(view.left(), view.top(), view.width(), offset);
  host_->setVisible(!entries.empty());
  if (!entries.empty()) host_->raise();
  // Raising the host would otherwise leave the headers above the overlay bar.
  if (auto* probe = gitOverlayProbe(this)) probe->bar()->raise();
}

}  // namespace nimbar
