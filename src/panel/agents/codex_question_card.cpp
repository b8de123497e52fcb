/*
 * Runs the question card: child widgets show one item of the question at a time, and flow_ holds
 * the current step, the picks and the typed text. Controls change flow_ and then call refresh(),
 * which updates the widgets in place or, when the step has moved, has buildQuestion() replace
 * them. A finished reply leaves through submit(), the one place that calls the reply callbacks.
 * Measuring, placing and painting take their rectangles from layOut(), so they agree at a given
 * width.
 */
#include "panel/agents/codex_question_card.h"

#include "agents/list/agent_list_geometry.h"
#include "agents/session/codex_answer.h"
#include "core/gui/colors.h"
#include "core/language.h"
#include "core/std_qstring.h"
#include "model/nimbar_model.h"
#include "panel/agents/card_metrics.h"
#include "panel/agents/card_pieces.h"
#include "panel/agents/codex_question_card_p.h"
#include "panel/controls/panel_font.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

const QFont& countFont() {
  static const QFont font = nimbarFont(11);
  return font;
}

const QFont& positionFont() {
  static const QFont font = nimbarFont(10.5, QFont::Medium, NimbarFontDesign::Monospaced);
  return font;
}

// Hides a control now and deletes it once the event that may have come
// from it is over.
template <typename T>
void retire(T*& widget) {
  if (!widget) return;
  widget->hide();
  widget->deleteLater();
  // The caller's own pointer is cleared, so refresh(), layOut() and placeChildren() treat the
  // control as absent while its deletion is still pending.
  widget = nullptr;
}

// The control Tab stops at in `widget`: itself, or its first child that
// takes the keyboard from Tab (a host's answer row holds its field).
QWidget* tabStop(QWidget* widget) {
  if (!widget || widget->focusPolicy() & Qt::TabFocus) return widget;
  for (QWidget* child : widget->findChildren<QWidget*>())
    if (child->focusPolicy() & Qt::TabFocus) return child;
  return nullptr;
}

}  // namespace

// Where each block of the card goes at one width.
struct AgentCodexQuestionCard::Laid {
  QRectF title, count, steps, itemText, field, send, bottom;
  std::vector<QRectF> options;
  double height = 0;
};

// The flow decides which controls exist: marks with Previous, Next and Submit for two or more
// items, Confirm for a single item that isn't instant. buildQuestion() comes last because its
// refresh() reads all of these pointers.
AgentCodexQuestionCard::AgentCodexQuestionCard(NimbarModel& model, const AgentSession& session,
                                               const AgentCodexQuestion& question, bool canAnswer,
                                               int attachmentCount, InputBuilder customInput, Reply customAnswer,
                                               Reply answer, QWidget* parent)
    : QWidget(parent),
      model_(model),
      session_(session),
      question_(question),
      canAnswer_(canAnswer),
      attachmentCount_(attachmentCount),
      customInput_(std::move(customInput)),
      customAnswer_(std::move(customAnswer)),
      answer_(std::move(answer)),
      flow_(agentCodexQuestionFlow(question)) {
  setObjectName("nimbar-agent-codex-question");
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);

  title_ = new AgentRequestLabel(this);
  title_->setContent("bubble.left.and.bubble.right.fill", LQ("ChatGPT 的提问", "ChatGPT\u2019s question"),
                     nimbarColors().orange, false);
  // These controls are created together or not at all, so refresh() and layOut() test previous_
  // alone for the whole group.
  if (flow_.count() >= 2) {
    for (int i = 0; i < flow_.count(); ++i) {
      auto* mark = new AgentCodexStepMark(model_, i, this);
      connect(mark, &QAbstractButton::clicked, this, [this, i] { go(i); });
      marks_.push_back(mark);
    }
    previous_ = new AgentActionButton(model_, AgentActionTone::neutral, this);
    previous_->setText(LQ("上一题", "Previous"));
    previous_->setIcon("chevron.left");
    connect(previous_, &QAbstractButton::clicked, this, [this] { go(flow_.current() - 1); });
    next_ = new AgentActionButton(model_, AgentActionTone::neutral, this);
    next_->setText(LQ("下一题", "Next"));
    next_->setIcon("chevron.right", true, 5);
    connect(next_, &QAbstractButton::clicked, this, &AgentCodexQuestionCard::advance);
    submit_ = new AgentActionButton(model_, AgentActionTone::neutral, this);
    submit_->setText(LQ("提交", "Submit"));
    submit_->setIcon("checkmark.circle.fill");
    connect(submit_, &QAbstractButton::clicked, this, [this] { submit(true); });
    for (auto* button : {previous_, next_, submit_}) button->setAccessibleName(button->text());
  } else if (!flow_.instant()) {
    confirm_ = new AgentCodexConfirmButton(this);
    connect(confirm_, &QAbstractButton::clicked, this, [this] { submit(true); });
  }
  buildQuestion();
}

