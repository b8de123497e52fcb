/*
 * Runs the message field of a session: it keeps a draft with pictures, finds the route by which
 * input reaches the session, sends or interrupts along it, and can make a further field for
 * answering a question. Slow work goes to `runner_` and its result returns through onMain() behind
 * a weak pointer, so the composer may close meanwhile. refresh() derives the widgets' look from
 * the draft, pictures, route and flags. Nothing can be sent until a route is set, which appear()
 * starts. Drafts are saved by session id outside the widget and so outlive it.
 */
#include "panel/agents/session_composer.h"

#include "agents/list/agent_list_geometry.h"
#include "agents/session/composer_rules.h"
#include "agents/session/session_drafts.h"
#include "core/background.h"
#include "core/gui/colors.h"
#include "core/language.h"
#include "core/main_queue.h"
#include "core/std_qstring.h"
#include "model/nimbar_model.h"
#include "panel/agents/composer_field.h"
#include "panel/agents/paste_watch.h"
#include "panel/controls/panel_font.h"
#include "panel/controls/tip_window.h"
#include "panel/nimbar_controller.h"
#include "panel/nimbar_install.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>

namespace nimbar {

namespace {

constexpr double kRowRadius = 9;
constexpr int kRowPadding = 10;
constexpr int kRowSpacing = 8;
constexpr int kStackSpacing = 3;
constexpr double kNoteFont = 10.5;
constexpr double kSymbolSize = 17;
constexpr int kSymbolFrame = 22;
// The dynamic property on the model that marks the links as installed.
constexpr const char* kLinksInstalled = "nimbarComposerLinks";

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

QColor dimmed() { return withAlpha(QColor(128, 128, 128), 0.5); }

}  // namespace

// The rounded wash behind the field row.
class AgentComposerRow : public QWidget {
 public:
  using QWidget::QWidget;
  void setWash(const QColor& wash) {
    if (wash == wash_) return;
    wash_ = wash;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(wash_);
    p.drawRoundedRect(QRectF(rect()), kRowRadius, kRowRadius);
  }

 private:
  QColor wash_;
};

// Send (an up arrow) or Stop (a square) cut out of a filled circle.
class AgentComposerSymbol : public QAbstractButton {
 public:
  AgentComposerSymbol(bool stop, const QString& title, const QString& key, QWidget* parent)
      : QAbstractButton(parent), stop_(stop) {
    setFixedSize(kSymbolFrame, kSymbolFrame);
    setCursor(Qt::PointingHandCursor);
    // Without focus of its own, a pressed button leaves the keyboard in the field, which lets
    // sendMessage() see that the field had it.
    setFocusPolicy(Qt::NoFocus);
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(key);
    nimbarTip(this, title, key);
  }
  void setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
  }
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    const double r = kSymbolSize / 2;
    QPainterPath circle;
    circle.addEllipse(c, r, r);
    // The sign is a hole in the circle, so the row's wash shows through and one colour is enough.
    p.fillPath(circle.subtracted(glyph(c, r)), color_);
  }

 private:
  QPainterPath glyph(QPointF c, double r) const {
    QPainterPath path;
    if (stop_) {
      // With a radius of 8.5 the square's side is 6.12.
      const double s = r * 0.72;
      path.addRoundedRect(QRectF(c.x() - s / 2, c.y() - s / 2, s, s), 1.5, 1.5);
      return path;
    }
    // With a radius of 8.5, h is 4.25: the shaft runs from 4.25 below the centre to 4.25 above it,
    // and the arms reach 3.4 sideways, ending 0.85 above the centre.
    const double h = r * 0.5;
    path.moveTo(c.x(), c.y() + h);
    path.lineTo(c.x(), c.y() - h);
    path.moveTo(c.x() - h * 0.8, c.y() - h * 0.2);
    path.lineTo(c.x(), c.y() - h);
    path.lineTo(c.x() + h * 0.8, c.y() - h * 0.2);
    // Bare lines enclose no area to cut out, so they are turned into the outline of a thick
    // stroke.
    QPainterPathStroker stroker;
    stroker.setWidth(r * 0.22);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
  }

  bool stop_;
  QColor color_ = Qt::gray;
};

