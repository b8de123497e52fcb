/*
 * Shows one menu row with a title and a set of duration pills, and reports the duration chosen.
 * The action makes a view for its menu, the view makes the pills, and a pick travels back through
 * choose(), whether it comes from a mouse release on the view or a pill's clicked signal.
 * pillRects() is the one source of pill positions, used both to place the pills and to find the
 * one under the pointer. The hovered duration lives in the view, and each pill reads it when
 * painting. choose() closes the menus before running the closure.
 */
#include "panel/controls/pause_menu_row.h"

#include "core/language.h"
#include "panel/controls/panel_font.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

QFont pillFont() { return nimbarFont(12); }

// One duration pill: a button for screen readers and keyboard presses; the
// row handles the pointer, so the pill lets mouse events through to it.
class PausePill : public QAbstractButton {
 public:
  PausePill(int minutes, NimbarPauseRowView* row) : QAbstractButton(row), minutes_(minutes), row_(row) {
    setText(NimbarPauseMenuRow::label(minutes));
    setFont(pillFont());
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("nimbar-pause-%1").arg(minutes));
    connect(this, &QAbstractButton::clicked, row, [row, minutes] { row->choose(minutes); });
  }

  int minutes() const { return minutes_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const bool lit = row_->hovered() == minutes_;
    const QColor ink = palette().color(QPalette::WindowText);
    QColor wash = ink;
    wash.setAlphaF(0.08f);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, lit ? palette().color(QPalette::Highlight) : wash);
    painter.setPen(lit ? QColor(Qt::white) : ink);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
  }

 private:
  int minutes_;
  NimbarPauseRowView* row_;
};

QMenu* enclosingMenu(QWidget* widget) {
  for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
    if (auto* menu = qobject_cast<QMenu*>(w)) return menu;
  }
  return nullptr;
}

// The open menu that shows `menu` as its submenu.
QMenu* parentMenu(QMenu* menu) {
  // A submenu hangs in its parent through its menuAction(), so the parent is among the objects
  // that action was added to. Hidden menus are passed over, as an action can sit in several.
  for (QObject* object : menu->menuAction()->associatedObjects()) {
    auto* parent = qobject_cast<QMenu*>(object);
    if (parent && parent != menu && parent->isVisible()) return parent;
  }
  return nullptr;
}

void closeMenuChain(QWidget* from) {
  // The whole chain is gathered before anything is hidden, since parentMenu() finds visible menus
  // only. The pointers are guarded because hiding one menu may destroy another.
  std::vector<QPointer<QMenu>> chain;
  for (QMenu* menu = enclosingMenu(from); menu; menu = parentMenu(menu)) {
    // Stops when the links lead back to a menu already seen, which would otherwise loop for ever.
    if (std::find(chain.begin(), chain.end(), menu) != chain.end()) break;
    chain.emplace_back(menu);
  }
  for (const auto& menu : chain) {
    if (menu) menu->hide();
  }
}

}  // namespace

// The row's view draws the title; the action holds it too, to name the row
// for a screen reader.
NimbarPauseMenuRow::NimbarPauseMenuRow(Pick pick, QObject* parent)
    : QWidgetAction(parent), pick_(std::move(pick)) {
  setText(title());
}

QString NimbarPauseMenuRow::title() { return LQ("暂停自动弹出", "Pause auto pop-ups"); }

QString NimbarPauseMenuRow::label(int minutes) {
  // Whole hours by integer division: 60 gives "1 hr" and 120 "2 hr", so longer durations have to
  // be multiples of 60 to read right.
  if (minutes > 59) return QString::number(minutes / 60) + LQ(" 小时", " hr");
  return QString::number(minutes) + LQ(" 分钟", " min");
}

QWidget* NimbarPauseMenuRow::createWidget(QWidget* parent) {
  return new NimbarPauseRowView(pick_, parent);
}