AgentCodexQuestionCard::~AgentCodexQuestionCard() = default;

// ---------------------------------------------------------------- inputs

void AgentCodexQuestionCard::setCanAnswer(bool canAnswer) {
  if (canAnswer == canAnswer_) return;
  canAnswer_ = canAnswer;
  refresh();
}

void AgentCodexQuestionCard::setAttachmentCount(int count) {
  if (count == attachmentCount_) return;
  attachmentCount_ = count;
  refresh();
}

// ---------------------------------------------------------------- actions

void AgentCodexQuestionCard::pick(const std::string& label) {
  if (!canAnswer_) return;
  // True sends the reply at once; otherwise refresh() shows the new state. `label` may live in the
  // clicked row's own handler, and it stays valid because retire() puts off that row's deletion.
  if (agentCodexQuestionPick(label, flow_)) {
    submit(false);
    return;
  }
  refresh();
}

void AgentCodexQuestionCard::advance() {
  if (!canAnswer_) return;
  if (flow_.advance()) {
    submit(true);
    return;
  }
  refresh();
}

void AgentCodexQuestionCard::go(int index) {
  if (!canAnswer_) return;
  if (flow_.go(index)) refresh();
}

void AgentCodexQuestionCard::submit(bool custom) {
  if (!canAnswer_) return;
  std::optional<std::string> text = agentCodexQuestionAnswer(question_, flow_);
  if (!text) {
    // A one-item question may be answered by the waiting pictures alone.
    if (question_.items.size() != 1 || attachmentCount_ < 1) return;
    // With one item, nothing chosen and two pictures waiting, the reply text is empty; with two
    // items the same state sends nothing.
    text = std::string();
  }
  const Reply& reply = custom && customAnswer_ ? customAnswer_ : answer_;
  if (reply) reply(q(*text));
}

// Return in the card's own field. An instant flow sends; a single-choice item moves on as Next
// does; a multi-select item ignores the key, leaving the step to its button.
void AgentCodexQuestionCard::returnPressed(int index) {
  if (flow_.instant()) {
    submit(true);
    return;
  }
  // The range test has to precede questions()[index]. The instant branch needs no canAnswer_ test,
  // as submit() makes it.
  if (!canAnswer_ || index >= flow_.count() || flow_.questions()[index].multi) return;
  advance();
}