// Runs for each composer but takes effect once per model; a second pass would wrap forgetAgent
// around itself again.
void agentInstallComposerLinks(NimbarModel& model) {
  if (model.property(kLinksInstalled).toBool()) return;
  model.setProperty(kLinksInstalled, true);
  model.agentListLinks.draftText = [](const std::string& id) { return agentSavedDraft(id).text; };
  // The handler set before is kept inside the new one and runs after the draft is dropped. It may
  // be empty, hence the check before the call.
  auto before = std::move(model.agentIntake.forgetAgent);
  model.agentIntake.forgetAgent = [before = std::move(before)](const std::string& id) {
    agentForgetDraft(id);
    if (before) before(id);
  };
}

AgentSessionComposer::AgentSessionComposer(NimbarModel& model, const AgentSession& session, QWidget* parent)
    : QWidget(parent), model_(model), session_(session), focusBox_(std::make_shared<AgentFocusBox>()) {
  setObjectName("nimbar-agent-composer");
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  agentInstallComposerLinks(model_);
  // Route lookups, sends and interrupts all pass through this one runner, so none of them holds up
  // the main thread.
  runner_ = [](std::function<void()> work) { background::enqueue("zarn.nimbar.composer-send", std::move(work)); };
  routeLookup_ = agentInputRoute;
  const AgentDraft saved = agentSavedDraft(session_.id);
  // Assigned directly, as setDraft() would save the draft it was just read from and use widgets
  // that build() has yet to make.
  draft_ = q(saved.text);
  images_ = saved.images;
  build();
  field_->setTextQuietly(draft_);
  refresh();
}

// Cuts the fields off while the members still exist. The composer's own field is destroyed later,
// by the QWidget base, and an answer field may outlive the composer; a focus change from either
// must not reach setComposerFocused() by then. Fields already destroyed are skipped.
AgentSessionComposer::~AgentSessionComposer() {
  for (const auto& field : focusFields_)
    if (field) field->disconnect(this);
}

// The composer's field and each answer field report to the same flag, so a paste counts for
// whichever has the keyboard.
void AgentSessionComposer::followFocus(AgentComposerField* field) {
  focusFields_.emplace_back(field);
  connect(field, &AgentComposerField::focusChanged, this, &AgentSessionComposer::setComposerFocused);
}

void AgentSessionComposer::build() {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(kStackSpacing);
  row_ = new AgentComposerRow(this);
  auto* row = new QHBoxLayout(row_);
  row->setContentsMargins(kRowPadding, 0, kRowPadding, 0);
  row->setSpacing(kRowSpacing);
  chips_ = new AgentImageChips(row_);
  row->addWidget(chips_, 0, Qt::AlignVCenter);
  field_ = new AgentComposerField(QString(), row_);
  field_->setObjectName("nimbar-agent-composer-field");
  field_->setSubmits(true);
  row->addWidget(field_, 1);
  // Stop and Send share the place at the end of the row: refresh() shows one and hides the other,
  // so rowHeight() counts a single symbol.
  stop_ = new AgentComposerSymbol(true, LQ("停止（相当于在终端里按 Esc）", "Stop (like pressing Esc in the terminal)"),
                                  QString(), row_);
  stop_->setObjectName("nimbar-agent-composer-stop");
  row->addWidget(stop_, 0, Qt::AlignVCenter);
  send_ = new AgentComposerSymbol(false, LQ("发送消息", "Send message"), "↩", row_);
  send_->setObjectName("nimbar-agent-composer-send");
  row->addWidget(send_, 0, Qt::AlignVCenter);
  stack->addWidget(row_);
  note_ = new QLabel(this);
  note_->setObjectName("nimbar-agent-composer-note");
  note_->setFont(nimbarFont(kNoteFont));
  note_->setWordWrap(true);
  note_->hide();
  stack->addWidget(note_);

  connect(field_, &AgentComposerField::edited, this, &AgentSessionComposer::setDraft);
  connect(field_, &AgentComposerField::submitted, this, &AgentSessionComposer::send);
  followFocus(field_);
  connect(chips_, &AgentImageChips::removeRequested, this, &AgentSessionComposer::removeImage);
  connect(send_, &QAbstractButton::clicked, this, &AgentSessionComposer::send);
  connect(stop_, &QAbstractButton::clicked, this, &AgentSessionComposer::interrupt);
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char* field) {
    // Compared as text, since `==` on two char pointers would compare addresses. The colours in
    // refresh() depend on the preferences.
    if (std::string_view(field) == "pref") refresh();
  });
}

