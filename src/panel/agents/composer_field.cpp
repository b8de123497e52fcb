/*
 * Backs a wrapping text entry and the row of picture chips that goes with it. The field recomputes
 * its top and bottom margins on each text, placeholder or size change, so a few lines sit in its
 * vertical middle and a long text starts at the top. Edits and Return presses leave it as signals;
 * text set from outside goes through a flag that holds the edit signal back. The chips likewise
 * only ask for a removal: a chip goes away when the owner passes a new list.
 */
#include "panel/agents/composer_field.h"

#include "core/language.h"
#include "panel/controls/panel_font.h"
#include "panel/controls/tip_window.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

constexpr double kChipSide = 22;
constexpr double kChipRadius = 4;
constexpr double kFieldFont = 12.5;

bool isReturn(const QKeyEvent* event) { return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter; }

}  // namespace

AgentComposerField::AgentComposerField(const QString& placeholder, QWidget* parent) : QPlainTextEdit(parent) {
  setFrameShape(QFrame::NoFrame);
  setFont(nimbarFont(kFieldFont));
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTabChangesFocus(true);
  setAttribute(Qt::WA_MacShowFocusRect, false);
  setStyleSheet("QPlainTextEdit { background: transparent; }");
  viewport()->setAutoFillBackground(false);
  document()->setDocumentMargin(0);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setPlaceholder(placeholder);
  // Centring runs for quiet changes too, since the number of lines may differ; only the signal is
  // held back.
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    centreText();
    if (!quiet_) emit edited(toPlainText());
  });
}

void AgentComposerField::setPlaceholder(const QString& placeholder) {
  // Unchanged text ends here, before the accessible name and the margins are touched.
  if (placeholderText() == placeholder) return;
  setPlaceholderText(placeholder);
  setAccessibleName(placeholder);
  centreText();
}

void AgentComposerField::setTextColor(const QColor& color) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Text, color);
  // The placeholder keeps this grey whatever text colour is given.
  palette.setColor(QPalette::PlaceholderText, QColor(128, 128, 128));
  setPalette(palette);
}

void AgentComposerField::setTextQuietly(const QString& text) {
  // Stops an owner that echoes an edit back from throwing the cursor to the end while the user
  // types in the middle.
  if (text == toPlainText()) return;
  quiet_ = true;
  setPlainText(text);
  moveCursor(QTextCursor::End);
  quiet_ = false;
}

void AgentComposerField::keyPressEvent(QKeyEvent* event) {
  if (!isReturn(event)) return QPlainTextEdit::keyPressEvent(event);
  // Enter on the number pad carries KeypadModifier; left in, it would fail the test for no
  // modifiers below and never submit.
  const auto mods = event->modifiers() & ~Qt::KeypadModifier;
  if (mods & (Qt::ShiftModifier | Qt::AltModifier)) {
    insertPlainText("\n");
  } else if (mods == Qt::NoModifier && submits_) {
    emit submitted();
  }
  // Return is swallowed in each case, also when nothing was done with it (Control held, or a field
  // that does not submit), so it does not go on to a parent widget.
  event->accept();
}

void AgentComposerField::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  emit focusChanged(true);
}

void AgentComposerField::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  emit focusChanged(false);
}

void AgentComposerField::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  centreText();
}

int AgentComposerField::placeholderLines(int width) const {
  if (placeholderText().isEmpty()) return 1;
  // The frame is off and so is the scroll bar: the viewport, where the
  // placeholder wraps, is as wide as the field.
  const QFontMetricsF metrics(font());
  const QRectF box = metrics.boundingRect(QRectF(0, 0, std::max(1, width), 1e6), Qt::TextWordWrap, placeholderText());
  // The 0.01 absorbs rounding in the measured height: a ratio of 2.004 gives ceil(1.994) = 2
  // lines, where a plain ceil would give 3. The result is at least 1.
  return std::max(1, static_cast<int>(std::ceil(box.height() / metrics.lineSpacing() - 0.01)));
}

// Keeps the lines in the middle of the field while they fit; an empty
// field's lines are those of its placeholder.
void AgentComposerField::centreText() {
  // The layout of a QPlainTextEdit reports its document height in lines, not in pixels, so the
  // number is multiplied by the line spacing afterwards.
  const int lines = document()->isEmpty() ? placeholderLines(width())
                                          : std::max(1, static_cast<int>(document()->documentLayout()->documentSize().height()));
  const int used = lines * fontMetrics().lineSpacing();
  // In a field 35 high with two lines of 15, 5 are left over: 2 go above and 3 below. Text taller
  // than the field makes both margins 0.
  const int margin = std::max(0, (height() - used) / 2);
  setViewportMargins(0, margin, 0, std::max(0, height() - used - margin));
}

AgentImageChip::AgentImageChip(const std::string& path, QWidget* parent)
    : QAbstractButton(parent), path_(path), picture_(QString::fromStdString(path)) {
  setFixedSize(sizeHint());
  setCursor(Qt::PointingHandCursor);
  const QString title = LQ("移除这张图片", "Remove this image");
  setAccessibleName(title);
  setAccessibleDescription(QString::fromStdString(path));
  nimbarTip(this, title);
}

void AgentImageChip::paintEvent(QPaintEvent*) {
  // A picture that did not load leaves the chip blank, yet it can still be pressed to remove the
  // entry.
  if (picture_.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(0, 0, kChipSide, kChipSide), kChipRadius, kChipRadius);
  p.setClipPath(clip);
  // Fill the square, cutting what overflows (the middle stays).
  const QSizeF size = QSizeF(picture_.size()).scaled(QSizeF(kChipSide, kChipSide), Qt::KeepAspectRatioByExpanding);
  p.drawImage(QRectF((kChipSide - size.width()) / 2, (kChipSide - size.height()) / 2, size.width(), size.height()),
              picture_);
}

AgentImageChips::AgentImageChips(QWidget* parent) : QWidget(parent) {
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(8);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  hide();
}

void AgentImageChips::setImages(const std::vector<std::string>& images) {
  if (images == images_) return;
  images_ = images;
  // A chip may be the sender of the press that led here: it goes later.
  for (auto* chip : chips_) {
    // Deletion waits for the event loop, so the old chip is taken out of the row and hidden now;
    // otherwise it would show beside its successors.
    row_->removeWidget(chip);
    chip->hide();
    chip->deleteLater();
  }
  chips_.clear();
  for (const auto& path : images_) {
    auto* chip = new AgentImageChip(path, this);
    // The path is captured by value because images_ may be replaced while this chip still exists.
    connect(chip, &QAbstractButton::clicked, this, [this, path] { emit removeRequested(path); });
    row_->addWidget(chip);
    chips_.push_back(chip);
  }
  setVisible(!images_.empty());
  updateGeometry();
}

}  // namespace nimbar
