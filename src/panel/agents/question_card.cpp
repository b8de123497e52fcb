/*
 * Puts an agent's questions to the user one at a time and sends the collected answers, or a
 * refusal, back through the model. The flow held in `flow_` owns the picks, the free texts and the
 * current step; the widgets are only a picture of it. A pick, a step or a resumed flow changes the
 * flow first and then calls rebuildQuestion(), while typing refreshes just the buttons, so the
 * field being typed in survives. When the flow reports that it is finished, pick() and advance()
 * go on to submit(). Keys arrive as a model signal and end in the same methods as clicks.
 */
#include "panel/agents/question_card.h"

#include "agents/record/agent_session.h"
#include "core/gui/colors.h"
#include "core/language.h"
#include "core/std_qstring.h"
#include "model/nimbar_model.h"
#include "panel/agents/card_metrics.h"
#include "panel/agents/card_pieces.h"
#include "panel/agents/request_header.h"
#include "panel/controls/focus_ring.h"
#include "panel/controls/panel_font.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace nimbar {

namespace {

// One option: the numbered (or ticked) box, the label and its detail, and
// a chevron when one pick answers. The whole row is the button.
class OptionRow : public AgentChoiceButton {
 public:
  // The option is copied, so the row does not depend on the flow's storage. What is chosen is
  // fixed for the row's life: a new choice shows when the card makes new rows.
  OptionRow(NimbarModel& model, int index, const AgentQuestion::Option& option, bool chosen, bool multi, bool instant)
      : model_(model), index_(index), option_(option), chosen_(chosen), multi_(multi), instant_(instant) {
    setText(q(option.label));
    setAccessibleName(text());
    if (!option.detail.empty()) setAccessibleDescription(q(option.detail));
    // A pick that answers at once is a plain button; a pick that is only
    // marked until Submit (or Next) is a check box that says whether it is.
    setCheckable(!instant);
    // This has to follow setCheckable(), as Qt ignores setChecked() on a button that is not
    // checkable.
    setChecked(chosen && !instant);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The text wraps, so the height depends on the width; this makes the layout ask
    // heightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return true; }
  // Rounded up, so that a fraction of a pixel does not cut the last line.
  int heightForWidth(int width) const override { return int(std::ceil(layoutFor(width).height)); }
  QSize sizeHint() const override { return QSize(200, heightForWidth(width() > 0 ? width() : 400)); }

 protected:
  // On a click QAbstractButton would otherwise toggle a checkable row by itself, whatever the flow
  // made of the pick.
  void nextCheckState() override {}  // the flow decides what is chosen

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = nimbarColors().orange;
    painter.setPen(chosen_ ? QPen(agentWithAlpha(tint, 0.7), 1) : Qt::NoPen);
    painter.setBrush(agentWithAlpha(tint, chosen_ ? 0.28 : 0.14));
    // The half-pixel inset keeps the 1-pixel border inside the widget and sharp.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    // The same layoutFor() gives the height and the painted rectangles, so the fonts and wrap
    // flags used below must match the ones it measures with.
    const Laid laid = layoutFor(width());
    const QRectF box(10, (height() - agentQuestionBoxSize) / 2, agentQuestionBoxSize, agentQuestionBoxSize);
    agentPaintQuestionBox(painter, box, index_, chosen_, multi_, tint);
    painter.setFont(nimbarFont(12, QFont::Medium));
    painter.setPen(agentCardInk(model_));
    painter.drawText(laid.label, Qt::TextWordWrap, text());
    if (!option_.detail.empty()) {
      painter.setFont(nimbarFont(11));
      painter.setPen(agentCardGrey());
      painter.drawText(laid.detail, Qt::TextWordWrap, q(option_.detail));
    }
    // The chevron fits the 22 that layoutFor() keeps free: the text ends at width - 32, the icon
    // runs from width - 22 to width - 10.
    if (instant_) agentPaintCardIcon(painter, "chevron.right", QRectF(width() - 22, 0, 12, height()), 10, agentCardGrey());
    nimbarPaintFocusRing(painter, *this, QRectF(rect()), 6);
  }

