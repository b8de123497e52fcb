#include "onboarding/views/app_tile.h"

#include "onboarding/views/brand_mark.h"
#include "panel/controls/panel_font.h"

#include <QCoreApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

namespace nimbar {

NimbarAppTile::NimbarAppTile(const QString& name, bool draggable, QWidget* parent)
    : QWidget(parent), name_(name), draggable_(draggable) {
  setObjectName("nimbar-permission-guide-tile");
  setAccessibleName(name);
  resize(300, 41);
  if (draggable_) setCursor(Qt::OpenHandCursor);
}

QUrl NimbarAppTile::applicationUrl() { return QUrl::fromLocalFile(QCoreApplication::applicationFilePath()); }

void NimbarAppTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.3), 0.5));
  p.setBrush(QColor::fromRgbF(1, 1, 1, 0.08));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 6, 6);
  nimbarPaintBrandMark(p, QRectF(6, 6.5, 28, 28), 0, false);
  p.setPen(Qt::white);
  p.setFont(nimbarFont(13));
  const QRectF label(41, 11.5, width() - 49, 18);
  p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
             p.fontMetrics().elidedText(name_, Qt::ElideRight, int(label.width())));
}

// The drag starts on the movement, not on the press; one drag a press.
void NimbarAppTile::mousePressEvent(QMouseEvent* event) {
  if (!draggable_) {
    QWidget::mousePressEvent(event);
    return;
  }
  pressedAt_ = event->position().toPoint();
  armed_ = true;
  event->accept();
}

void NimbarAppTile::mouseMoveEvent(QMouseEvent* event) {
  if (!draggable_ || !armed_ || !(event->buttons() & Qt::LeftButton)) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  event->accept();
  startDrag();
}

void NimbarAppTile::startDrag() {
  armed_ = false;
  auto* drag = new QDrag(this);
  auto* mime = new QMimeData;
  mime->setUrls({applicationUrl()});
  drag->setMimeData(mime);
  drag->setPixmap(grab());
  drag->setHotSpot(pressedAt_);
  const Qt::DropAction action = runDrag ? runDrag(*drag) : drag->exec(Qt::CopyAction);
  // A target inside this application is one of our own windows: nothing
  // was granted there.
  const bool copiedOut = (action & Qt::CopyAction) && !drag->target();
  // The drag stays: the other program may fetch the file's address after
  // the drop; the platform lets the drag go when that is over.
  if (copiedOut && onDrop) onDrop();
}

}  // namespace nimbar
