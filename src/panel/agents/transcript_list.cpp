/*
 * Shows a transcript as a scrolling column in which just the rows that meet the viewport exist as
 * widgets. Each setter that changes the content stores its input and runs one rebuild, which lists
 * the entries, measures them, sets the scroll range and mounts the rows in view. Scrolling goes
 * through the same mounting step without a rebuild. After new content, a separate rule decides
 * whether to jump to the end, go to a certain entry, show the "New messages" button or stay put.
 * Jumps are deferred to the event loop, so they use the range that is current by then.
 */
#include "panel/agents/transcript_list.h"

#include "agents/list/agent_status_text.h"
#include "core/gui/colors.h"
#include "core/language.h"
#include "core/std_qstring.h"
#include "model/nimbar_model.h"
#include "panel/agents/thinking_row.h"
#include "panel/agents/tool_group_row.h"
#include "panel/agents/transcript_row.h"
#include "panel/controls/panel_font.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

// This gap follows every entry, the last one included. Entries 30 and 50 high get the tops 0 and
// 40, and the content is 40 + 60 + 1 = 101 high with the anchor.
constexpr double entrySpacing = 10;
constexpr double anchorHeight = 1;
constexpr double pendingOpacity = 0.6;
constexpr int buttonHeight = 22;
constexpr int buttonInset = 10;
constexpr int buttonLift = 6;
constexpr int scrollMs = 200;
// Heights remembered by look; emptied whole beyond this.
constexpr size_t lookLimit = 1000;

// "Nothing to show yet." and the remote note: grey text that wraps.
class AgentTranscriptNote : public QWidget {
 public:
  AgentTranscriptNote(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setFont(nimbarFont(12));
    setAccessibleName(text);
  }
  bool hasHeightForWidth() const override { return true; }
  // Measured with the widget's own font and the same wrap flag paintEvent uses, so the two agree
  // on the line breaks.
  int heightForWidth(int width) const override {
    return fontMetrics().boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text_).height();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(agentGray());
    p.drawText(rect(), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text_);
  }

 private:
  QString text_;
};

QString noteText(const AgentTranscriptPlaceholder& placeholder) {
  if (placeholder.kind == AgentTranscriptPlaceholder::Kind::remote)
    return LQ("远程会话的内容在 " + placeholder.text + " 上，这里看不到。",
              "This remote session's transcript lives on " + placeholder.text + " and can't be shown here.");
  return LQ("还没有可显示的内容。", "Nothing to show yet.");
}

AgentTranscriptItem textItem(int id, AgentTranscriptItem::Role role, const std::string& text) {
  AgentTranscriptItem item;
  item.id = id;
  item.role = role;
  item.text = text;
  return item;
}

// What decides an entry's height, without the ids (a re-read shifts every
// item's id by the lines added, not its look).
std::string lookOf(const AgentTranscriptList::Entry& entry, int width) {
  // The separators keep neighbouring fields apart: without them the text "ab" with the tool "c"
  // would look the same as "a" with "bc". A new field that affects a row's height must be added
  // here, or entries that differ in it would share one height.
  std::string look = std::to_string(static_cast<int>(entry.kind)) + '\x1e' + std::to_string(width) + '\x1e' +
                     (entry.open ? "1" : "0") + '\x1e' + entry.text;
  auto add = [&look](const AgentTranscriptItem& item) {
    look += '\x1e' + std::to_string(static_cast<int>(item.role)) + '\x1f' + item.text + '\x1f' + item.tool + '\x1f' +
            item.ask + '\x1f' + (item.stale ? "1" : "0");
    for (const auto& action : item.actions) look += '\x1f' + action;
    for (const auto& step : item.steps) look += '\x1f' + std::to_string(static_cast<int>(step.status)) + step.text;
  };
  add(entry.block.item);
  for (const auto& tool : entry.block.tools) add(tool);
  return look;
}

// Rows that wrap answer for the given width; the others have one height, taken from their size
// hint.
int rowHeight(QWidget* row, int width) {
  return row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
}

}  // namespace

// ---- "New messages" ----

AgentNewMessagesButton::AgentNewMessagesButton(NimbarModel& model, QWidget* parent)
    : QAbstractButton(parent), model_(model) {
  setObjectName("nimbar-agent-new-messages");
  setText(LQ("新消息", "New messages"));
  setAccessibleName(text());
  setFont(nimbarFont(11, QFont::Medium));
  setCursor(Qt::PointingHandCursor);
}