 private:
  struct Laid {
    QRectF label, detail;
    double height;
  };
  // Stacks the label and at most two lines of detail and centres them in the row. With a label 15
  // high and a detail 26 high the content is 15 + 2 + 26 = 43, the row 57 and the top 7, as long
  // as the numbered box is no taller than 43.
  Laid layoutFor(double width) const {
    const double left = 10 + agentQuestionBoxSize + 10;
    // At least 1, so a very narrow row still gives the font metrics a usable width.
    const double textWidth = std::max(1.0, width - left - 10 - (instant_ ? 22 : 0));
    const QRectF bound(0, 0, textWidth, 1e6);
    const double labelHeight =
        QFontMetricsF(nimbarFont(12, QFont::Medium)).boundingRect(bound, Qt::TextWordWrap, text()).height();
    double detailHeight = 0;
    if (!option_.detail.empty()) {
      const QFontMetricsF metrics(nimbarFont(11));
      // A longer detail is cut after its second line, because the painter clips text to the
      // rectangle it is given.
      detailHeight = std::min(metrics.lineSpacing() * 2,
                              metrics.boundingRect(bound, Qt::TextWordWrap, q(option_.detail)).height());
    }
    const double content = labelHeight + (detailHeight > 0 ? 2 + detailHeight : 0);
    const double height = std::max(content, agentQuestionBoxSize) + 14;
    const double top = (height - content) / 2;
    return {QRectF(left, top, textWidth, labelHeight), QRectF(left, top + labelHeight + 2, textWidth, detailHeight), height};
  }

  NimbarModel& model_;
  int index_;
  AgentQuestion::Option option_;
  bool chosen_, multi_, instant_;
};

}  // namespace

// The request must not be null: its questions are read in the initialiser list. What stays from
// question to question is built here once; the question itself comes from rebuildQuestion().
AgentQuestionCard::AgentQuestionCard(NimbarModel& model, std::shared_ptr<AgentPendingRequest> request, bool inlineCard,
                                     NimbarAgentBackend* backend, QWidget* parent)
    : QWidget(parent), model_(model), request_(request), flow_(request->questions()) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(int(agentCardPartSpacing));
  if (!inlineCard) column_->addWidget(new AgentRequestHeader(model, request_, backend));
  auto* labelRow = new QHBoxLayout;
  labelRow->setSpacing(6);
  auto* label = new AgentRequestLabel;
  const std::string name = agentSourceName(request_->source);
  label->setContent("bubble.left.and.bubble.right.fill", LQ(name + " 的提问", name + "\u2019s question"),
                    nimbarColors().orange, false);
  labelRow->addWidget(label, 1);
  counter_ = new QLabel;
  counter_->setFont(nimbarFont(11, QFont::DemiBold, NimbarFontDesign::Rounded));
  counter_->setStyleSheet(QString("color: %1;").arg(agentCardGrey().name()));
  labelRow->addWidget(counter_, 0, Qt::AlignTop);
  labelRow->addWidget(new AgentWaitClock(model, request_->created), 0, Qt::AlignTop);
  column_->addLayout(labelRow);

  skip_ = new AgentActionButton(model, AgentActionTone::neutral);
  skip_->setText(LQ("不回答", "Skip"));
  skip_->setAccessibleName(skip_->text());
  skip_->setKeyHint("Ctrl+N");
  connect(skip_, &QAbstractButton::clicked, this, &AgentQuestionCard::skip);
  back_ = new AgentActionButton(model, AgentActionTone::neutral);
  back_->setText(LQ("上一题", "Back"));
  back_->setAccessibleName(back_->text());
  connect(back_, &QAbstractButton::clicked, this, [this] { go(flow_.current() - 1); });
  next_ = new AgentActionButton(model, AgentActionTone::primary);
  next_->setText(LQ("下一题", "Next"));
  next_->setAccessibleName(next_->text());
  next_->setKeyHint("Ctrl+Return");
  connect(next_, &QAbstractButton::clicked, this, [this] { go(flow_.current() + 1); });
  submit_ = new AgentActionButton(model, AgentActionTone::primary);
  submit_->setText(LQ("提交", "Submit"));
  submit_->setAccessibleName(submit_->text());
  // Next and Submit can share a key hint because refreshButtons() shows just one of the two at a
  // time.
  submit_->setKeyHint("Ctrl+Return");
  connect(submit_, &QAbstractButton::clicked, this, &AgentQuestionCard::submit);
  // The button row must stay the last item of the column, as rebuildQuestion() inserts the
  // question right before the last item.
  column_->addWidget(agentButtonRow({skip_, back_, next_, submit_}, this));

  // The signal reaches each connected card, so the id picks out the one it is meant for.
  connect(&model, &NimbarModel::agentQuestionKey, this, [this](const std::string& id, int index) {
    if (id == request_->id) key(index);
  });
  // Comes last because it uses the column, the counter and all four buttons.
  rebuildQuestion();
}

