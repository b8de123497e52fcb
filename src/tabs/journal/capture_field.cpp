/*
 * Keeps a one-line input in step with the model in both directions. Typing, the marker and Undo
 * write to the model or send it an action, and `refresh()` brings the child widgets back in line
 * on every `fieldChanged`, whichever field it names. Whether a task round is running is worked out
 * from the snapshot each time, so no copy of that state can go stale here.
 */
#include "tabs/journal/capture_field.h"

#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_font.h"
#include "tabs/journal/journal_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

namespace nimbar {

const NimbarTask* nimbarCaptureRoundTask(const NimbarModel& model) {
  const auto& timer = model.snapshot->timer;
  if (!timer || timer->mode != "focus" || !timer->target || !timer->target->taskId) return nullptr;
  // The timer's task may be absent from the list, which counts as no round. The returned pointer
  // leads into the snapshot, so use it at once and do not keep it.
  for (const auto& task : model.snapshot->tasks)
    if (task.id == *timer->target->taskId) return &task;
  return nullptr;
}

NimbarCaptureField::NimbarCaptureField(NimbarModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("capture-field");
  setFixedHeight(30);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 0, 10, 0);
  row->setSpacing(8);
  plus_ = new QLabel("+");
  plus_->setFont(nimbarFont(12));
  plus_->setStyleSheet("color: #808080;");
  row->addWidget(plus_);
  marker_ = new JournalPlainButton({}, 11);
  connect(marker_, &QAbstractButton::clicked, this, [this] { model_.captureTask = !*model_.captureTask; });
  row->addWidget(marker_);
  field_ = new QLineEdit;
  field_->setObjectName("capture-text");
  field_->setFrame(false);
  field_->setFont(nimbarFont(12));
  field_->setStyleSheet("QLineEdit { background: transparent; }");
  // `textEdited` fires for the user's edits but not for `setText()`, so the text that `refresh()`
  // puts in is not written back to the model.
  connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.capture = text.toStdString(); });
  connect(field_, &QLineEdit::returnPressed, this, &NimbarCaptureField::submit);
  row->addWidget(field_, 1);
  undo_ = new JournalPlainButton(LQ("撤销", "Undo"), 11);
  connect(undo_, &QAbstractButton::clicked, this, [this] {
    if (model_.lastEntity) model_.send("undo-capture", nullptr, std::nullopt, std::nullopt, std::nullopt, *model_.lastEntity);
  });
  row->addWidget(undo_);
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char*) { refresh(); });
  refresh();
}

void NimbarCaptureField::refresh() {
  const bool round = nimbarCaptureRoundTask(model_) != nullptr;
  // The switch counts only during a round; without one the field shows the idea wording even if
  // `captureTask` is set.
  const bool onTask = round && *model_.captureTask;
  plus_->setVisible(!round);
  marker_->setVisible(round);
  if (round) {
    const QString text = onTask ? LQ("▪ 这件事", "▪ This task") : QStringLiteral("▪ Idea");
    marker_->setText(text);
    marker_->setAccessibleName(text);
    marker_->setColour(onTask ? model_.stateColor() : QColor(128, 128, 128));
    marker_->updateGeometry();
  }
  const QString placeholder = onTask ? LQ("记下这件事的特点、问题或想法，回车记录",
                                          "Note details, problems or ideas about this task. Press Return to save")
                                     : LQ("记下一个想法，回车存到 Idea", "Jot down an idea. Press Return to save to Ideas");
  field_->setPlaceholderText(placeholder);
  field_->setAccessibleName(placeholder);
  const QString text = QString::fromStdString(*model_.capture);
  // `setText()` moves the cursor to the end, so setting an equal text would make it jump while the
  // user types in the middle.
  if (field_->text() != text) field_->setText(text);
  QPalette palette = field_->palette();
  palette.setColor(QPalette::Text, model_.fg());
  field_->setPalette(palette);
  undo_->setVisible(model_.lastEntity.has_value());
}

void NimbarCaptureField::submit() {
  const NimbarTask* task = nimbarCaptureRoundTask(model_);
  model_.send("capture", *model_.captureTask ? task : nullptr, *model_.capture);
}

void NimbarCaptureField::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(model_.surface());
  p.drawRoundedRect(QRectF(rect()), 8, 8);
}

}  // namespace nimbar