QSize AgentNewMessagesButton::sizeHint() const {
  const int arrow = 10, gap = 4;
  // The 10 for the arrow and the 4 for the gap are the 14 that paintEvent adds to the inset before
  // the text.
  return {buttonInset * 2 + arrow + gap + fontMetrics().horizontalAdvance(text()), buttonHeight};
}

void AgentNewMessagesButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill = model_.fg();
  fill.setAlphaF(0.9);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  const QColor label = nimbarBackground(model_.pref->light);
  // The arrow pointing down, then the text.
  const double x = buttonInset + 5, top = height() / 2.0 - 4.5, bottom = height() / 2.0 + 4.5;
  p.setPen(QPen(label, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(QPointF(x, top), QPointF(x, bottom));
  p.drawPolyline(QPolygonF({QPointF(x - 3.5, bottom - 3.5), QPointF(x, bottom), QPointF(x + 3.5, bottom - 3.5)}));
  p.drawText(QRect(buttonInset + 14, 0, width() - buttonInset - 14, height()), Qt::AlignVCenter | Qt::AlignLeft,
             text());
}

// ---- The list ----

AgentTranscriptList::AgentTranscriptList(NimbarModel& model, const AgentSession& session, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model), session_(session), newMessages_(new AgentNewMessagesButton(model, this)) {
  setObjectName("nimbar-agent-transcript");
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
  viewport()->setAttribute(Qt::WA_TranslucentBackground);
  verticalScrollBar()->setSingleStep(20);
  newMessages_->hide();
  connect(newMessages_, &QAbstractButton::clicked, this, [this] { scrollToBottom(true); });
  rebuild();
}

AgentTranscriptList::~AgentTranscriptList() = default;

void AgentTranscriptList::setSession(const AgentSession& session) {
  // The host and the last message feed the placeholder. Other changes to the record are stored
  // without a rebuild, and makeRow hands the current record to rows it makes later.
  const bool placeholderMoved = session.host != session_.host || session.lastMessage != session_.lastMessage;
  session_ = session;
  if (placeholderMoved) rebuild();
}

void AgentTranscriptList::setRowWidth(int width) {
  // The width comes from the owner, not from the viewport. Heights measured at another width no
  // longer match in heightOf and are measured again.
  if (width == rowWidth_ || width <= 0) return;
  rowWidth_ = width;
  rebuild();
}

void AgentTranscriptList::setItems(const std::vector<AgentTranscriptItem>& items, bool loaded) {
  const bool changed = items != items_;
  // A change of loaded alone can swap the placeholder, so it rebuilds, but it does not count as
  // new content and does not scroll.
  if (!changed && loaded == loaded_) return;
  items_ = items;
  loaded_ = loaded;
  rebuild();
  if (changed) contentChanged(true);
}

void AgentTranscriptList::setPending(const std::optional<std::string>& text) {
  if (text == pending_) return;
  pending_ = text;
  rebuild();
  // Setting a pending text brings the end into view wherever the reader was; clearing it leaves
  // the position to the new range.
  if (pending_) scrollToBottom(false);
}

void AgentTranscriptList::setWorking(const std::optional<AgentThinkingLine>& line) {
  const bool presenceChanged = line.has_value() != working_.has_value();
  working_ = line;
  // While the line merely changes its words, the mounted row is updated in place, which keeps its
  // spinner running. If the row is scrolled out of view nothing more is needed, as makeRow reads
  // working_ when it comes back.
  if (!presenceChanged) {
    if (auto* row = qobject_cast<AgentThinkingRow*>(mountedRow(agentTranscriptBottomID + 1)); row && line)
      row->setLine(*line);
    return;
  }
  rebuild();
  contentChanged(false);
}

void AgentTranscriptList::toggleGroup(int id) {
  // erase returns 0 when the group was not open, and then it is opened. No contentChanged follows,
  // so opening a group does not jump to the end.
  if (!openGroups_.erase(id)) openGroups_.insert(id);
  rebuild();
}

// The entries in order, their heights (kept per id while the entry and the
// width stay the same) and their tops; then the rows in view.
void AgentTranscriptList::rebuild() {
  entries_.clear();
  using Kind = Entry::Kind;
  // A pending text counts as content, so it suppresses the placeholder even before the first item
  // exists. Every entry below needs a key of its own, because the kept heights and mounted rows
  // are stored by key.
  const auto placeholder = agentTranscriptPlaceholder(items_.empty() && !pending_, loaded_, session_.host,
                                                      session_.lastMessage);
  switch (placeholder.kind) {
    case AgentTranscriptPlaceholder::Kind::none:
      break;
    case AgentTranscriptPlaceholder::Kind::lastMessage: {
      const auto item = textItem(0, AgentTranscriptItem::Role::assistant, placeholder.text);
      entries_.push_back({Kind::block, agentTranscriptLastMessageID, {0, item, {}}, false, {}});
      break;
    }
    default:
      entries_.push_back({Kind::note, agentTranscriptBottomID + 2, {}, false, noteText(placeholder).toStdString()});
  }
  for (auto& block : agentTranscriptBlocks(items_)) {
    const bool open = !block.tools.empty() && openGroups_.count(block.id);
    // The key and the open flag are read before the block is moved into its entry.
    const int64_t key = block.id;
    entries_.push_back({Kind::block, key, std::move(block), open, {}});
  }
  if (pending_) entries_.push_back({Kind::pending, agentTranscriptPendingID, {}, false, *pending_});
  if (working_) entries_.push_back({Kind::working, agentTranscriptBottomID + 1, {}, false, {}});

  tops_.clear();
  double y = 0;
  // heightOf also records each height in kept_, and mountVisible looks every entry up there, so
  // all of them must be measured before any row is mounted.
  for (const auto& entry : entries_) {
    tops_.push_back(y);
    y += heightOf(entry) + entrySpacing;
  }
  const double height = y + anchorHeight;  // the bottom anchor after the last spacing
  // True for any change of height, shrinking included.
  const bool grew = std::abs(height - contentHeight_) > 0;
  contentHeight_ = height;
  // Rows whose entry changed are made anew.
  std::map<int64_t, const Entry*> byKey;
  // These pointers point into entries_, which must not change until the loop below is done.
  for (const auto& entry : entries_) byKey[entry.key] = &entry;
  for (auto it = mounted_.begin(); it != mounted_.end();) {
    const auto found = byKey.find(it->first);
    if (it->second.row && found != byKey.end() && *found->second == it->second.entry && it->second.width == rowWidth_)
      ++it;
    else
      unmount(it);
  }
  // Setting the range can move the scroll bar, which calls scrollContentsBy at once. The entries,
  // tops and content height must therefore be complete and outdated rows gone before this line.
  updateRange();
  mountVisible();
  if (grew) emit contentHeightChanged(contentHeight_);
}

// Looks for the height in three places, cheapest first: the one kept under the entry's key, then
// one known for the same look, then a throwaway row that is built and measured. An entry that
// returns under a new key after a re-read misses the first and finds the second, so no widget is
// built for it.
double AgentTranscriptList::heightOf(const Entry& entry) {
  auto it = kept_.find(entry.key);
  if (it != kept_.end() && it->second.entry == entry && it->second.width == rowWidth_) return it->second.height;
  const std::string look = lookOf(entry, rowWidth_);
  if (auto known = heightsByLook_.find(look); known != heightsByLook_.end()) {
    kept_[entry.key] = {entry, rowWidth_, known->second};
    return known->second;
  }
  double height;
  if (entry.kind == Entry::Kind::working) {
    AgentThinkingRow probe(model_, working_.value_or(AgentThinkingLine{}));
    height = probe.sizeHint().height();
  } else {
    // Without a parent the probe is owned here and goes away at the end of the block; makeRow also
    // leaves out the heightChanged connection for it.
    std::unique_ptr<QWidget> probe(makeRow(entry, nullptr));
    height = rowHeight(probe.get(), rowWidth_);
  }
  kept_[entry.key] = {entry, rowWidth_, height};
  // The check comes before the insert, so the map reaches 1001 looks, and the next new one empties
  // it and starts again at 1. Heights in kept_ are not touched.
  if (heightsByLook_.size() > lookLimit) heightsByLook_.clear();
  heightsByLook_[look] = height;
  return height;
}

// The new row belongs to the parent, or to the caller when the parent is null. Each kind must
// build the row that heightOf measures for it.
QWidget* AgentTranscriptList::makeRow(const Entry& entry, QWidget* parent) {
  using Kind = Entry::Kind;
  switch (entry.kind) {
    case Kind::note:
      return new AgentTranscriptNote(q(entry.text), parent);
    case Kind::working:
      return new AgentThinkingRow(model_, working_.value_or(AgentThinkingLine{}), parent);
    case Kind::pending: {
      auto* row = new AgentTranscriptRow(model_, session_,
                                         textItem(-1, AgentTranscriptItem::Role::user, entry.text), rowWidth_, parent);
      auto* fade = new QGraphicsOpacityEffect(row);
      fade->setOpacity(pendingOpacity);
      // The row takes ownership of the effect.
      row->setGraphicsEffect(fade);
      return row;
    }
    case Kind::block:
      break;
  }
  if (!entry.block.tools.empty()) {
    const int id = entry.block.id;
    // The click is handled one event loop turn later, when the list may be gone, so the callback
    // holds a guarded pointer.
    QPointer<AgentTranscriptList> self(this);
    // The press comes from inside the row: it is replaced after the click.
    auto toggle = [self, id] {
      QTimer::singleShot(0, self, [self, id] {
        if (self) self->toggleGroup(id);
      });
    };
    return new AgentToolGroupRow(model_, entry.block.tools, entry.open, toggle, parent);
  }
  auto* row = new AgentTranscriptRow(model_, session_, entry.block.item, rowWidth_, parent);
  if (parent) {
    const int64_t key = entry.key;
    // A press inside the row (a next-step note) changed its height.
    connect(row, &AgentTranscriptRow::heightChanged, this, [this, key, row] {
      // The entry itself is unchanged, so heightOf would keep returning the old height; the kept
      // value is corrected by hand. The rebuild waits until the row's signal has returned, and
      // because entry and width still match, the row survives it with its state.
      if (auto it = kept_.find(key); it != kept_.end()) it->second.height = row->heightForWidth(rowWidth_);
      QTimer::singleShot(0, this, [this] { rebuild(); });
    });
  }
  return row;
}

void AgentTranscriptList::updateRange() {
  // Content 500.5 high in a viewport of 300 gives a range of 0 to 201; content that fits gives 0,
  // so there is nothing to scroll.
  const int range = std::max(0, static_cast<int>(std::ceil(contentHeight_)) - viewport()->height());
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setRange(0, range);
}

int AgentTranscriptList::offset() const { return verticalScrollBar()->value(); }

// Mounts the rows that meet the viewport and unmounts the rest.
void AgentTranscriptList::mountVisible() {
  const double top = offset(), bottom = top + viewport()->height();
  std::set<int64_t> visible;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    const double height = kept_.at(entry.key).height;
    // A row that merely touches an edge of the viewport still counts as visible.
    if (tops_[i] + height < top || tops_[i] > bottom) continue;
    visible.insert(entry.key);
    auto& mounted = mounted_[entry.key];
    // A row that is already mounted is reused and just moved. The entry and width stored with a
    // new one are what rebuild compares to tell whether it is outdated.
    if (!mounted.row) mounted = {makeRow(entry, viewport()), entry, rowWidth_};
    QWidget* row = mounted.row;
    // An entry at 250 with the list scrolled to 200 sits 50 below the viewport's top.
    row->setGeometry(0, static_cast<int>(std::round(tops_[i] - top)), rowWidth_, static_cast<int>(std::ceil(height)));
    row->show();
  }
  for (auto it = mounted_.begin(); it != mounted_.end();) {
    if (visible.count(it->first)) {
      ++it;
      continue;
    }
    unmount(it);
  }
  placeButton();
}