NimbarPauseRowView::NimbarPauseRowView(NimbarPauseMenuRow::Pick pick, QWidget* parent)
    : QWidget(parent), pick_(std::move(pick)), title_(NimbarPauseMenuRow::title()) {
  setAccessibleName(title_);
  // Without tracking, move events come only while a button is held, and no pill would light up on
  // hover.
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  for (int minutes : NimbarPauseMenuRow::durations) new PausePill(minutes, this);
}

double NimbarPauseRowView::pillWidth(int minutes) const {
  return std::ceil(QFontMetricsF(pillFont()).horizontalAdvance(NimbarPauseMenuRow::label(minutes))) +
         2 * pillPad;
}

QSize NimbarPauseRowView::sizeHint() const {
  const auto& durations = NimbarPauseMenuRow::durations;
  double width = gap * double(durations.size() - 1);
  for (int minutes : durations) width += pillWidth(minutes);
  width += std::ceil(QFontMetricsF(font()).horizontalAdvance(title_)) + 16 + 20;
  width += inset;
  return QSize(int(std::ceil(width)), rowHeight);
}

std::vector<std::pair<int, QRectF>> NimbarPauseRowView::pillRects() const {
  std::vector<std::pair<int, QRectF>> rects;
  // Laid out from the right edge: the last duration ends at width() - inset, and each earlier one
  // a gap further left. Reversing at the end restores the order of the durations.
  double x = width() - inset;
  const auto& durations = NimbarPauseMenuRow::durations;
  for (auto it = durations.rbegin(); it != durations.rend(); ++it) {
    const double w = pillWidth(*it);
    rects.emplace_back(*it, QRectF(x - w, (height() - pillHeight) / 2, w, pillHeight));
    x -= w + gap;
  }
  std::reverse(rects.begin(), rects.end());
  return rects;
}

std::optional<int> NimbarPauseRowView::minutes(const QPointF& at) const {
  for (const auto& [minutes, rect] : pillRects()) {
    if (rect.contains(at)) return minutes;
  }
  // Between pills or over the title there is no pill, so a release there picks nothing.
  return std::nullopt;
}

void NimbarPauseRowView::choose(int minutes) {
  // Copied first: a menu may let go of this row as it closes.
  const auto pick = pick_;
  closeMenuChain(this);
  if (pick) pick(minutes);
}

void NimbarPauseRowView::setHovered(std::optional<int> minutes) {
  if (minutes == hovered_) return;
  hovered_ = minutes;
  ++hoverRedraws_;
  // The pill that loses the highlight has to repaint as well as the one that gains it. PausePill
  // has no Q_OBJECT, so the search goes by QAbstractButton: the view's direct button children must
  // all be pills.
  for (auto* pill : findChildren<PausePill*>(QString(), Qt::FindDirectChildrenOnly)) pill->update();
}

void NimbarPauseRowView::resizeEvent(QResizeEvent*) {
  const auto rects = pillRects();
  for (auto* pill : findChildren<PausePill*>(QString(), Qt::FindDirectChildrenOnly)) {
    for (const auto& [minutes, rect] : rects) {
      // toAlignedRect() rounds outwards to whole pixels, so a fractional pill width is not cut
      // short.
      if (minutes == pill->minutes()) pill->setGeometry(rect.toAlignedRect());
    }
  }
}

void NimbarPauseRowView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.setFont(font());
  const QFontMetricsF metrics(font());
  const double top = (height() - metrics.height()) / 2;
  painter.drawText(QPointF(inset, top + metrics.ascent()), title_);
}

void NimbarPauseRowView::mouseMoveEvent(QMouseEvent* event) {
  setHovered(minutes(event->position()));
  event->accept();
}

void NimbarPauseRowView::mousePressEvent(QMouseEvent* event) {
  // Taken, so the menu does not treat the press as choosing the row.
  event->accept();
}

void NimbarPauseRowView::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  // The release alone decides: pressing on one pill and letting go over another picks the second.
  if (auto picked = minutes(event->position())) choose(*picked);
}

void NimbarPauseRowView::leaveEvent(QEvent*) { setHovered(std::nullopt); }

}  // namespace nimbar