// The row holds the draft's lines; while the draft is empty, the lines the
// placeholder wraps to at the field's width (a long reason why the session
// takes no input shows whole).
int AgentSessionComposer::rowHeight(int width) const {
  if (!draft_.isEmpty()) return static_cast<int>(agentComposerHeight(draft_.toStdString()));
  // What the margins, one gap and one symbol leave for the field: a width of 320 gives 320 - 20 -
  // 8 - 22 = 270, and picture chips 40 wide bring it down to 222. The sum has to follow the
  // spacing set in build().
  int field = width - 2 * kRowPadding - kRowSpacing - kSymbolFrame;
  if (!images_.empty()) field -= chips_->sizeHint().width() + kRowSpacing;
  return static_cast<int>(agentComposerHeight(field_->placeholderLines(field)));
}

int AgentSessionComposer::heightForWidth(int width) const {
  const int row = rowHeight(width);
  if (sendNote_.isEmpty()) return row;
  return row + kStackSpacing + note_->heightForWidth(width);
}

QSize AgentSessionComposer::sizeHint() const {
  // 320 is used only while the widget has no width.
  const int width = this->width() > 0 ? this->width() : 320;
  return {width, heightForWidth(width)};
}

QAbstractButton* AgentSessionComposer::sendButton() const { return send_; }
QAbstractButton* AgentSessionComposer::stopButton() const { return stop_; }

// Call this after changing anything that agentComposerState() takes in. It emits no stateChanged;
// callers do that where others need to know.
void AgentSessionComposer::refresh() {
  const auto state = agentComposerState(route_, session_.source, draft_.toStdString(), static_cast<int>(images_.size()),
                                        sending_, busy_);
  const QColor fg = model_.fg();
  row_->setWash(withAlpha(nimbarInk(model_.pref->light), state.available ? 0.08 : 0.04));
  chips_->setImages(images_);
  field_->setPlaceholder(q(state.placeholder));
  field_->setTextColor(fg);
  field_->setEnabled(state.available && !sending_);
  stop_->setVisible(state.showsStop);
  // While an interrupt is under way Stop stays in view but is dimmed and cannot be pressed again.
  stop_->setEnabled(!interrupting_);
  stop_->setColor(interrupting_ ? dimmed() : fg);
  send_->setVisible(!state.showsStop);
  send_->setEnabled(state.canSend);
  send_->setColor(state.canSend ? fg : dimmed());
  QPalette palette = note_->palette();
  palette.setColor(QPalette::WindowText, QColor(128, 128, 128));
  note_->setPalette(palette);
  // Comes last because the row's height depends on the placeholder and the chips set above.
  holdHeight();
}

// The layout that holds the composer asks its inner layout, not
// heightForWidth(), and may squeeze it away: it never gets less than its rule.
// A row that changed its height (another placeholder, another width) asks
// the session view to lay out again.
void AgentSessionComposer::holdHeight() {
  const int width = this->width() > 0 ? this->width() : sizeHint().width();
  const int row = rowHeight(width);
  // setFixedHeight() sets the minimum too, so the minimum tells which height was set last.
  // Reporting only a real change keeps a new layout from setting off the next one.
  const bool changed = row_->minimumHeight() != row;
  row_->setFixedHeight(row);
  // This includes the note, but a change of the note alone is not reported here; setNote() does
  // that.
  setMinimumHeight(heightForWidth(width));
  if (!changed) return;
  updateGeometry();
  emit heightChanged();
}