// Advances the iterator to the next element, so callers must not step it themselves. The row is
// hidden at once but deleted later, as this can run while one of its own events is being handled.
void AgentTranscriptList::unmount(std::map<int64_t, Mounted>::iterator& it) {
  if (QWidget* row = it->second.row) {
    row->hide();
    row->deleteLater();
  }
  it = mounted_.erase(it);
}

// Null when no row is mounted for the key, which is normal for an entry out of view.
QWidget* AgentTranscriptList::mountedRow(int64_t key) const {
  const auto it = mounted_.find(key);
  return it == mounted_.end() ? nullptr : it->second.row.data();
}

std::optional<double> AgentTranscriptList::entryTop(int64_t key) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].key == key) return tops_[i];
  return std::nullopt;
}

// The deltas are not needed: every row in view is placed again from the scroll bar's value.
void AgentTranscriptList::scrollContentsBy(int, int) {
  mountVisible();
  noteScroll();
}

// Every scroll movement: the follow rule on the content's height and the
// distance from its end.
void AgentTranscriptList::noteScroll() {
  // With content 1000 high, an offset of 700 and a viewport of 300 the distance is 0, the very
  // end. A true answer from the rule hides the button; a false or empty one leaves it as it is.
  const double distance = contentHeight_ - (offset() + viewport()->height());
  if (auto follow = agentScrollMoved(scroll_, contentHeight_, distance); follow && *follow) setUnseen(false);
}

