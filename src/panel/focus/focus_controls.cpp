/*
 * Provides the small widgets the focus views are built from: labels, frameless buttons, rows of
 * squares, a segmented progress bar and a text field tied to the model. Most paint themselves from
 * values given at construction; the progress bar takes new values through set, and the bound field
 * follows the model's fieldChanged signal. They work out their preferred size from their text,
 * counts or layout, so the surrounding layouts can place them without fixed sizes.
 */
#include "panel/focus/focus_controls.h"

#include "model/nimbar_model.h"
#include "panel/controls/panel_font.h"
#include "panel/focus/focus_metrics.h"

#include <QChildEvent>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace nimbar {

QColor focusGray() { return QColor(0x8E, 0x8E, 0x93); }

QLabel* focusLabel(const QString& text, double pt, QFont::Weight weight, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Set before the text, so a task title containing tags is shown literally.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(nimbarFont(pt, weight));
  QPalette palette = label->palette();
  // Inside a row button the label reads the button's text role.
  for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) palette.setColor(role, color);
  label->setPalette(palette);
  return label;
}

FocusTextButton::FocusTextButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QAbstractButton(parent), color_(color) {
  setText(text);
  setFont(font);
  setAccessibleName(text);
  setCursor(Qt::PointingHandCursor);
  // The width may shrink below the hint, and paintEvent then cuts the text with an ellipsis.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize FocusTextButton::sizeHint() const {
  const QFontMetrics metrics(font());
  return QSize(metrics.horizontalAdvance(text()) + 2, metrics.height() + 4);
}

void FocusTextButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor color = color_;
  // The factors scale the colour's own alpha, so an already translucent colour keeps its
  // proportion: 0.5 drops to 0.3 while pressed.
  if (!isEnabled()) color.setAlphaF(color.alphaF() * 0.4);
  if (isDown()) color.setAlphaF(color.alphaF() * 0.6);
  painter.setPen(color);
  painter.setFont(font());
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(text(), Qt::ElideRight, width()));
}

FocusRowButton::FocusRowButton(const QString& name, QWidget* parent) : QAbstractButton(parent) {
  setText(name);
  setAccessibleName(name);
  setCursor(Qt::PointingHandCursor);
}

// A plain abstract button knows nothing of its layout, so the size is taken from there; without a
// layout an invalid size means no preference.
QSize FocusRowButton::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(); }
QSize FocusRowButton::minimumSizeHint() const { return layout() ? layout()->minimumSize() : QSize(); }

void FocusRowButton::paintEvent(QPaintEvent*) {
  if (!isDown()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(128, 128, 128, 30));
  painter.drawRoundedRect(rect(), 6, 6);
}

// Each widget added to the row stops taking mouse events, so a press on a label reaches the
// button. This covers nested widgets too, as the attribute also applies to a widget's children.
void FocusRowButton::childEvent(QChildEvent* event) {
  QAbstractButton::childEvent(event);
  if (event->added() && event->child()->isWidgetType())
    static_cast<QWidget*>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
}

FocusSquares::FocusSquares(int count, double size, double gap, const QColor& color, QWidget* parent)
    : QWidget(parent), count_(std::max(count, 0)), size_(size), gap_(gap), color_(color) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize FocusSquares::sizeHint() const {
  // Four squares of 8 with gaps of 3 take 32 + 9 = 41. Zero is handled apart, as the formula would
  // give a negative width of one gap.
  const double width = count_ > 0 ? count_ * size_ + (count_ - 1) * gap_ : 0;
  return QSize(int(std::ceil(width)), int(std::ceil(size_)));
}

void FocusSquares::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  for (int i = 0; i < count_; ++i) painter.fillRect(QRectF(i * (size_ + gap_), 0, size_, size_), color_);
}

FocusSegments::FocusSegments(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FocusSegments::set(int lit, const QColor& accent, bool light) {
  // Unchanged values cause no repaint, so this may be called on every tick.
  if (lit == lit_ && accent == accent_ && light == light_) return;
  lit_ = lit;
  accent_ = accent;
  light_ = light;
  update();
}

QSize FocusSegments::sizeHint() const { return QSize(200, int(nimbarFocusSegmentHeight)); }

void FocusSegments::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const double gaps = nimbarFocusSegmentGap * (nimbarFocusSegments - 1);
  // The 29 gaps come off first and the rest is shared as a fraction: at width 200, (200 - 58) / 30
  // is about 4.73 each, so the bar fills the width without a remainder.
  const double each = (width() - gaps) / nimbarFocusSegments;
  const QColor unlit = light_ ? QColor(0, 0, 0, 26) : QColor(255, 255, 255, 26);
  for (int i = 0; i < nimbarFocusSegments; ++i)
    painter.fillRect(QRectF(i * (each + nimbarFocusSegmentGap), 0, each, nimbarFocusSegmentHeight),
                     i < lit_ ? accent_ : unlit);
}

// The field and the model are held by reference and must outlive this widget. The name must match
// the one fieldChanged reports for this field, or model changes will not show.
FocusBoundField::FocusBoundField(NimbarModel& model, Field<std::string>& field, const char* name,
                                 const QString& placeholder, std::function<void()> submit, QWidget* parent)
    : QLineEdit(parent), field_(field), name_(name) {
  setPlaceholderText(placeholder);
  setAccessibleName(placeholder);
  setText(QString::fromStdString(*field_));
  // textEdited fires for the user's edits and not for setText, so text coming from the model is
  // not written back to it.
  connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { field_ = text.toStdString(); });
  connect(&model, &NimbarModel::fieldChanged, this, [this](const char* changed) {
    if (name_ != changed) return;
    const QString text = QString::fromStdString(*field_);
    // setText moves the caret to the end, so it is skipped for text that is already equal, such as
    // what was just typed.
    if (this->text() != text) setText(text);
  });
  connect(this, &QLineEdit::returnPressed, this, [submit = std::move(submit)] {
    if (submit) submit();
  });
}

}  // namespace nimbar
