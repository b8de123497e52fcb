/*
 * Builds the journal tab: a scrolling list of entries, a picker for task references and the
 * composer row, with a header on top while a filter names a known task. Changes reported by the
 * model lead to the rebuild methods, which create their widgets anew. The entry list and the
 * picker first compare what they would show with what they showed last and return early when
 * nothing differs. Each entry is rendered, given its time column and measured before its row gets
 * a fixed height. Pictures that arrive later force another build of the list.
 */
#include "tabs/journal/journal_tab.h"

#include "core/gui/colors.h"
#include "core/language.h"
#include "model/model_links.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_font.h"
#include "panel/controls/tip_window.h"
#include "tabs/journal/journal_controls.h"
#include "tabs/journal/journal_editor.h"
#include "tabs/journal/journal_images.h"
#include "tabs/journal/journal_render.h"
#include "tabs/journal/journal_text.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace nimbar {

namespace {

QColor hairline(bool light, double alpha) {
  QColor c = nimbarInk(light);
  c.setAlphaF(float(alpha));
  return c;
}

// The label has no parent yet; the layout it is added to hands it over to the widget that owns the
// layout.
QLabel* greyLabel(const QString& text, double pt) {
  auto* label = new QLabel(text);
  label->setFont(nimbarFont(pt));
  label->setStyleSheet("color: #808080;");
  label->setWordWrap(true);
  return label;
}

// One entry: its rendered row text on a hairline.
class JournalEntryRow : public QWidget {
 public:
  JournalEntryRow(bool light, QWidget* parent = nullptr) : QWidget(parent), light_(light) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRectF(0, 0, width(), 0.5), hairline(light_, 0.06));
  }

 private:
  // Fixed when the row is made. A change between light and dark is part of the `look` text in
  // rebuildEntries(), so it leads to new rows.
  bool light_;
};

// The composer row's rounded surface.
class JournalComposer : public QWidget {
 public:
  JournalComposer(NimbarModel& model, QWidget* parent = nullptr) : QWidget(parent), model_(model) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(model_.surface());
    p.drawRoundedRect(QRectF(rect()), 10, 10);
  }

 private:
  NimbarModel& model_;
};

// toPlainText() gives an object mark for each picture. It is replaced with the words the renderer
// uses as its placeholder, so a picture reads the same whether it is loaded or not.
QString accessibleRowText(const QTextDocument& row) {
  QString text = row.toPlainText();
  text.replace(QChar(journalImageMark), LQ("[图片]", "[Image]"));
  return text;
}

}  // namespace

// Without a filter all notes are returned. With one, a note counts through its stored links alone;
// a "[[title]]" in its text that has no stored link is not enough. The order is kept, and the
// inner break stops a note with two links to the task from appearing twice.
std::vector<NimbarNote> nimbarFilteredNotes(const std::vector<NimbarNote>& notes,
                                            const std::optional<std::string>& filter) {
  if (!filter) return notes;
  std::vector<NimbarNote> out;
  const std::string target = "task:" + *filter;
  for (const auto& note : notes) {
    if (!note.links) continue;
    for (const auto& link : *note.links)
      if (link.targetId == target) {
        out.push_back(note);
        break;
      }
  }
  return out;
}

QString nimbarJournalTimeLabel(const std::string& at) {
  const QDateTime time = QDateTime::fromString(QString::fromStdString(at), Qt::ISODateWithMs);
  // A time is shown just for a stamp with fractional seconds. One ending in 09:30:00.000Z gives
  // the local hour and minute, while one ending in 09:30:00Z, or one that cannot be read, gives
  // the word for today.
  if (!time.isValid() || !QString::fromStdString(at).contains('.')) return LQ("今天", "Today");
  return time.toLocalTime().toString("HH:mm");
}

