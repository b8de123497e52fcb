/*
 * Draws the history header's button and rows and passes presses on to the board. A press only
 * calls toggleHistory or selectHistory; the display follows from the board's changed signal, on
 * which the toggle copies the new state and count and a row repaints, comparing its key with the
 * selected one. A row's paintEvent lays down the selection fill and then calls the virtual
 * paintContent, which subclasses replace. The board is held by reference and has to outlive these
 * widgets.
 */
#include "git/views/git_history_views.h"

#include "git/engine/git_board.h"
#include "git/engine/git_repos.h"
#include "git/views/git_graph_list.h"
#include "git/views/git_menus.h"

#include "core/gui/colors.h"
#include "core/language.h"
#include "panel/controls/panel_font.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace nimbar {

namespace {

constexpr double toggleHeight = 20;
constexpr double chevronSize = 8;
constexpr double rowPadding = 6;

QColor accent() { return nimbarColors().blue; }

// Half the size is 4, so the open chevron runs from (-4, -2) through (0, 2) to (4, -2) around the
// centre; the closed one swaps the axes and points right.
void drawChevron(QPainter& painter, QPointF centre, bool down, const QColor& colour) {
  QPainterPath path;
  const double h = chevronSize / 2;
  if (down) {
    path.moveTo(centre + QPointF(-h, -h / 2));
    path.lineTo(centre + QPointF(0, h / 2));
    path.lineTo(centre + QPointF(h, -h / 2));
  } else {
    path.moveTo(centre + QPointF(-h / 2, -h));
    path.lineTo(centre + QPointF(h / 2, 0));
    path.lineTo(centre + QPointF(-h / 2, h));
  }
  painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(path);
}

}  // namespace

GitSectionButton::GitSectionButton(QWidget* parent) : QAbstractButton(parent) {
  setObjectName("git-history-toggle");
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setState(false, 0, Qt::white);
}

void GitSectionButton::setState(bool open, int count, const QColor& foreground) {
  open_ = open;
  count_ = count;
  foreground_ = foreground;
  setText(LQ("图谱", "GRAPH"));
  setAccessibleName(LQ("图谱", "GRAPH"));
  setAccessibleDescription(open ? LQ("已展开", "Expanded") : LQ("已收起", "Collapsed"));
  QWidget::update();
}

// Adds up the offsets and fonts that paintEvent uses, so the two have to change together: 8 for
// the chevron, 6 of gap, both texts and 4 to spare. The two spaces before the number are the gap
// after the title.
QSize GitSectionButton::sizeHint() const {
  const QFontMetrics title(nimbarFont(11, QFont::DemiBold)), number(nimbarFont(11));
  const int width = static_cast<int>(chevronSize + 6 + title.horizontalAdvance(text()) +
                                     number.horizontalAdvance("  " + QString::number(count_)) + 4);
  return {width, static_cast<int>(toggleHeight)};
}

void GitSectionButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  drawChevron(painter, QPointF(chevronSize / 2 + 1, height() / 2.0), open_, foreground_);
  double x = chevronSize + 6;
  const QFont titleFont = nimbarFont(11, QFont::DemiBold);
  painter.setFont(titleFont);
  painter.setPen(foreground_);
  const QRectF area(x, 0, width() - x, height());
  painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, text());
  x += QFontMetricsF(titleFont).horizontalAdvance(text());
  painter.setFont(nimbarFont(11));
  painter.setPen(QColor(0x8E, 0x8E, 0x93));
  painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, "  " + QString::number(count_));
}

void GitSectionButton::mousePressEvent(QMouseEvent* event) {
  // A left press is kept from the base class, so the release finds no button held down and does
  // not click again. Qt hands the second press of a double click here too, so a double click
  // clicks twice.
  if (event->button() != Qt::LeftButton) return QAbstractButton::mousePressEvent(event);
  event->accept();
  click();  // on the press, not the release
}

GitHistoryToggle::GitHistoryToggle(NimbarGitBoard& git, QColor foreground, QWidget* parent)
    : GitSectionButton(parent), git_(git), foregroundColour_(foreground) {
  connect(this, &QAbstractButton::clicked, this, [this] { git_.toggleHistory(); });
  connect(&git_, &NimbarGitBoard::changed, this, [this] { update(); });
  update();
}

void GitHistoryToggle::update() {
  setState(git_.showsHistory, static_cast<int>(git_.commits.size()), foregroundColour_);
  // The size hint depends on the count's digits: going from 99 to 100 commits needs a new layout,
  // not just a repaint.
  updateGeometry();
}

