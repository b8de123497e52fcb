/*
 * Draws the row of focus lengths and reports the one the user picks. Each fixed length has a chip
 * at the same index as in nimbarDurationChoices, and refresh and chip rely on that pairing. A
 * click on a fixed chip goes straight to the pick callback, while the custom chip only toggles the
 * model's customDuration, and Return in the minutes field ends in commitCustom. The selected
 * length is kept in selected_, which changes through refresh and not through a click.
 */
#include "panel/focus/duration_chips.h"

#include "core/language.h"
#include "model/focus_flow.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_font.h"
#include "panel/focus/focus_controls.h"
#include "panel/focus/focus_metrics.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

// Tells a fixed length from a custom one: 25 is found in the list, 40 is not, and then the custom
// chip has to show it.
bool isChoice(std::int64_t minutes) {
  return std::find(std::begin(nimbarDurationChoices), std::end(nimbarDurationChoices), minutes) !=
         std::end(nimbarDurationChoices);
}

// Black over a light panel or white over a dark one, at low opacity, so the tint lets the
// background show through.
QColor wash(bool light, double opacity) {
  QColor color = light ? QColor(0, 0, 0) : QColor(255, 255, 255);
  color.setAlphaF(opacity);
  return color;
}

}  // namespace

DurationChip::DurationChip(const QString& label, bool monospaced, double minWidth, QWidget* parent)
    : QAbstractButton(parent), monospaced_(monospaced), minWidth_(minWidth) {
  setText(label);
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
  setFont(nimbarFont(11.5, QFont::Normal, monospaced ? NimbarFontDesign::Monospaced : NimbarFontDesign::Standard));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DurationChip::setLook(const QString& label, bool monospaced, bool selected, bool light) {
  if (label != text()) {
    setText(label);
    setAccessibleName(label);
  }
  // The preferred width depends on the font, so a font change also asks the layout to measure the
  // chip again.
  if (monospaced != monospaced_) {
    monospaced_ = monospaced;
    setFont(nimbarFont(11.5, QFont::Normal, monospaced ? NimbarFontDesign::Monospaced : NimbarFontDesign::Standard));
    updateGeometry();
  }
  selected_ = selected;
  light_ = light;
  update();
}

QSize DurationChip::sizeHint() const {
  // The larger of padded text and minimum width wins: text 14 wide needs 14 + 16 = 30, which the
  // custom chip's minimum raises to 36, while text 25 wide gives 41.
  const double width = fontMetrics().horizontalAdvance(text()) + 2 * nimbarChipPadding;
  return QSize(int(std::ceil(std::max(width, minWidth_))), int(nimbarChipHeight));
}

void DurationChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Set on the painter before anything is drawn, so the highlight and the label fade together.
  painter.setOpacity(isEnabled() ? 1.0 : nimbarChipFadedOpacity);
  if (selected_) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash(light_, 0.16));
    painter.drawRoundedRect(QRectF(rect()), nimbarChipRadius, nimbarChipRadius);
  }
  painter.setPen(light_ ? QColor(0x1C, 0x1C, 0x1E) : QColor(0xF5, 0xF5, 0xF7));
  painter.setFont(font());
  painter.drawText(rect(), Qt::AlignCenter, text());
}

void DurationChip::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  // paintEvent reads isEnabled for its opacity, so the chip must repaint when that changes.
  if (event->type() == QEvent::EnabledChange) update();
}

DurationChips::DurationChips(NimbarModel& model, std::int64_t selected, double elapsedMs,
                             std::function<void(std::int64_t)> pick, QWidget* parent)
    : QWidget(parent), model_(model), selected_(selected), pick_(std::move(pick)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(nimbarChipRowPadding, nimbarChipRowPadding, nimbarChipRowPadding, nimbarChipRowPadding);
  row->setSpacing(nimbarChipSpacing);
  for (std::int64_t minutes : nimbarDurationChoices) {
    auto* chip = new DurationChip(QString::number(minutes), true, 0, this);
    connect(chip, &QAbstractButton::clicked, this, [this, minutes] { pick_(minutes); });
    chips_.push_back(chip);
    row->addWidget(chip);
  }
  custom_ = new DurationChip(LQ("自定", "Custom"), false, nimbarChipCustomWidth, this);
  connect(custom_, &QAbstractButton::clicked, this, [this] {
    // The current length is copied into the text before the toggle, so a field built for the new
    // state starts with it.
    model_.customMinutes = std::to_string(selected_);
    model_.customDuration = !*model_.customDuration;
  });
  row->addWidget(custom_);
  // The field is created here and nowhere else, so a row built while customDuration is off keeps
  // field_ null, and toggling takes a new row to show.
  if (*model_.customDuration) {
    field_ = new FocusBoundField(model_, model_.customMinutes, "customMinutes", LQ("分", "min"),
                                 [this] { commitCustom(); }, this);
    field_->setObjectName("nimbar-custom-minutes");
    field_->setFrame(false);
    field_->setFixedWidth(nimbarChipFieldWidth);
    field_->setFont(nimbarFont(12, QFont::Normal, NimbarFontDesign::Monospaced));
    field_->setStyleSheet("background: transparent;");
    row->addWidget(field_);
  }
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  refresh(selected, elapsedMs);
}

void DurationChips::refresh(std::int64_t selected, double elapsedMs) {
  selected_ = selected;
  const bool light = model_.pref->light;
  for (size_t i = 0; i < chips_.size(); ++i) {
    const std::int64_t minutes = nimbarDurationChoices[i];
    chips_[i]->setLook(QString::number(minutes), true, minutes == selected, light);
    // A round can't be set to a length it has already reached: at 900000 ms elapsed, 5 and 15 are
    // disabled, since 900000 is not below 15 * 60000, and 25 stays enabled.
    chips_[i]->setEnabled(elapsedMs < double(minutes) * 60000.0);
  }
  // For a length such as 40 the custom chip shows the number, highlighted and monospaced; for a
  // fixed length it returns to its word.
  const bool custom = !isChoice(selected);
  custom_->setLook(custom ? QString::number(selected) : LQ("自定", "Custom"), custom, custom, light);
}

// Finds fixed lengths only, so a custom length gives null even while the custom chip shows it.
DurationChip* DurationChips::chip(std::int64_t minutes) const {
  for (size_t i = 0; i < chips_.size(); ++i)
    if (nimbarDurationChoices[i] == minutes) return chips_[i];
  return nullptr;
}

void DurationChips::commitCustom() {
  model_.customDuration = false;
  // The typed text goes through nimbarCustomMinutes together with the length in force, and its
  // result is what gets picked.
  pick_(nimbarCustomMinutes(*model_.customMinutes, selected_));
}

void DurationChips::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(wash(model_.pref->light, 0.07));
  painter.drawRoundedRect(QRectF(rect()), nimbarChipRowRadius, nimbarChipRowRadius);
}

DurationChips* nimbarDurations(NimbarModel& model, QWidget* parent) {
  NimbarModel* m = &model;
  // Zero elapsed time leaves all the fixed chips enabled. The callback keeps a pointer to the
  // model, which must outlive the row.
  return new DurationChips(model, *model.duration, 0, [m](std::int64_t minutes) { m->chooseDuration(minutes); },
                           parent);
}

}  // namespace nimbar