void AgentSessionComposer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A new height alone is mostly the result of holdHeight() itself and needs no further work.
  if (event->oldSize().width() != width()) holdHeight();
}

void AgentSessionComposer::setSession(const AgentSession& session) {
  session_ = session;
  refresh();
}

void AgentSessionComposer::setBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  refresh();
}

// The items are needed at the next successful send, which records the last user text among them.
void AgentSessionComposer::setItems(const std::vector<AgentTranscriptItem>& items) { items_ = items; }

void AgentSessionComposer::clearPendingIfArrived(const std::vector<AgentTranscriptItem>& items, AgentDate now) {
  items_ = items;
  // The items are stored before this check, so they stay current even with no message pending.
  if (!pending_ || !agentPendingArrived(*pending_, items_, now)) return;
  pending_.reset();
  emit pendingChanged();
}

void AgentSessionComposer::appear() {
  // The lookup is asynchronous: `route_` stays as it was until the answer comes back, and without
  // a route sendMessage() ignores calls.
  resolveRoute();
  watchPaste();
}

void AgentSessionComposer::disappear() {
  // Drops a focus request that was not served in time; one meant for another session is left
  // alone.
  if (model_.agentComposerFocus == session_.id) model_.agentComposerFocus.reset();
  stopPasteWatch();
}

AgentDate AgentSessionComposer::now() const { return model_.scheduler().nowMs() / 1000; }

// ---- Route ----

void AgentSessionComposer::resolveRoute() {
  // The job gets copies of the session and the lookup because it may outlast the composer. The
  // weak pointer is tested only back on the main thread, where the composer is destroyed.
  QPointer<AgentSessionComposer> weak(this);
  runner_([weak, session = session_, lookup = routeLookup_] {
    auto route = lookup(session);
    onMain([weak, route = std::move(route)] {
      if (weak) weak->setRoute(route);
    });
  });
}

void AgentSessionComposer::setRoute(const AgentInputRoute& route) {
  if (route_ == route) return;
  route_ = route;
  // refresh() has to come before the focus request, as it enables the field and a disabled field
  // cannot take the focus.
  refresh();
  emit stateChanged();
  focusComposerIfRequested();
}

void AgentSessionComposer::focusComposerIfRequested() {
  // Until the route is known the request is left standing, and setRoute() comes back to it. Once
  // known, it is used up even if the route takes no input.
  if (model_.agentComposerFocus != session_.id || !route_) return;
  model_.agentComposerFocus.reset();
  if (!route_->available()) return;
  if (auto* controller = nimbarInstalledController()) controller->focusTextInput();
  // Waits for the next turn of the event loop, after the controller's call has returned. With
  // `this` as context, nothing runs if the composer is gone by then.
  QTimer::singleShot(0, this, [this] {
    setComposerFocused(true);
    field_->setFocus(Qt::OtherFocusReason);
  });
}

void AgentSessionComposer::setComposerFocused(bool focused) {
  composerFocused_ = focused;
  // The box is shared with the paste watch, which reads the focus through it.
  focusBox_->focused = focused;
}

// ---- Sending ----

void AgentSessionComposer::send() {
  const std::string message = agentMessageWithImages(draft_.toStdString(), images_);
  sendMessage(q(message), true, std::nullopt);
}

// Ignores an empty text, a route that is missing or takes no input, and any call while a send is
// under way. `clearDraft` empties the draft and pictures on success; `questionID` is remembered as
// answered, also only on success.
void AgentSessionComposer::sendMessage(const QString& text, bool clearDraft, std::optional<std::string> questionID) {
  if (text.isEmpty() || !route_ || !route_->available() || sending_) return;
  sending_ = true;
  // Has to be read before refresh(), which disables the field during the send and so takes its
  // focus away.
  refocusAfterSend_ = field_->hasFocus();
  setNote(QString());
  refresh();
  emit stateChanged();
  QPointer<AgentSessionComposer> weak(this);
  // What the saved draft holds now; a send that ends after the view closed
  // still takes it away, so a sent message does not come back as a draft.
  std::optional<AgentDraft> sent;
  if (clearDraft) sent = AgentDraft{draft_.toStdString(), images_};
  runner_([weak, text = text.toStdString(), route = *route_, clearDraft, questionID = std::move(questionID),
           sent = std::move(sent), id = session_.id] {
    auto failure = agentSendFailure(text, route, false);
    onMain([weak, text, failure = std::move(failure), clearDraft, questionID, sent, id] {
      // With the composer gone, the saved draft is emptied only if the send worked and the draft
      // still equals what was sent. Text changed since then, perhaps in a reopened composer, is
      // kept.
      if (weak)
        weak->sendFinished(text, failure, clearDraft, questionID);
      else if (!failure && sent && agentSavedDraft(id) == *sent)
        agentSaveDraft(id, {});
    });
  });
}