GitHistoryRow::GitHistoryRow(NimbarGitBoard& git, std::string key, GitHistoryRowContent content,
                             std::function<std::vector<GitMenuEntry>()> menu, std::function<void()> open, QWidget* parent)
    : QAbstractButton(parent),
      git_(git),
      key_(std::move(key)),
      content_(std::move(content)),
      menu_(std::move(menu)),
      open_(std::move(open)) {
  setObjectName(QString::fromStdString("git-history-" + key_));
  setText(QString::fromStdString(content_.title));
  setAccessibleName(text());
  setAccessibleDescription(QString::fromStdString(content_.detail));
  setFocusPolicy(Qt::TabFocus);
  connect(this, &QAbstractButton::clicked, this, [this] { select(); });  // keyboard and accessibility presses
  // Selection is looked up while painting, so a repaint is enough to show or clear it.
  connect(&git_, &NimbarGitBoard::changed, this, [this] { QWidget::update(); });
}

// Hands out one static by reference, so assigning to it changes the presenter for all rows from
// the next right press on.
std::function<void(const std::vector<GitMenuEntry>&, QPoint, QWidget*)>& GitHistoryRow::menuPresenter() {
  static std::function<void(const std::vector<GitMenuEntry>&, QPoint, QWidget*)> presenter = showGitMenu;
  return presenter;
}

bool GitHistoryRow::isSelected() const { return git_.selectedHistory == key_; }

QSize GitHistoryRow::sizeHint() const { return {320, static_cast<int>(gitRowHeight)}; }

void GitHistoryRow::select() { git_.selectHistory(key_); }

// The base class is not called, so a mouse press raises no clicked signal and selects once. The
// menu is built after the board has been told of the selection.
void GitHistoryRow::mousePressEvent(QMouseEvent* event) {
  event->accept();
  select();
  if (event->button() == Qt::RightButton && menu_) menuPresenter()(menu_(), event->globalPosition().toPoint(), this);
}

// Qt delivers the second press of a double click as this event instead of a plain press, so the
// row opens once and the first press has already selected it.
void GitHistoryRow::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  select();
  if (event->button() == Qt::LeftButton && open_) open_();
}

void GitHistoryRow::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void GitHistoryRow::wheelEvent(QWheelEvent* event) {
  // The list under the row scrolls: hand the turn to the nearest scroll area.
  for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
    auto* scroll = qobject_cast<QAbstractScrollArea*>(up);
    if (!scroll) continue;
    // The copy needs a position in the viewport's own coordinates. sendEvent delivers before it
    // returns, so the copy can live on the stack.
    const QPointF at = scroll->viewport()->mapFromGlobal(event->globalPosition());
    QWheelEvent copy(at, event->globalPosition(), event->pixelDelta(), event->angleDelta(), event->buttons(),
                     event->modifiers(), event->phase(), event->inverted(), event->source());
    QCoreApplication::sendEvent(scroll->viewport(), &copy);
    event->accept();
    return;
  }
  event->ignore();
}

void GitHistoryRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = rect();
  if (isSelected()) {
    QColor fill = accent();
    fill.setAlphaF(0.4);
    painter.fillRect(bounds, fill);
    painter.fillRect(QRectF(0, 0, 3, bounds.height()), accent());
  }
  paintContent(painter);
}

// Lays out graph and title from the left and the detail from the right. With two lanes of 10 the
// graph is 24 wide and the title starts at 6 + 24 + 6 = 36; in a row 320 wide with a detail of
// 100, the title gets 320 - 36 - 100 - 12 = 172. The doubled padding is the right margin plus the
// gap between title and detail.
void GitHistoryRow::paintContent(QPainter& painter) {
  const QRectF bounds = rect();
  double x = rowPadding;
  if (content_.graph) {
    const double width = gitGraphWidth(content_.lanes);
    gitPaintGraphRow(painter, QRectF(x, 0, width, bounds.height()), *content_.graph, false, Qt::black);
    x += width + 6;
  }
  const QFont detailFont = nimbarFont(10, QFont::Normal, NimbarFontDesign::Monospaced);
  const QString detail = QString::fromStdString(content_.detail);
  const double detailWidth = QFontMetricsF(detailFont).horizontalAdvance(detail);
  painter.setFont(nimbarFont(11));
  painter.setPen(nimbarForeground(nimbarColors(), false));
  const QRectF titleArea(x, 0, bounds.width() - x - detailWidth - 2 * rowPadding, bounds.height());
  painter.drawText(titleArea, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(painter.font()).elidedText(text(), Qt::ElideRight, titleArea.width()));
  painter.setFont(detailFont);
  painter.setPen(QColor(0x8E, 0x8E, 0x93));
  painter.drawText(QRectF(0, 0, bounds.width() - rowPadding, bounds.height()), Qt::AlignRight | Qt::AlignVCenter, detail);
}

}  // namespace nimbar
