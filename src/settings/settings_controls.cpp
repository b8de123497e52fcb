/*
 * Supplies small building blocks for settings pages: a group adder, an exclusive segmented picker,
 * a key cap and a row that rebuilds its content. The picker, its segments and the key cap paint
 * themselves, taking their colours from nimbarSettingsColors at each paint. The picker reports a
 * click through its callback and keeps no value besides the checked segment, while the rebuilding
 * row calls its maker for new content.
 */
#include "settings/settings_controls.h"

#include "panel/controls/panel_font.h"
#include "panel/glyphs/symbols.h"
#include "settings/settings_blocks.h"
#include "settings/settings_palette.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace nimbar {

// The page needs a layout beforehand, as it is used unchecked; the group becomes the page's child.
NimbarSettingsGroup* nimbarAddSettingsGroup(QWidget* page, const QString& title, const QString& footer) {
  auto* group = new NimbarSettingsGroup(title, footer, page);
  page->layout()->addWidget(group);
  return group;
}

NimbarSettingsSegment::NimbarSettingsSegment(const QString& title, QWidget* parent) : QAbstractButton(parent) {
  setText(title);
  setAccessibleName(title);
  setCheckable(true);
  setFont(nimbarFont(11));
}

QSize NimbarSettingsSegment::sizeHint() const {
  return {QFontMetrics(font()).horizontalAdvance(text()) + 12, 22};
}

void NimbarSettingsSegment::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto colors = nimbarSettingsColors();
  if (isChecked()) {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 5, 5);
    p.fillPath(path, colors.window);
    p.setPen(QPen(QColor(0, 0, 0, 30), 0.5));
    p.drawPath(path);
  }
  QColor ink = colors.primary;
  if (!isEnabled()) ink.setAlphaF(0.3);
  p.setPen(ink);
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, text());
}

NimbarSettingsSegments::NimbarSettingsSegments(const QString& name, const QString& label,
                                               const std::vector<Option>& options, const std::string& selected,
                                               std::function<void(QWidget*, const std::string&)> picked, QWidget* parent)
    : QWidget(parent) {
  setObjectName(name);
  setAccessibleName(label);
  setFixedWidth(156);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // QButtonGroup is exclusive by default, so checking one segment unchecks the others. If selected
  // matches no option, none starts out checked.
  auto* group = new QButtonGroup(this);
  for (const auto& option : options) {
    auto* segment = new NimbarSettingsSegment(option.title, this);
    segment->setObjectName(name + "-" + QString::fromStdString(option.value));
    segment->setEnabled(option.enabled);
    segment->setChecked(option.value == selected);
    group->addButton(segment);
    row->addWidget(segment, 1);
    // clicked does not fire for setChecked, so building the row reports nothing. The value is
    // captured by copy because option refers into the caller's vector.
    connect(segment, &QAbstractButton::clicked, this, [this, picked, value = option.value] { picked(this, value); });
  }
}

NimbarSettingsSegment* NimbarSettingsSegments::segment(const std::string& value) const {
  // Relies on the object names given in the constructor; an unknown value yields null.
  return findChild<NimbarSettingsSegment*>(objectName() + "-" + QString::fromStdString(value));
}

void NimbarSettingsSegments::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 7, 7);
  p.fillPath(path, nimbarSettingsColors().search);
}

NimbarKeyCap::NimbarKeyCap(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setAccessibleName(text);
  setFont(nimbarFont(12, QFont::Medium));
  setFixedSize(sizeHint());
}

QSize NimbarKeyCap::sizeHint() const {
  // Short captions share the minimum of 44; one that is 60 wide gets 80.
  return {std::max(44, QFontMetrics(font()).horizontalAdvance(text_) + 20), 24};
}

void NimbarKeyCap::paintEvent(QPaintEvent*) {
  // The capsule's painter is finished when the call returns, which a second painter on the same
  // widget requires.
  nimbarPaintKeyCapsule(this, Qt::transparent);
  QPainter p(this);
  p.setPen(nimbarSettingsColors().primary);
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, text_);
}

NimbarSettingsRedrawn::NimbarSettingsRedrawn(Make make, QWidget* parent) : QWidget(parent), make_(std::move(make)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  redraw();
}

void NimbarSettingsRedrawn::redraw() {
  if (inner_) {
    // Hiding takes the old content out of the layout's space at once. It is deleted later because
    // the signal that led here may come from inside it.
    inner_->hide();
    inner_->deleteLater();
  }
  inner_ = make_();
  inner_->setParent(this);
  layout()->addWidget(inner_);
  // setParent hides a widget, so it has to be shown again.
  inner_->show();
}

void nimbarPaintKeyCapsule(QWidget* on, const QColor& outline) {
  QPainter p(on);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill = nimbarSettingsColors().primary;
  fill.setAlphaF(0.07);
  QPainterPath path;
  const QRectF frame = QRectF(on->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  path.addRoundedRect(frame, frame.height() / 2, frame.height() / 2);
  p.fillPath(path, fill);
  if (outline.alpha() == 0) return;
  p.setPen(QPen(outline, 1));
  p.drawPath(path);
}

}  // namespace nimbar
