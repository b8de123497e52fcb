#include "tabs/map/map_controls.h"

#include "core/language.h"
#include "map/map_glyphs.h"
#include "model/model_map.h"
#include "model/nimbar_model.h"
#include "panel/controls/tip_window.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace nimbar {

namespace {

constexpr double kWidth = 24;
constexpr double kZoomStep = 1.3;

std::function<void(QPainter&, QRectF, QColor)> textLabel(const QString& text) {
  return [text](QPainter& p, QRectF r, QColor color) {
    QFont font;
    font.setPointSizeF(14);
    p.setFont(font);
    p.setPen(color);
    p.drawText(r, Qt::AlignCenter, text);
  };
}

}  // namespace

NimbarMapControlButton::NimbarMapControlButton(double height, const QString& help,
                                               std::function<void(QPainter&, QRectF, QColor)> label, QWidget* parent)
    : QAbstractButton(parent), height_(height), label_(std::move(label)), palette_(NimbarMapPalette::make(false)) {
  setAccessibleName(help);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
  nimbarTip(this, help);
}

void NimbarMapControlButton::setPalette(const NimbarMapPalette& palette) {
  palette_ = palette;
  update();
}

QSize NimbarMapControlButton::sizeHint() const { return QSize(int(kWidth), int(height_)); }

void NimbarMapControlButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (hovering_) {
    QColor wash = palette_.controlText;
    wash.setAlphaF(0.1f);
    p.fillRect(rect(), wash);
  }
  label_(p, QRectF(rect()), palette_.controlText);
}

void NimbarMapControlButton::enterEvent(QEnterEvent*) {
  hovering_ = true;
  update();
}

void NimbarMapControlButton::leaveEvent(QEvent*) {
  hovering_ = false;
  update();
}

NimbarMapControls::NimbarMapControls(NimbarModel& model, QWidget* parent)
    : QWidget(parent), model_(model), palette_(NimbarMapPalette::make(false)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(1);  // the dividers
  auto add = [&](double height, const QString& help, auto label, std::function<void()> action) {
    auto* button = new NimbarMapControlButton(height, help, label, this);
    connect(button, &QAbstractButton::clicked, this, action);
    column->addWidget(button);
    buttons_.push_back(button);
  };
  add(22, LQ("放大（双指张开）", "Zoom in (pinch out)"), textLabel("+"), [this] { nimbarMapZoomBy(model_, kZoomStep); });
  add(21, LQ("缩小（双指捏合）", "Zoom out (pinch in)"), textLabel(QStringLiteral("\u2212")),
      [this] { nimbarMapZoomBy(model_, 1 / kZoomStep); });
  add(23, LQ("定位当前任务", "Locate current task"),
      [](QPainter& p, QRectF r, QColor color) {
        drawNimbarLocateGlyph(p, QRectF(r.center() - QPointF(6.5, 6.5), QSizeF(13, 13)), color);
      },
      [this] { nimbarMapLocate(model_); });
  setFixedSize(sizeHint());
}

void NimbarMapControls::setPalette(const NimbarMapPalette& palette) {
  palette_ = palette;
  for (auto* b : buttons_) b->setPalette(palette);
  update();
}

QSize NimbarMapControls::sizeHint() const { return QSize(int(kWidth), 22 + 1 + 21 + 1 + 23); }

void NimbarMapControls::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 7, 7);
  p.fillPath(shape, palette_.control);
  p.setClipPath(shape);
  p.fillRect(QRectF(0, 22, width(), 1), palette_.edge);
  p.fillRect(QRectF(0, 44, width(), 1), palette_.edge);
  p.strokePath(shape, QPen(palette_.edge, 2));  // half of it falls inside the clip: a 1-point inner line
}

}  // namespace nimbar