void AgentSessionComposer::sendFinished(const std::string& text, const std::optional<std::string>& failure,
                                        bool clearDraft, const std::optional<std::string>& questionID) {
  sending_ = false;
  if (failure) {
    // The draft and pictures stay after a failure, so the user can send them again.
    setNote(q(*failure));
  } else {
    if (clearDraft) {
      images_.clear();
      setDraft(QString());
      // setDraft() returns early if the text was already empty, as in a message of pictures alone,
      // so the emptied picture list has to be saved here.
      saveDraft();
    }
    if (questionID) answeredQuestionID_ = questionID;
    setNote(QString());
    pending_ = AgentPendingMessage{text, now(), agentLastUserText(items_)};
  }
  refresh();
  // Works only after refresh() has enabled the field again.
  if (refocusAfterSend_) field_->setFocus(Qt::OtherFocusReason);
  emit stateChanged();
  if (!failure) emit pendingChanged();
}

// The question can close or give way to another while the user types; an answer whose id no longer
// matches is not sent.
bool AgentSessionComposer::questionStillOpen(const std::string& questionID) const {
  return session_.codexQuestion && session_.codexQuestion->id == questionID;
}

// A typed answer takes the composer's pictures along and clears the draft. sendAnswer() sends its
// text alone and leaves both in place.
void AgentSessionComposer::sendCustomAnswer(const QString& answer, const std::string& questionID) {
  if (!questionStillOpen(questionID)) return;
  sendMessage(q(agentMessageWithImages(answer.toStdString(), images_)), true, questionID);
}

void AgentSessionComposer::sendAnswer(const QString& answer, const std::string& questionID) {
  if (!questionStillOpen(questionID)) return;
  sendMessage(answer, false, questionID);
}

void AgentSessionComposer::interrupt() {
  // Needs a known route, but does not ask whether it takes messages, and is not held back by a
  // send under way.
  if (!route_ || interrupting_) return;
  interrupting_ = true;
  setNote(QString());
  refresh();
  QPointer<AgentSessionComposer> weak(this);
  runner_([weak, route = *route_] {
    const bool ok = agentSendInterrupt(route);
    onMain([weak, ok] {
      if (weak) weak->interruptFinished(ok);
    });
  });
}

void AgentSessionComposer::interruptFinished(bool ok) {
  interrupting_ = false;
  setNote(ok ? LQ("已让它停下", "Asked it to stop")
             : LQ("没能停下它，请到那边按 Esc 或停止", "Couldn't stop it; press Esc or Stop over there"));
  refresh();
}

void AgentSessionComposer::setNote(const QString& note) {
  if (note == sendNote_) return;
  sendNote_ = note;
  note_->setText(note);
  note_->setVisible(!note.isEmpty());
  // holdHeight() reports only a change of the row, so the note's effect on the height is announced
  // separately below.
  holdHeight();
  updateGeometry();
  emit stateChanged();
  emit heightChanged();
}

// ---- Draft and pictures ----

void AgentSessionComposer::setDraft(const QString& draft) {
  // Also ends the round trip between the composer and an answer field, each of which passes its
  // text on to the other.
  if (draft == draft_) return;
  const int before = agentComposerLines(draft_.toStdString());
  draft_ = draft;
  saveDraft();
  // Text typed into this field already matches and is not set again, which could move the cursor.
  // Text from an answer field or a cleared draft does get written.
  if (field_->text() != draft_) field_->setTextQuietly(draft_);
  refresh();
  emit draftChanged(draft_);
  // The row's new height went out with the refresh.
  if (agentComposerLines(draft_.toStdString()) != before && model_.sizeChanged) model_.sizeChanged();
}

