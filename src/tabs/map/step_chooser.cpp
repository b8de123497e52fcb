/*
 * Builds the step list that covers the map for the model's current task and keeps it in line with
 * the model. A changed step only moves the marker and the counter through showStep(); a changed
 * snapshot, selection, entry state or preference clears the column and builds it again. Rows know
 * nothing of the model: they call two closures made in rebuild(), which write the step back to it,
 * and the marker then follows the model's change signal. An accessibility factory lets screen
 * readers reach the same two closures.
 */
#include "tabs/map/step_chooser.h"

#include "core/gui/colors.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "tabs/map/map_actions.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace nimbar {

namespace {


QFont chooserFont(double points, bool semibold = false, bool monospaced = false) {
  QFont font = monospaced ? QFont("DejaVu Sans Mono") : QFont();
  font.setPointSizeF(points);
  if (semibold) font.setWeight(QFont::DemiBold);
  return font;
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setFont(font);
  // HexArgb writes #AARRGGBB, so the colour's alpha survives the trip through the style sheet.
  l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
  return l;
}

// The chooser's back control: gray text, no background.
class BackButton : public QAbstractButton {
 public:
  BackButton(const QString& text, QColor color, QWidget* parent) : QAbstractButton(parent), color_(color) {
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFont(chooserFont(12));
  }
  QSize sizeHint() const override { return QSize(fontMetrics().horizontalAdvance(text()) + 4, 22); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(color_);
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, text());
  }

 private:
  QColor color_;
};

class StepAccessible : public QAccessibleWidget {
 public:
  explicit StepAccessible(NimbarEntryStep* step) : QAccessibleWidget(step, QAccessible::Button) {}
  QStringList actionNames() const override { return {pressAction(), kDoubleClick}; }
  void doAction(const QString& name) override {
    QPointer<NimbarEntryStep> step = static_cast<NimbarEntryStep*>(widget());
    // Queued, so the call returns to the accessibility layer before a closure changes the model,
    // which can lead to the rows being replaced. The QPointer covers a step deleted in the
    // meantime.
    QMetaObject::invokeMethod(
        step,
        [step, name] {
          if (!step) return;
          if (name == kDoubleClick)
            step->startHere();
          else
            step->choose();
        },
        Qt::QueuedConnection);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Qt passes the object's class name as the key, so the string must match the class's full name
// with its namespace. Null leaves other objects to the remaining factories.
QAccessibleInterface* stepAccessible(const QString& key, QObject* object) {
  if (key == QLatin1String("nimbar::NimbarEntryStep") && object && object->isWidgetType())
    return new StepAccessible(static_cast<NimbarEntryStep*>(object));
  return nullptr;
}

}  // namespace

void nimbarUseStepAccessible() {
  // A static initialiser runs once per process, so the factory is installed a single time however
  // many rows ask for it.
  static const bool installed = [] {
    QAccessible::installFactory(stepAccessible);
    return true;
  }();
  (void)installed;
}

QStringList nimbarEntrySteps(const NimbarTask& task) {
  QStringList steps;
  for (const auto& s : task.steps) steps << QString::fromStdString(s);
  // The list is never empty: a task without steps still gets one row to start from, and the
  // counter reads 1 of 1.
  if (steps.isEmpty()) steps << LQ("先花两分钟开个头", "Spend two minutes getting started");
  return steps;
}

QColor nimbarMapDetailColor(bool light) { return QColor(light ? "#6E6E73" : "#8E8E93"); }

NimbarEntryStep::NimbarEntryStep(const QString& text, bool current, QColor color, QColor fg,
                                 std::function<void()> select, std::function<void()> start, QWidget* parent)
    : QWidget(parent), text_(text), current_(current), color_(color), fg_(fg), select_(std::move(select)),
      start_(std::move(start)) {
  // Done in the constructor so that the factory is in place before anyone asks for a row's
  // interface.
  nimbarUseStepAccessible();
  setAccessibleName(text);
  setCursor(Qt::PointingHandCursor);
  setFont(chooserFont(12.5));
  setMinimumHeight(30);
}

void NimbarEntryStep::setCurrent(bool current) {
  current_ = current;
  update();
}

// 10 for the marker and 10 for the gap around it, matching the text's start at x = 20 in
// paintEvent().
QSize NimbarEntryStep::sizeHint() const { return QSize(10 + 10 + fontMetrics().horizontalAdvance(text_), 30); }

void NimbarEntryStep::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRectF marker(1, (height() - 10) / 2.0, 10, 10);
  if (current_) p.fillRect(marker, color_);
  QPen pen(current_ ? color_ : QColor("#8E8E93"), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  p.setPen(pen);
  // The pen is 2 wide and straddles the line it draws, so an inset of 1 keeps the outline inside
  // the 10 by 10 marker. In a row 30 high the marker runs from y = 10 to y = 20.
  p.drawRect(marker.adjusted(1, 1, -1, -1));
  p.setPen(current_ ? fg_ : QColor("#8E8E93"));
  p.drawText(QRectF(20, 0, width() - 20, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

void NimbarEntryStep::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the row cancels the click. Qt sends a release before the double click
  // event, so select_ has already run when start_ is called.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) select_();
}

void NimbarEntryStep::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) start_();
}

NimbarStepChooser::NimbarStepChooser(NimbarModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("nimbar-step-chooser");
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(18, 12, 18, 0);
  column_->setSpacing(12);
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) {
    // QByteArray compares characters, where comparing the bare pointer would compare addresses.
    // Rows stay in place on a step change, so the row under the pointer survives the first click
    // of a double click.
    if (QByteArray(field) == "step") {
      showStep();
      return;
    }
    static const QByteArray watched[] = {"snapshot", "selected", "entry", "pref"};
    for (const auto& name : watched)
      if (name == field) {
        rebuild();
        return;
      }
  });
  rebuild();
}

