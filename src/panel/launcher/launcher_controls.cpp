/*
 * Paints the launcher's small controls by hand: icon buttons, text chips and a picker that opens a
 * menu. One glyph painter draws the icons from fractions of a box, so buttons and picker share the
 * art at different sizes. Setters store colours and ask for a repaint, and the paint events read
 * that state. The picker builds a new menu for each accepted click and hands it to the installed
 * controller to show; without a controller nothing opens.
 */
#include "panel/launcher/launcher_controls.h"

#include "panel/controls/focus_ring.h"
#include "panel/controls/panel_font.h"
#include "panel/nimbar_controller.h"
#include "panel/nimbar_install.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cmath>

namespace nimbar {

namespace {

constexpr double kPickerHeight = 24;
constexpr double kPickerPadding = 8;
constexpr double kPickerGap = 4;
// Caps the preferred width only: a picker laid out wider lets its text use the extra room.
constexpr int kPickerTextMax = 80;

// Replaces the alpha instead of multiplying it, so a translucent colour can come out more opaque.
QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

// Adds a four-pointed star: each curve joins two tips with the centre as its control point, which
// pulls the sides inward. With r = 4 around (10, 10) the tips are (10, 6), (14, 10), (10, 14) and
// (6, 10).
void sparkle(QPainterPath& path, QPointF c, double r) {
  path.moveTo(c.x(), c.y() - r);
  path.quadTo(c, QPointF(c.x() + r, c.y()));
  path.quadTo(c, QPointF(c.x(), c.y() + r));
  path.quadTo(c, QPointF(c.x() - r, c.y()));
  path.quadTo(c, QPointF(c.x(), c.y() - r));
}

}  // namespace

// Lines that end on the edge of b reach width / 2 beyond it because of the round caps, so the box
// needs some room around it.
void paintLauncherGlyph(QPainter& p, LauncherGlyph glyph, const QRectF& b, const QColor& color, double width) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  const QPointF c = b.center();
  const double w = b.width(), h = b.height();
  switch (glyph) {
    case LauncherGlyph::plus:
      p.drawLine(QPointF(c.x() - w / 2, c.y()), QPointF(c.x() + w / 2, c.y()));
      p.drawLine(QPointF(c.x(), c.y() - h / 2), QPointF(c.x(), c.y() + h / 2));
      break;
    case LauncherGlyph::sparkles: {
      QPainterPath path;
      sparkle(path, c + QPointF(-w * 0.12, h * 0.1), w * 0.38);
      sparkle(path, c + QPointF(w * 0.32, -h * 0.3), w * 0.18);
      // The stars are filled without an outline, so width has no effect on them.
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawPath(path);
      break;
    }
    case LauncherGlyph::folder: {
      QPainterPath path;
      path.moveTo(b.left(), b.top() + h * 0.15);
      path.lineTo(b.left() + w * 0.4, b.top() + h * 0.15);
      path.lineTo(b.left() + w * 0.5, b.top() + h * 0.3);
      path.lineTo(b.right(), b.top() + h * 0.3);
      path.lineTo(b.right(), b.bottom() - h * 0.1);
      path.lineTo(b.left(), b.bottom() - h * 0.1);
      path.closeSubpath();
      p.drawPath(path);
      break;
    }
    case LauncherGlyph::terminal:
      p.drawRoundedRect(b.adjusted(0, h * 0.1, 0, -h * 0.1), 2, 2);
      p.drawPolyline(QPolygonF{QPointF(b.left() + w * 0.22, b.top() + h * 0.38), QPointF(b.left() + w * 0.4, c.y()),
                               QPointF(b.left() + w * 0.22, b.bottom() - h * 0.38)});
      p.drawLine(QPointF(c.x(), b.bottom() - h * 0.35), QPointF(b.right() - w * 0.2, b.bottom() - h * 0.35));
      break;
    case LauncherGlyph::chevron:
      p.drawPolyline(QPolygonF{QPointF(b.left(), b.top() + h * 0.3), QPointF(c.x(), b.bottom() - h * 0.25),
                               QPointF(b.right(), b.top() + h * 0.3)});
      break;
    case LauncherGlyph::xmark:
      p.drawLine(b.topLeft(), b.bottomRight());
      p.drawLine(b.topRight(), b.bottomLeft());
      break;
  }
  p.restore();
}

LauncherSymbolButton::LauncherSymbolButton(LauncherGlyph glyph, QSize frame, double symbol, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), frame_(frame), symbol_(symbol) {
  setFixedSize(frame);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
}

void LauncherSymbolButton::setColor(QColor color) {
  color_ = color;
  update();
}

void LauncherSymbolButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The glyph box is three quarters of the symbol size: a symbol of 12 in a frame 24 wide gives a
  // box of 9, starting at 7.5, with the heavier 1.8 stroke.
  const double s = symbol_ * 0.75;
  const QRectF box(QPointF((width() - s) / 2, (height() - s) / 2), QSizeF(s, s));
  paintLauncherGlyph(p, glyph_, box, isDown() ? withAlpha(color_, 0.6) : color_, symbol_ >= 12 ? 1.8 : 1.5);
  p.setRenderHint(QPainter::Antialiasing);
  nimbarPaintFocusRing(p, *this, QRectF(rect()), 6);
}

LauncherChip::LauncherChip(const QString& text, QWidget* parent) : QAbstractButton(parent) {
  setText(text);
  setAccessibleName(text);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
}

void LauncherChip::setChosen(bool chosen, QColor fg) {
  chosen_ = chosen;
  fg_ = fg;
  setChecked(chosen);
  update();
}

QSize LauncherChip::sizeHint() const {
  // Measured in DemiBold even while the chip is not chosen, so choosing it does not change its
  // size. A text 30.2 wide gives 31 + 18 = 49.
  const QFontMetricsF metrics(nimbarFont(11, QFont::DemiBold), this);
  return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 18, 22};
}

void LauncherChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (chosen_) {
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(fg_, 0.1));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
  }
  p.setFont(nimbarFont(11, chosen_ ? QFont::DemiBold : QFont::Normal));
  p.setPen(chosen_ ? fg_ : QColor(Qt::gray));
  p.drawText(rect(), Qt::AlignCenter, text());
}

AgentLaunchPicker::AgentLaunchPicker(LauncherGlyph icon, std::function<QMenu*()> menu, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), build_(std::move(menu)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  connect(this, &QAbstractButton::clicked, this, &AgentLaunchPicker::popUp);
}

void AgentLaunchPicker::setColors(QColor fg, QColor ink) {
  fg_ = fg;
  ink_ = ink;
  update();
}

QSize AgentLaunchPicker::sizeHint() const {
  const QFontMetrics metrics(nimbarFont(11.5, QFont::Medium), this);
  // The 11 and 8 in the sum below are the room for icon and chevron. A text at the cap gives 16 +
  // 11 + 4 + 80 + 4 + 8 + 2 = 125.
  const int textWidth = std::min(metrics.horizontalAdvance(text()), kPickerTextMax);
  // May shrink to a short middle-elided text when the row is tight.
  return {static_cast<int>(kPickerPadding * 2 + 11 + kPickerGap + textWidth + kPickerGap + 8 + 2),
          static_cast<int>(kPickerHeight)};
}

// At 60 wide the paint event has 17 left for the text, which it elides to fit.
QSize AgentLaunchPicker::minimumSizeHint() const { return {60, static_cast<int>(kPickerHeight)}; }

QPoint AgentLaunchPicker::menuPoint() const { return mapToGlobal(QPoint(0, height() + 4)); }

// Takes charge of the menu: with no controller to show it, the menu is deleted once control
// returns to the event loop. A null menu is ignored.
void agentPopUp(QMenu* menu, QPoint below) {
  auto* controller = nimbarInstalledController();
  if (!menu) return;
  if (!controller) return menu->deleteLater();
  controller->popUp(menu, below);
}

void AgentLaunchPicker::popUp() {
  auto* controller = nimbarInstalledController();
  // These checks come before the old menu is dropped, so a refused click leaves menu_ as it was.
  if (!controller || controller->menuJustClosed()) return;
  if (menu_) menu_->deleteLater();
  menu_ = build_ ? build_() : nullptr;
  if (!menu_) return;
  // Passing the menu's own flags keeps it a popup window; setParent with the parent alone would
  // drop the window type and embed it in the picker. As its parent, the picker also deletes the
  // menu when it goes.
  menu_->setParent(this, menu_->windowFlags());
  agentPopUp(menu_, menuPoint());
}

void AgentLaunchPicker::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(ink_, isDown() ? 0.12 : 0.06));
  p.drawRoundedRect(QRectF(rect()), 7, 7);
  double x = kPickerPadding;
  paintLauncherGlyph(p, icon_, QRectF(x, (height() - 10.5) / 2, 10.5, 10.5), fg_, 1.2);
  x += 11 + kPickerGap;
  const QFont font = nimbarFont(11.5, QFont::Medium);
  p.setFont(font);
  p.setPen(fg_);
  // Takes away the same parts that sizeHint adds: a picker 125 wide leaves 125 - 23 - 20 = 82, the
  // 80 of text and the 2 spare. Below 43 the room turns negative, hence the floor of 0 for the
  // elision.
  const int room = static_cast<int>(width() - x - kPickerGap - 8 - kPickerPadding);
  const QString shown = QFontMetrics(font).elidedText(text(), Qt::ElideMiddle, std::max(room, 0));
  p.drawText(QRectF(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
  paintLauncherGlyph(p, LauncherGlyph::chevron, QRectF(width() - kPickerPadding - 7, (height() - 7) / 2.0, 7, 7),
                     QColor(Qt::gray), 1.3);
}

}  // namespace nimbar