void AgentCodexQuestionCard::measure(double height) {
  if (!agentRememberCodexQuestionHeight(agentCodexQuestionHeights(), question_.id, height)) return;
  // After the present layout pass: the panel then measures itself again.
  NimbarModel* model = &model_;
  // The lambda holds the model, not the card, so the card may be gone by the time it runs; with
  // the model as context, Qt drops the call if the model goes first.
  QMetaObject::invokeMethod(
      model, [model] { agentCardSizeChanged(*model); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------- the item on screen

void AgentCodexQuestionCard::clearQuestion() {
  retire(itemText_);
  for (auto*& row : options_) retire(row);
  // retire() only nulls the entries, and refresh() and layOut() dereference every row, so the
  // vector must be emptied too.
  options_.clear();
  retire(field_);
  retire(send_);
}

void AgentCodexQuestionCard::buildQuestion() {
  // The keyboard on an option or the answer row moves on with the step, to
  // the first option of the item now on screen (its answer row without
  // options).
  const bool focused = std::any_of(options_.begin(), options_.end(), [](QWidget* row) { return row->hasFocus(); }) ||
                       (field_ && field_->isAncestorOf(QApplication::focusWidget())) || (send_ && send_->hasFocus());
  // Comes after `focused` is worked out, since hiding a widget takes the keyboard focus from it.
  clearQuestion();
  const int current = flow_.current();
  // Recorded before any refresh() below; otherwise refresh() would see a moved step and call back
  // here without end.
  shownStep_ = current;
  if (current >= flow_.count()) {
    refresh();
    return;
  }
  const auto& item = question_.items[current];
  itemText_ = new QLabel(q(item.text), this);
  itemText_->setFont(nimbarFont(12.5, QFont::Medium));
  itemText_->setWordWrap(true);
  // A QLabel guesses the format by default and would render text that looks like HTML as rich
  // text.
  itemText_->setTextFormat(Qt::PlainText);
  QPalette palette = itemText_->palette();
  palette.setColor(QPalette::WindowText, agentCardInk(model_));
  itemText_->setPalette(palette);
  for (int p = 0; p < int(item.options.size()); ++p) {
    auto* row = new AgentCodexOptionRow(model_, p, item.options[p], item.multi, this);
    connect(row, &QAbstractButton::clicked, this, [this, label = item.options[p].label] { pick(label); });
    options_.push_back(row);
  }
  answerInput(current);
  // Children added to a card that is already on screen stay hidden until shown.
  for (QWidget* widget : std::initializer_list<QWidget*>{itemText_, field_, send_})
    if (widget) widget->show();
  for (auto* row : options_) row->show();
  // Tab walks the card as it reads: the options, the answer row, then the
  // buttons under them.
  std::vector<QWidget*> chain(options_.begin(), options_.end());
  chain.insert(chain.end(), {tabStop(field_->input()), send_, previous_, next_, submit_, confirm_});
  agentTabChain(chain);
  // shownStep_ already matches, so this call sets states and places the new widgets instead of
  // rebuilding.
  refresh();
  const auto first = std::find_if(chain.begin(), chain.end(), [](QWidget* widget) { return widget != nullptr; });
  if (focused && first != chain.end()) (*first)->setFocus(Qt::TabFocusReason);
}

// Makes the answer row for one item. The binding keeps that item's index, so a late edit from a
// retired field still lands on its own item rather than on the one now shown.
void AgentCodexQuestionCard::answerInput(int index) {
  // A host's field may hold the binding longer than the card lives; the guarded pointer then makes
  // reading give an empty string and writing do nothing.
  const QPointer<AgentCodexQuestionCard> card(this);
  AgentTextBinding binding;
  binding.get = [card, index] {
    if (!card || !card->flow_.other.count(index)) return QString();
    return q(card->flow_.other.at(index));
  };
  binding.set = [card, index](const QString& text) {
    if (!card) return;
    card->flow_.other[index] = text.toStdString();
    // Each edit can change which buttons are enabled and, through answerRowHeight(), the height of
    // the card.
    card->refresh();
  };
  field_ = new AgentCodexFieldBox(model_, this);
  if (customInput_) {
    field_->setInput(customInput_(binding, field_));
  } else {
    // Made without a parent; setInput() adds it to the box's layout, which gives it one. Return is
    // wired up here for the card's own field only.
    auto* own = agentCodexAnswerField(model_, binding);
    connect(own, &QLineEdit::returnPressed, this, [this, index] { returnPressed(index); });
    field_->setInput(own);
  }
  if (flow_.instant()) {
    send_ = new AgentCodexSendButton(model_, this);
    connect(send_, &QAbstractButton::clicked, this, [this] { submit(true); });
  }
}

// ---------------------------------------------------------------- state

bool AgentCodexQuestionCard::readyToSend() const {
  return canAnswer_ && (agentCodexQuestionAnswer(question_, flow_) || attachmentCount_ > 0);
}

// Brings the widgets in line with flow_, canAnswer_ and the picture count. A moved step goes to
// buildQuestion(), which records the step and calls back here, and the recursion ends there.
void AgentCodexQuestionCard::refresh() {
  if (flow_.current() != shownStep_) {
    buildQuestion();  // a new step starts with fresh rows and field
    return;
  }
  const int current = flow_.current();
  for (int i = 0; i < int(marks_.size()); ++i) {
    marks_[i]->setState(i == current, flow_.answered(i));
    marks_[i]->setEnabled(canAnswer_);
  }
  const auto picked = flow_.picks.count(current) ? flow_.picks.at(current) : std::set<std::string>();
  for (auto* row : options_) {
    // flow_ decides what is chosen, whatever the click did to the row's own checked state. The
    // row's text must stay the exact label for this lookup.
    row->setChosen(picked.count(row->text().toStdString()) > 0);
    row->setEnabled(canAnswer_);
  }
  if (field_) field_->setEnabled(canAnswer_);
  if (send_) {
    send_->setReady(readyToSend());
    send_->setEnabled(readyToSend());
  }
  if (previous_) {
    const bool answered = flow_.answered(current);
    previous_->setEnabled(canAnswer_ && current > 0);
    // Next and Submit share the right end of the bottom row, so just one of them may be visible at
    // a time.
    next_->setVisible(!flow_.last());
    next_->setTone(answered ? AgentActionTone::primary : AgentActionTone::neutral);
    next_->setEnabled(canAnswer_ && answered);
    submit_->setVisible(flow_.last());
    submit_->setTone(flow_.complete() ? AgentActionTone::primary : AgentActionTone::neutral);
    submit_->setEnabled(canAnswer_ && flow_.complete());
  }
  if (confirm_) {
    const bool can = canAnswer_ && (flow_.complete() || attachmentCount_ > 0);
    // Two chosen options and one waiting picture show as 3.
    confirm_->setCount(agentCodexQuestionSelectionCount(flow_, current) + attachmentCount_);
    confirm_->setLit(can);
    confirm_->setEnabled(can);
  }
  // The parent layout is told of a possible new height. placeChildren() still runs here, as no
  // resize event comes when the size stays the same, and update() redraws the painted count and
  // position.
  updateGeometry();
  placeChildren();
  update();
}

// ---------------------------------------------------------------- layout

QString AgentCodexQuestionCard::countText() const {
  const std::string n = std::to_string(flow_.count());
  return LQ("（共 " + n + " 题）", "(" + n + " questions)");
}

QString AgentCodexQuestionCard::positionText() const {
  // The flow counts steps from 0 and the reader from 1: step 1 of three items reads "Question 2 of
  // 3".
  const std::string i = std::to_string(flow_.current() + 1), n = std::to_string(flow_.count());
  return LQ("第 " + i + " 题，共 " + n + " 题", "Question " + i + " of " + n);
}

double AgentCodexQuestionCard::answerRowHeight() const {
  const int current = flow_.current();
  const std::string text = flow_.other.count(current) ? flow_.other.at(current) : std::string();
  return std::max(agentComposerHeight(text), agentCodexFieldMinHeight);
}

// `y` is the bottom edge of what has been laid so far. Each block adds the spacing above itself,
// so an absent block leaves no gap. Nothing is moved here, which lets heightForWidth() ask about
// widths the card doesn't have.
AgentCodexQuestionCard::Laid AgentCodexQuestionCard::layOut(double width) const {
  Laid laid;
  const bool several = flow_.count() >= 2;
  const double countWidth = several ? QFontMetricsF(countFont()).horizontalAdvance(countText()) + 1 : 0;
  const double titleWidth = std::max(1.0, width - (several ? countWidth + agentCodexRowSpacing : 0));
  const double titleHeight = title_->heightForWidth(int(titleWidth));
  const double titleRow = std::max(titleHeight, several ? QFontMetricsF(countFont()).height() : 0.0);
  laid.title = QRectF(0, (titleRow - titleHeight) / 2, titleWidth, titleHeight);
  laid.count = QRectF(titleWidth + agentCodexRowSpacing, 0, countWidth, titleRow);
  double y = titleRow;
  if (several) {
    y += agentCodexCardSpacing;
    laid.steps = QRectF(0, y, width, agentCodexMarkHeight);
    y += agentCodexMarkHeight;
  }
  if (itemText_) {
    y += agentCodexCardSpacing;
    const double textHeight = itemText_->heightForWidth(int(width));
    laid.itemText = QRectF(0, y, width, textHeight);
    y += textHeight;
    for (auto* row : options_) {
      y += agentCodexRowSpacing;
      const double h = row->heightForWidth(int(width));
      laid.options.push_back(QRectF(0, y, width, h));
      y += h;
    }
    y += agentCodexRowSpacing;
    const double h = answerRowHeight();
    const double sendWidth = send_ ? agentCodexSendWidth + agentCodexRowSpacing : 0;
    // With a send button the field gives up that width plus one gap. laid.send is filled in either
    // way, and placeChildren() skips it when send_ is null.
    laid.field = QRectF(0, y, std::max(1.0, width - sendWidth), h);
    laid.send = QRectF(width - agentCodexSendWidth, y, agentCodexSendWidth, h);
    y += h;
  }
  if (previous_ || confirm_) {
    y += agentCodexCardSpacing + agentCodexBottomExtra;
    // The constructor makes either the Previous group or Confirm, never both, so one rectangle
    // serves them.
    const double h = previous_ ? agentCardButtonHeight : agentCodexConfirmHeight;
    laid.bottom = QRectF(0, y, width, h);
    y += h;
  }
  laid.height = y;
  return laid;
}

void AgentCodexQuestionCard::placeChildren() {
  const Laid laid = layOut(width());
  const auto place = [](QWidget* widget, const QRectF& rect) {
    // toAlignedRect() rounds outward, so no fraction is cut off: a top of 10.5 and a height of 20
    // become 10 to 31.
    if (widget) widget->setGeometry(rect.toAlignedRect());
  };
  place(title_, laid.title);
  for (int i = 0; i < int(marks_.size()); ++i)
    place(marks_[i], QRectF(i * (agentCodexMarkWidth + agentCodexRowSpacing), laid.steps.top(), agentCodexMarkWidth,
                            agentCodexMarkHeight));
  place(itemText_, laid.itemText);
  // Rows exist only along with itemText_, and layOut() then pushes one rectangle per row, so the
  // indexes match.
  for (int i = 0; i < int(options_.size()); ++i) place(options_[i], laid.options[i]);
  place(field_, laid.field);
  place(send_, laid.send);
  const QRectF bottom = laid.bottom;
  place(previous_, QRectF(bottom.left(), bottom.top(), agentCodexPreviousWidth, bottom.height()));
  place(next_, QRectF(bottom.right() - agentCodexNextWidth, bottom.top(), agentCodexNextWidth, bottom.height()));
  place(submit_, QRectF(bottom.right() - agentCodexSubmitWidth, bottom.top(), agentCodexSubmitWidth, bottom.height()));
  place(confirm_, bottom);
}

int AgentCodexQuestionCard::heightForWidth(int width) const { return int(std::ceil(layOut(width).height)); }

QSize AgentCodexQuestionCard::sizeHint() const {
  const int width = this->width() > 0 ? this->width() : 400;
  return QSize(width, heightForWidth(width));
}

QSize AgentCodexQuestionCard::minimumSizeHint() const { return QSize(120, heightForWidth(120)); }

void AgentCodexQuestionCard::paintEvent(QPaintEvent*) {
  if (flow_.count() < 2) return;
  QPainter painter(this);
  const Laid laid = layOut(width());
  painter.setFont(countFont());
  painter.setPen(agentWithAlpha(nimbarColors().orange, 0.7));
  painter.drawText(laid.count, Qt::AlignLeft | Qt::AlignVCenter, countText());
  painter.setFont(positionFont());
  painter.setPen(agentCardGrey());
  const double marks = flow_.count() * (agentCodexMarkWidth + agentCodexRowSpacing);
  // Starts where the marks end; when they fill the row, the width stops at 0 instead of going
  // negative.
  const QRectF room(marks, laid.steps.top(), std::max(0.0, laid.steps.width() - marks), laid.steps.height());
  painter.drawText(room, Qt::AlignRight | Qt::AlignVCenter, positionText());
}

void AgentCodexQuestionCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeChildren();
  // A hidden card skips this, and showEvent() measures it once it appears.
  if (event->size().height() != event->oldSize().height() && isVisible()) measure(height());
}

void AgentCodexQuestionCard::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  placeChildren();
  measure(height());
}

}  // namespace nimbar
