/*
 * Shows a search field and the rows that match it, with the model holding the query. Typing writes
 * taskQuery, and the model's change signal brings the text back to the field if it differs and
 * rebuilds the rows. Rows are thrown away and made anew on each rebuild, so they keep no state of
 * their own. Pressing a row calls the model, as Return in the field does.
 */
#include "panel/views/task_finder.h"

#include "core/gui/colors.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/glyphs/symbols.h"
#include "panel/views/view_gray.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace nimbar {

namespace {

constexpr int kSearchHeight = 30;
constexpr int kRowHeight = 26;

QFont systemFont(double points, bool semibold = false) {
  QFont font;
  font.setPointSizeF(points);
  if (semibold) font.setWeight(QFont::DemiBold);
  return font;
}

// The magnifying glass before the field.
class SearchMark : public QWidget {
 public:
  SearchMark() {
    setFixedSize(14, kSearchHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    nimbarPaintSymbol(p, "magnifyingglass", QRectF(rect()), 11, QFont::Normal, kGray);
  }
};

}  // namespace

NimbarFinderRow::NimbarFinderRow(const QString& text, const QString& hint, std::function<void(QPainter&, QRectF)> mark,
                                 QWidget* parent)
    : QAbstractButton(parent), hint_(hint), mark_(std::move(mark)) {
  setText(text);
  setAccessibleName(text);
  setAccessibleDescription(hint);
  setCursor(Qt::PointingHandCursor);
  setFont(systemFont(12.5));
  setFixedHeight(kRowHeight);
}

QSize NimbarFinderRow::sizeHint() const { return QSize(240, kRowHeight); }

void NimbarFinderRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double inset = 10;
  mark_(p, QRectF(inset, 0, 6, height()));
  QFont hintFont = systemFont(11);
  const double hintWidth = QFontMetricsF(hintFont).horizontalAdvance(hint_);
  // The text gets what the mark and hint leave. At width 240 with a hint 40 wide it starts at 24
  // and is 158 wide, so it ends at 182, 8 before the hint at 190.
  const QRectF textBox(inset + 6 + 8, 0, width() - 2 * inset - 14 - hintWidth - 8, height());
  p.setFont(font());
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text(), Qt::ElideRight, int(textBox.width())));
  p.setFont(hintFont);
  p.setPen(kGray);
  p.drawText(QRectF(width() - inset - hintWidth, 0, hintWidth, height()), Qt::AlignVCenter | Qt::AlignRight, hint_);
}

NimbarTaskFinder::NimbarTaskFinder(NimbarModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("nimbar-task-finder");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* search = new QWidget(this);
  search->setFixedHeight(kSearchHeight);
  auto* searchRow = new QHBoxLayout(search);
  searchRow->setContentsMargins(10, 0, 10, 0);
  searchRow->setSpacing(8);
  searchRow->addWidget(new SearchMark);
  field_ = new QLineEdit(search);
  field_->setFrame(false);
  field_->setFont(systemFont(12));
  field_->setPlaceholderText(LQ("找任务，或写一句话回车新建任务", "Find a task, or type a line and press Return to add it"));
  field_->setAccessibleName(field_->placeholderText());
  field_->setStyleSheet("background: transparent;");
  field_->setText(QString::fromStdString(*model_.taskQuery));
  searchRow->addWidget(field_, 1);
  column->addWidget(search);

  rows_ = new QWidget(this);
  rowsColumn_ = new QVBoxLayout(rows_);
  rowsColumn_->setContentsMargins(0, 0, 0, 4);
  rowsColumn_->setSpacing(0);
  column->addWidget(rows_);

  // textEdited reports the user's edits but not setText(), so text coming from the model is not
  // written back to it.
  connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.taskQuery = text.toStdString(); });
  connect(field_, &QLineEdit::returnPressed, this, [this] { model_.addTask(); });
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) {
    const QByteArray name(field);
    // setText() moves the cursor to the end. Comparing first keeps the cursor in place when the
    // change came from typing in the middle of the field.
    if (name == "taskQuery" && field_->text().toStdString() != *model_.taskQuery)
      field_->setText(QString::fromStdString(*model_.taskQuery));
    // The rows hold copies of the tasks, so a new snapshot rebuilds them even though the query is
    // the same.
    if (name == "taskQuery" || name == "snapshot") rebuildRows();
  });
  rebuildRows();
}

void NimbarTaskFinder::addRow(NimbarFinderRow* row) {
  QPalette palette = row->palette();
  // The row paints its text in the palette's WindowText, which is how the model's foreground
  // colour reaches it.
  palette.setColor(QPalette::WindowText, model_.fg());
  row->setPalette(palette);
  rowsColumn_->addWidget(row);
}

// The height follows the number of rows: two matches and the add row, once shown, give 30 + 3 x 26
// + 4 = 112.
QSize NimbarTaskFinder::sizeHint() const { return QSize(320, kSearchHeight + rows_->sizeHint().height()); }

void NimbarTaskFinder::rebuildRows() {
  while (auto* item = rowsColumn_->takeAt(0)) {
    // The rebuild may run inside a row's own click, when the model changes in response.
    // deleteLater() keeps that row alive until its signal has returned. The layout item is
    // separate from the widget and is deleted at once.
    if (auto* w = item->widget()) w->deleteLater();
    delete item;
  }
  // A query of spaces alone counts as empty here, while the field and the model keep it as typed.
  const QString q = QString::fromStdString(*model_.taskQuery).trimmed();
  rows_->setVisible(!q.isEmpty());
  if (q.isEmpty()) {
    updateGeometry();
    return;
  }
  for (const auto& task : model_.taskMatches()) {
    const QColor color = nimbarTaskColor(task);
    auto* row = new NimbarFinderRow(QString::fromStdString(task.title), LQ("换到这件", "Switch to it"),
                                    [color](QPainter& p, QRectF box) {
                                      p.fillRect(QRectF(box.left(), box.center().y() - 3, 6, 6), color);
                                    });
    // The task is captured by value because the list of matches is gone by the time of a click.
    // The pointer given to send() refers to that copy, which lives no longer than the connection.
    connect(row, &QAbstractButton::clicked, this, [this, task] { model_.send("swap", &task); });
    addRow(row);
  }
  const std::string text = q.toStdString();
  const QColor accent = model_.stateColor();
  auto* add = new NimbarFinderRow(QString::fromStdString(L("新建任务「" + text + "」", "New task “" + text + "”")),
                                  LQ("回车", "Return"), [accent](QPainter& p, QRectF box) {
                                    p.setFont(systemFont(12, true));
                                    p.setPen(accent);
                                    // The mark's box is 6 wide, so it is widened by 2 on both
                                    // sides to give the plus sign room.
                                    p.drawText(box.adjusted(-2, 0, 2, 0), Qt::AlignCenter, "+");
                                  });
  connect(add, &QAbstractButton::clicked, this, [this] { model_.addTask(); });
  addRow(add);
  // The size hint depends on the rows, so the surrounding layout has to be told to ask for it
  // again.
  updateGeometry();
}

void NimbarTaskFinder::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 8, 8);
  p.fillPath(shape, model_.surface());
}

}  // namespace nimbar