// The option or field that has the keyboard, counted in `choices_`.
std::optional<size_t> AgentQuestionCard::focusedChoice() const {
  for (size_t i = 0; i < choices_.size(); ++i)
    if (choices_[i]->hasFocus()) return i;
  // The keyboard is elsewhere, perhaps on a button, and rebuildQuestion() then leaves it there.
  return std::nullopt;
}

// Makes the question's widgets anew from `flow_`, which the caller has already changed. If the
// current step is not below the count, the old rows go, no new ones come and `choices_` stays
// empty.
void AgentQuestionCard::rebuildQuestion() {
  // The keyboard stays with the question: on the same option or field when
  // the rows are made again for the question on screen, on the first row of
  // the next one.
  const std::optional<size_t> focused = focusedChoice();
  // Compared before `shownStep_` is updated further down. It starts at -1, which matches no
  // question.
  const bool sameQuestion = flow_.current() == shownStep_;
  choices_.clear();
  if (question_) {
    // The old rows may be the sender of this change: they go on the next turn.
    question_->hide();
    question_->deleteLater();
    question_ = nullptr;
  }
  const int current = flow_.current();
  if (current < flow_.count()) {
    const AgentQuestion& asked = flow_.questions()[current];
    question_ = new QWidget;
    auto* layout = new QVBoxLayout(question_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* title = new QLabel;
    title->setFont(nimbarFont(12.5, QFont::Medium));
    title->setWordWrap(true);
    title->setTextFormat(Qt::RichText);
    QString html;
    if (!asked.header.empty()) {
      // The agent's text goes into rich text, so it is escaped, or a `<` would be read as markup.
      // One arg() call fills in both values, so a `%1` inside the text stays as it is.
      html = QString("<span style=\"color:%1\">[%2] </span>").arg(nimbarColors().orange.name(), q(asked.header).toHtmlEscaped());
    }
    html += QString("<span style=\"color:%1\">%2</span>").arg(agentCardInk(model_).name(), q(asked.question).toHtmlEscaped());
    title->setText(html);
    title->setAccessibleName(q(asked.question));
    layout->addWidget(title);
    // Picks are stored per step as a set of labels, so two options with the same label are marked
    // together.
    const auto picked = flow_.picks.count(current) ? flow_.picks.at(current) : std::set<std::string>();
    for (int i = 0; i < int(asked.options.size()); ++i) {
      const auto& option = asked.options[i];
      auto* row = new OptionRow(model_, i, option, picked.count(option.label) > 0, asked.multi, flow_.instant());
      // The label is captured by value, since `option` refers into the flow and the click comes
      // long after this loop.
      connect(row, &QAbstractButton::clicked, this, [this, label = option.label] { pick(label); });
      layout->addWidget(row);
      choices_.push_back(row);
    }
    auto* other = new AgentCardField(model_, LQ("其他回答…", "Something else…"));
    other->setObjectName("agent-approval-other");
    // Tab reaches it after the options, so the panel window taking the
    // keyboard gives it to an option first: the field would swallow the
    // digits meant for the options.
    other->setFocusPolicy(Qt::StrongFocus);
    other->setText(flow_.other.count(current) ? q(flow_.other.at(current)) : QString());
    // textEdited comes from the user's typing and not from setText(). The captured step ties the
    // text to the question this field was made for.
    connect(other, &QLineEdit::textEdited, this, [this, current](const QString& text) {
      flow_.other[current] = text.toStdString();
      refreshButtons();
    });
    connect(other, &QLineEdit::returnPressed, this, &AgentQuestionCard::advance);
    layout->addWidget(other);
    choices_.push_back(other);
    // Counting from the end stays right while the old, hidden question is still in the column
    // waiting to be deleted.
    column_->insertWidget(column_->count() - 1, question_);
    // Buttons hidden or disabled for this question are listed too; Tab passes over them.
    std::vector<QWidget*> chain(choices_.begin(), choices_.end());
    chain.insert(chain.end(), {skip_, back_, next_, submit_});
    agentTabChain(chain);
    // With the third row focused, a rebuild of the same question focuses index 2 again and a new
    // question index 0. The free-text field is always in `choices_`, so size() - 1 cannot wrap
    // around.
    if (focused) choices_[sameQuestion ? std::min(*focused, choices_.size() - 1) : 0]->setFocus(Qt::TabFocusReason);
  }
  shownStep_ = current;
  if (flow_.count() >= 2) {
    const QString n = QString::number(current + 1), m = QString::number(flow_.count());
    counter_->setText(n + "/" + m);
    counter_->setAccessibleName(LQ(("第 " + n + " 题，共 " + m + " 题").toStdString(),
                                   ("Question " + n + " of " + m).toStdString()));
  }
  counter_->setVisible(flow_.count() >= 2);
  refreshButtons();
}

// Replaces the whole flow, so picks already made on this card are dropped. The flow has to belong
// to the same request, which is not checked here.
void AgentQuestionCard::resume(const AgentQuestionFlow& flow) {
  flow_ = flow;
  rebuildQuestion();
}

// Of three questions the first shows Next, the second Back and Next, the third Back and Submit; a
// single question shows just Submit beside Skip. Next needs an answer to the current question,
// Submit needs the flow to be complete.
void AgentQuestionCard::refreshButtons() {
  const int current = flow_.current();
  back_->setVisible(current >= 1);
  next_->setVisible(current < flow_.count() - 1);
  next_->setEnabled(flow_.answered(current));
  submit_->setVisible(current >= flow_.count() - 1);
  submit_->setEnabled(flow_.complete());
}

void AgentQuestionCard::pick(const std::string& label) {
  const int before = flow_.current();
  if (flow_.pick(label)) {
    submit();
    return;
  }
  rebuildQuestion();
  // A mark does not change a row's height, as layoutFor() ignores `chosen_`, so the size is
  // reported only when the step moved.
  if (flow_.current() != before) agentCardSizeChanged(model_);
}

// Unlike pick(), this rebuilds nothing when the step stays, so Return in an unfinished question
// leaves the field and its cursor alone.
void AgentQuestionCard::advance() {
  const int before = flow_.current();
  if (flow_.advance()) {
    submit();
    return;
  }
  if (flow_.current() != before) {
    rebuildQuestion();
    agentCardSizeChanged(model_);
  }
}

// The flow decides whether the step may be taken; if it refuses, nothing is redrawn.
void AgentQuestionCard::go(int index) {
  if (!flow_.go(index)) return;
  rebuildQuestion();
  agentCardSizeChanged(model_);
}

void AgentQuestionCard::submit() {
  const auto answers = flow_.answers();
  // Without answers from the flow the request stays open.
  if (!answers) return;
  // The local copy keeps the request alive through the call, even if answering it leads to the end
  // of this card.
  const auto request = request_;
  model_.answerAgent(*request, *answers);
}

// Refuses the whole request, not just the question on screen, with a message saying so.
void AgentQuestionCard::skip() {
  const auto request = request_;
  model_.denyAgent(*request, L("用户没有回答这个问题。", "The user skipped this question."));
}

// A negative index means advance; others count options from 0. With three options, 2 picks the
// last and 3 does nothing.
void AgentQuestionCard::key(int index) {
  if (index < 0) {
    advance();
    return;
  }
  const int current = flow_.current();
  if (current >= flow_.count()) return;
  const auto& options = flow_.questions()[current].options;
  if (index < int(options.size())) pick(options[index].label);
}

}  // namespace nimbar