void AgentTranscriptList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateRange();
  mountVisible();
}

// The rows paint themselves, so there is nothing to draw on the viewport.
void AgentTranscriptList::paintEvent(QPaintEvent*) {}

void AgentTranscriptList::placeButton() {
  const QSize size = newMessages_->sizeHint();
  // The button is a child of the list and not of the viewport, hence the viewport's own y is
  // added. In a viewport 300 high at y 0 it sits at 300 - 6 - 22 = 272, and it stays there while
  // the rows scroll.
  newMessages_->setGeometry((viewport()->width() - size.width()) / 2,
                            viewport()->y() + viewport()->height() - buttonLift - size.height(), size.width(),
                            size.height());
  newMessages_->raise();
}

void AgentTranscriptList::setUnseen(bool unseen) {
  unseen_ = unseen;
  newMessages_->setVisible(unseen);
  placeButton();
}

void AgentTranscriptList::contentChanged(bool notify) {
  const bool showsSomething = !(items_.empty() && !pending_);
  const auto focus = agentTranscriptFocus(items_);
  // The rule is given placed_ as it was before this change, which lets it tell the first content
  // from later additions; the flag is set afterwards and stays set.
  const auto move = agentTranscriptMove(showsSomething, placed_, scroll_.follow, notify, working_.has_value(),
                                        focus.has_value());
  if (showsSomething) placed_ = true;
  switch (move) {
    case AgentTranscriptMove::none:
      return;
    case AgentTranscriptMove::markUnseen:
      return setUnseen(true);
    case AgentTranscriptMove::bottom:
      return scrollToBottom(false);
    case AgentTranscriptMove::focus: {
      QPointer<AgentTranscriptList> self(this);
      // Reading focus here relies on the rule answering with this move just when it was told that
      // there is a focus.
      const int64_t key = *focus;
      QTimer::singleShot(0, this, [self, key] {
        if (self) self->scrollToKey(key);
      });
    }
  }
}