NimbarJournalTab::NimbarJournalTab(NimbarModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("journal-tab");
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(10);

  list_ = new QScrollArea;
  list_->setObjectName("journal-entries");
  list_->setFrameShape(QFrame::NoFrame);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setWidgetResizable(true);
  list_->setFixedHeight(int(nimbarJournalListHeight));
  list_->viewport()->setAutoFillBackground(false);
  list_->setStyleSheet("QScrollArea { background: transparent; }");
  column_->addWidget(list_);

  picker_ = new QWidget;
  column_->addWidget(picker_);

  composer_ = new JournalComposer(model_);
  auto* row = new QHBoxLayout(composer_);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(10);
  auto* scissors = new JournalScissorsButton;
  scissors->setAccessibleName(LQ("截取屏幕", "Capture Screen"));
  nimbarTip(scissors, LQ("截取整个屏幕放进这条记录", "Capture the whole screen into this entry"));
  connect(scissors, &QAbstractButton::clicked, this, [this] {
    if (auto* controller = nimbarHostOf(&model_)) controller->captureScreenIntoJournal();
  });
  row->addWidget(scissors, 0, Qt::AlignTop);
  editor_ = new JournalEditor(model_);
  editor_->setFixedHeight(44);
  row->addWidget(editor_, 1);
  column_->addWidget(composer_);

  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) {
    const std::string_view name(field);
    // Rendering depends on the notes and tasks, the look and the filter, so these three fields
    // reach the header and the list. The picker depends on the text being written and on the
    // chosen index, and on the snapshot too.
    if (name == "snapshot" || name == "pref" || name == "filter") {
      rebuildHeader();
      rebuildEntries();
    }
    if (name == "journal" || name == "referenceIndex" || name == "snapshot") rebuildPicker();
  });
  // A picture read off the main thread replaces its placeholder; a list
  // scrolled to its end stays there.
  connect(&journalImageNotice(), &JournalImageNotice::arrived, this, [this] {
    // Makes the count differ from shownArrivals_. The notes themselves have not changed, so
    // without this rebuildEntries() would return early and the placeholder would stay.
    ++pictureArrivals_;
    QScrollBar* bar = list_->verticalScrollBar();
    // Read before the rebuild, which replaces the content and with it the range of the scroll bar.
    // The jump to the new end waits for the event loop so that the new content can be laid out
    // first.
    const bool atEnd = bar->value() == bar->maximum();
    rebuildEntries();
    if (atEnd) QTimer::singleShot(0, this, [bar] { bar->setValue(bar->maximum()); });
  });
  rebuildHeader();
  rebuildEntries();
  rebuildPicker();
  // Set last, so that the first rebuildEntries() above builds the list without comparing.
  built_ = true;
}

void NimbarJournalTab::paintEvent(QPaintEvent*) {}

// Shows which task the entries are filtered by. If the filter names a task that is not in the
// snapshot, there is no header, though rebuildEntries() still applies the filter.
void NimbarJournalTab::rebuildHeader() {
  delete header_;
  header_ = nullptr;
  const auto& filter = *model_.filter;
  if (!filter) return;
  const NimbarTask* task = nullptr;
  for (const auto& t : model_.snapshot->tasks)
    if (t.id == *filter) {
      task = &t;
      break;
    }
  if (!task) return;
  header_ = new QWidget;
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(0, 0, 0, 0);
  const std::string title = task->title;
  row->addWidget(greyLabel(LQ("引用了「" + title + "」的记录", "Entries referencing \u201c" + title + "\u201d"), 11), 1);
  auto* all = new JournalPlainButton(LQ("看全部", "Show all"), 11);
  connect(all, &QAbstractButton::clicked, this, [this] { model_.filter = std::nullopt; });
  row->addWidget(all);
  column_->insertWidget(0, header_);
}

void NimbarJournalTab::rebuildEntries() {
  const auto& snapshot = *model_.snapshot;
  const auto& pref = *model_.pref;
  const auto notes = nimbarFilteredNotes(snapshot.notes, *model_.filter);
  // Everything outside the notes and tasks that alters a row: font size, light or dark, panel
  // width and language. The width belongs here because each row's height is fixed for it. A new
  // setting that affects rendering has to be added, or the old rows stay.
  const std::string look = std::to_string(pref.fontPt) + (pref.light ? "l" : "d") + std::to_string(pref.width) +
                           (nimbarEnglish() ? "en" : "zh");
  // Compares the fields that a row is made from. A missing link list equals an empty one, so a
  // change between the two does not rebuild the list.
  auto sameNotes = [&](const std::vector<NimbarNote>& a, const std::vector<NimbarNote>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].id != b[i].id || a[i].text != b[i].text || a[i].at != b[i].at || a[i].images != b[i].images) return false;
      const auto la = a[i].links.value_or(std::vector<JournalLink>{});
      const auto lb = b[i].links.value_or(std::vector<JournalLink>{});
      if (la.size() != lb.size()) return false;
      for (size_t k = 0; k < la.size(); ++k)
        if (la[k].start != lb[k].start || la[k].end != lb[k].end || la[k].targetId != lb[k].targetId) return false;
    }
    return true;
  };
  // Rendering reads a task's id and title and nothing else, so other changes to a task leave the
  // list alone.
  auto sameTasks = [](const std::vector<NimbarTask>& a, const std::vector<NimbarTask>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].id != b[i].id || a[i].title != b[i].title) return false;
    return true;
  };
  if (built_ && look == shownLook_ && snapshot.imageDirs == shownDirs_ && sameNotes(notes, shownNotes_) &&
      sameTasks(snapshot.tasks, shownTasks_) && pictureArrivals_ == shownArrivals_)
    return;
  shownArrivals_ = pictureArrivals_;
  shownNotes_ = notes;
  shownTasks_ = snapshot.tasks;
  shownDirs_ = snapshot.imageDirs;
  shownLook_ = look;
  ++entryBuilds_;

  auto* content = new QWidget;
  content->setMinimumHeight(int(nimbarJournalListHeight));
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  // Together with the minimum height above, the stretch pushes a few short entries down to the
  // bottom, next to the composer.
  stack->addStretch(1);
  if (notes.empty()) {
    auto* empty = greyLabel(LQ("还没有记录。想到什么就写什么，提到某件事时用 [[ ]] 把它引用进来。",
                               "No entries yet. Write whatever comes to mind, and use [[ ]] to reference a task."),
                            12);
    empty->setContentsMargins(0, 10, 0, 10);
    stack->addWidget(empty);
  }
  for (const auto& note : notes) stack->addWidget(entryRow(note));
  // The scroll area takes ownership of the new content and deletes the old one.
  list_->setWidget(content);
  // Has to follow setWidget(), which turns the background filling on.
  content->setAutoFillBackground(false);  // the scroll area paints none either

  const std::optional<std::string> last = notes.empty() ? std::nullopt : std::optional<std::string>(notes.back().id);
  // Scrolls when another entry has become the last one. An edit to an entry, or a new look, keeps
  // the last id and does not scroll.
  const bool changed = last && last != lastId_;
  const bool first = !built_;
  lastId_ = last;
  // Waits for the event loop, since the bar's maximum fits the new rows only after they have been
  // laid out.
  if (first || changed) QTimer::singleShot(0, this, [this] { scrollToNewest(); });
}