void NimbarStepChooser::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor back(model_.pref->light ? "#F4F5F7" : "#070B0D");
  back.setAlphaF(model_.pref->light ? 0.97f : 0.96f);
  p.fillRect(rect(), back);
}

// Widgets go through deleteLater() because a rebuild can be set off from inside the click handler
// of one of them, such as the back button. Layout items are deleted at once, as takeAt() hands
// over their ownership.
void NimbarStepChooser::rebuild() {
  while (auto* item = column_->takeAt(0)) {
    if (auto* w = item->widget()) w->deleteLater();
    // One level of nesting is enough: the header and facts rows hold only widgets and stretches.
    if (auto* l = item->layout()) {
      while (auto* inner = l->takeAt(0)) {
        if (auto* w = inner->widget()) w->deleteLater();
        delete inner;
      }
    }
    delete item;
  }
  rows_.clear();
  // The old label is on its way out; null also tells showStep() that no task is laid out.
  counter_ = nullptr;
  const NimbarTask* task = model_.current();
  if (!task) return;
  // A copy, so nothing below depends on the model's pointer staying valid.
  const NimbarTask t = *task;
  const bool light = model_.pref->light;
  const QColor gray = nimbarMapDetailColor(light);
  const QStringList steps = nimbarEntrySteps(t);

  auto* header = new QHBoxLayout;
  const QString project = t.project.empty() ? LQ("今日任务", "Today") : QString::fromStdString(t.project);
  auto* back = new BackButton(QStringLiteral("‹ ") + project, gray, this);
  connect(back, &QAbstractButton::clicked, this, [this] {
    model_.entry = false;
    model_.zoom = 1.0;
  });
  header->addWidget(back);
  header->addStretch();
  stepCount_ = int(steps.size());
  counter_ = label({}, chooserFont(10.5, false, true), gray, this);
  header->addWidget(counter_);
  column_->addLayout(header);

  auto* title = label(QString::fromStdString(t.title), chooserFont(17, true), model_.fg(), this);
  column_->addWidget(title);

  auto* facts = new QHBoxLayout;
  const std::string p = std::to_string(t.priority), e = std::to_string(t.estimate);
  facts->addWidget(label(QString::fromStdString(L(p + " 优先级", "Priority " + p)), chooserFont(10.5), gray, this));
  facts->addWidget(label(QString::fromStdString(L("预计 " + e + " 分钟", "Est. " + e + " min")), chooserFont(10.5), gray, this));
  if (!t.due.empty()) facts->addWidget(label(QString::fromStdString(t.due), chooserFont(10.5), gray, this));
  facts->addStretch();
  column_->addLayout(facts);

  const QColor color = nimbarTaskColor(t);
  for (int i = 0; i < steps.size(); ++i) {
    auto select = [this, i] { model_.step = i; };
    auto start = [this, i, id = t.id] {
      model_.step = i;
      // The current task is read again at click time and must still carry the id captured here, so
      // a row left from an earlier task cannot start another one.
      if (const auto* now = model_.current(); now && now->id == id)
        model_.send("start", now, *model_.emptyText, *model_.duration, std::string("focus"));
    };
    // Rows begin unmarked; showStep() below marks the chosen one.
    rows_.push_back(new NimbarEntryStep(steps[i], false, color, model_.fg(), select, start, this));
    column_->addWidget(rows_.back());
  }
  column_->addStretch();
  showStep();
}

void NimbarStepChooser::showStep() {
  if (!counter_) return;
  // The model counts from 0 and the text from 1: step 1 of a task with 3 steps reads "Step 2 of
  // 3".
  const std::string k = std::to_string(*model_.step + 1), n = std::to_string(stepCount_);
  counter_->setText(QString::fromStdString(L("第 " + k + " / " + n + " 步", "Step " + k + " of " + n)));
  for (size_t i = 0; i < rows_.size(); ++i) rows_[i]->setCurrent(std::int64_t(i) == *model_.step);
}

}  // namespace nimbar