// The entry's top at the top of the viewport; an id no row carries scrolls
// nowhere.
void AgentTranscriptList::scrollToKey(int64_t key) {
  // The scroll bar limits the value to its range, so an entry close to the end appears lower than
  // the top.
  if (auto top = entryTop(key)) verticalScrollBar()->setValue(static_cast<int>(std::round(*top)));
}

void AgentTranscriptList::scrollToBottom(bool animated) {
  // The button goes and following resumes at once, while the movement waits for the event loop.
  // The bar's maximum is read inside the callback and so covers any rebuild that happens in
  // between.
  setUnseen(false);
  scroll_.follow = true;
  QPointer<AgentTranscriptList> self(this);
  QTimer::singleShot(0, this, [self, animated] {
    if (!self) return;
    QScrollBar* bar = self->verticalScrollBar();
    // A running animation would go on writing its own values to the bar, so it is stopped before a
    // jump as well as before a new animation.
    if (self->animation_) self->animation_->stop();
    if (!animated) return bar->setValue(bar->maximum());
    // Created on the first animated scroll, owned by the list and reused with fresh start and end
    // values.
    if (!self->animation_) {
      self->animation_ = new QPropertyAnimation(bar, "value", self);
      self->animation_->setEasingCurve(QEasingCurve::OutCubic);
      self->animation_->setDuration(scrollMs);
    }
    self->animation_->setStartValue(bar->value());
    self->animation_->setEndValue(bar->maximum());
    self->animation_->start();
  });
}

}  // namespace nimbar