QWidget* NimbarJournalTab::entryRow(const NimbarNote& note) {
  const auto& pref = *model_.pref;
  // Without a folder list no file can be found, and pictures stand as placeholders.
  const std::vector<std::string> dirs = model_.snapshot->imageDirs.value_or(std::vector<std::string>{});
  const auto rendered = journalRenderedText(note, model_.snapshot->tasks, double(pref.fontPt) + 1.5, pref.light, dirs);
  const auto row = journalRowText(*rendered, nimbarJournalTimeLabel(note.at));
  auto* box = new JournalEntryRow(pref.light);
  box->setObjectName(QString::fromStdString("journal-entry-" + note.id));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 8, 0, 8);
  auto* text = new JournalText(row, model_);
  text->setAccessibleName(accessibleRowText(*row));
  // Measuring also leaves the row's document laid out at this width. The height is a whole number
  // already, so the cast to int cuts nothing off.
  text->setFixedHeight(int(journalRenderedHeight(*row, journalRowWidth(pref.width))));
  layout->addWidget(text);
  return box;
}

void NimbarJournalTab::scrollToNewest() {
  QScrollBar* bar = list_->verticalScrollBar();
  if (!built_ || model_.rm()) {
    bar->setValue(bar->maximum());
    return;
  }
  // No start value is set, so the movement begins wherever the bar stands. The end is fixed now,
  // which is why callers wait until the layout is done. The animation deletes itself when it
  // stops.
  auto* animation = new QPropertyAnimation(bar, "value", this);
  animation->setDuration(200);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  animation->setEndValue(bar->maximum());
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void NimbarJournalTab::rebuildPicker() {
  const auto query = model_.referenceQuery();
  const auto matches = model_.referenceMatches();
  // Typing that changes none of what the picker shows leaves it alone.
  std::string shown = query ? "?" + *query : "-";
  if (query) {
    shown += '|' + std::to_string(*model_.referenceIndex) + (model_.pref->light ? "l" : "d") + (nimbarEnglish() ? "en" : "zh");
    for (const auto& task : matches) shown += '|' + task.id + '\t' + task.title;
  }
  if (shown == shownPicker_) return;
  shownPicker_ = shown;
  delete picker_;
  picker_ = new QWidget;
  // The place is taken from the composer, because the header may or may not stand at the top of
  // the column and a fixed index would be wrong in one of the cases.
  column_->insertWidget(column_->indexOf(composer_), picker_);
  picker_->setVisible(query.has_value());
  // The empty, hidden widget stays in the column as the one to replace next time.
  if (!query) return;
  auto* stack = new QVBoxLayout(picker_);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  stack->addWidget(greyLabel(LQ("引用任务 · ↑↓ 选择 · 回车 / Tab 插入",
                                "Reference a task · ↑↓ to choose · Return / Tab to insert"),
                             11));
  const bool light = model_.pref->light;
  for (size_t i = 0; i < matches.size(); ++i) {
    // A copy for the click handler to keep, since `matches` ends with this method while the button
    // lives on.
    const NimbarTask task = matches[i];
    auto* row = new JournalPlainButton(QString::fromStdString(task.title), 12.5);
    row->setLeftAligned(true);
    row->setPadding(4);
    row->setColour(nimbarForeground(nimbarColors(), light));
    row->setHighlight(std::int64_t(i) == *model_.referenceIndex ? hairline(light, 0.1) : QColor(Qt::transparent));
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(row, &QAbstractButton::clicked, this, [this, task] { model_.insertReference(task); });
    stack->addWidget(row);
  }
}

}  // namespace nimbar