void AgentSessionComposer::saveDraft() { agentSaveDraft(session_.id, AgentDraft{draft_.toStdString(), images_}); }

void AgentSessionComposer::attachImages(const std::vector<std::string>& images) {
  bool added = false;
  // Each picture is compared with those just added too, so a duplicate within one batch goes in
  // once.
  for (const auto& image : images)
    if (std::find(images_.begin(), images_.end(), image) == images_.end()) {
      images_.push_back(image);
      added = true;
    }
  if (!added) return;
  saveDraft();
  refresh();
  emit stateChanged();
}

void AgentSessionComposer::removeImage(const std::string& path) {
  const auto size = images_.size();
  std::erase(images_, path);
  // An unknown path changes nothing, so nothing is saved or announced.
  if (images_.size() == size) return;
  saveDraft();
  refresh();
  emit stateChanged();
}

// ---- Paste watch ----

void AgentSessionComposer::watchPaste() {
  // One watch at a time, so a repeated appear() does not attach a pasted picture twice.
  if (pasteMonitor_) return;
  QPointer<AgentSessionComposer> weak(this);
  pasteMonitor_ = new AgentPasteWatch(
      focusBox_,
      [weak](const std::vector<std::string>& images) {
        if (weak) weak->attachImages(images);
      },
      {}, this);
}

// Deleting the object clears the QPointer, so watchPaste() can start anew; with no watch running
// this does nothing.
void AgentSessionComposer::stopPasteWatch() { delete pasteMonitor_.data(); }

// ---- Answer field ----

QWidget* AgentSessionComposer::questionInput(AgentTextBinding binding, bool single, QWidget* parent) {
  // Makes an answer field that shows the composer's pictures and writes its text to `binding`.
  // With `single` the text is also kept equal to the composer's draft in both directions. The box
  // belongs to `parent`, not to the composer.
  auto* box = new QWidget(parent);
  box->setObjectName("nimbar-agent-answer-input");
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kRowSpacing);
  auto* chips = new AgentImageChips(box);
  row->addWidget(chips, 0, Qt::AlignVCenter);
  auto* field = new AgentComposerField(LQ("输入或粘贴回答…", "Type or paste an answer…"), box);
  field->setObjectName("nimbar-agent-answer-field");
  row->addWidget(field, 1);

  // Only an empty answer takes over the draft; an answer already begun is kept.
  if (single && binding.get().isEmpty()) binding.set(draft_);
  field->setTextQuietly(binding.get());
  const auto fit = [box, field] { box->setFixedHeight(static_cast<int>(agentComposerHeight(field->text().toStdString()))); };
  const auto paint = [this, chips, field] {
    chips->setImages(images_);
    field->setTextColor(model_.fg());
  };
  fit();
  paint();
  // The binding is set before setDraft(), whose draftChanged signal comes straight back to the
  // handler below. That one stops there because both texts already agree, and the field is not
  // rewritten during typing.
  connect(field, &AgentComposerField::edited, this, [this, binding, single, fit](const QString& text) {
    binding.set(text);
    fit();
    if (single) setDraft(text);
  });
  // With the field as context the connection ends when the field goes, though the composer lives
  // on. A draft cleared after a successful send empties the answer this way too.
  connect(this, &AgentSessionComposer::draftChanged, field, [binding, single, field, fit](const QString& draft) {
    if (!single || binding.get() == draft) return;
    binding.set(draft);
    field->setTextQuietly(draft);
    fit();
  });
  // Attached, removed and sent pictures are all announced by stateChanged, which keeps these chips
  // in step with the composer's.
  connect(this, &AgentSessionComposer::stateChanged, field, paint);
  connect(chips, &AgentImageChips::removeRequested, this, &AgentSessionComposer::removeImage);
  followFocus(field);
  return box;
}

}  // namespace nimbar
