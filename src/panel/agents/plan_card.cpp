/*
 * Shows an agent's plan for approval, with a field for feedback. The constructor renders the plan
 * once through the journal's text renderer, at a width worked out from the panel's, and puts it in
 * a scroll area of limited height. Approving calls the model directly, with or without automatic
 * editing. Feedback takes two steps, opening the field and then sending its text as a denial, and
 * writing_ tells the shared button which step is next. draft() and resume() carry an unfinished
 * feedback over to another card.
 */
#include "panel/agents/plan_card.h"

#include "agents/record/agent_session.h"
#include "agents/list/agent_list_metrics.h"
#include "agents/requests/pending_request.h"
#include "agents/sources/text_units.h"
#include "core/gui/colors.h"
#include "core/language.h"
#include "model/nimbar_model.h"
#include "panel/agents/card_metrics.h"
#include "panel/agents/card_pieces.h"
#include "tabs/journal/journal_render.h"
#include "tabs/journal/journal_text.h"
#include "panel/agents/request_header.h"
#include "panel/views/view_metrics.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>

#include <cmath>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace nimbar {

namespace {

// Room kept clear for the scroll bar at the right of scroll areas.
constexpr double agentPlanScrollerGutter = 12;

// The plan's frame: ink at 4% with a thin ink border.
class PlanFrame : public QWidget {
 public:
  explicit PlanFrame(NimbarModel& model) : model_(model) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = agentCardInk(model_);
    painter.setPen(QPen(agentWithAlpha(ink, 0.1), 0.5));
    painter.setBrush(agentWithAlpha(ink, 0.04));
    // The 0.5 wide pen is centred on the path, so moving the path in by 0.25 keeps the whole
    // border inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 6, 6);
  }

 private:
  NimbarModel& model_;
};

}  // namespace

double agentPlanWidth(double panelWidth, bool inlineCard) {
  // An inline card stands agentRowInset further in on both sides: under its
  // row, and in the opened session.
  const double inset = (inlineCard ? 4 : 2) * agentRowInset;
  // The 16 matches the frame layout's left and right margins of 8 each. For example, with a panel
  // of 400 and both insets at 10, a card of its own gets 400 - 20 - 20 - 16 - 12 = 332 and an
  // inline card 312. A very narrow panel can give a negative result, which the caller has to
  // clamp.
  return panelWidth - 2 * nimbarAgentContentInset - inset - 16 - agentPlanScrollerGutter;
}

AgentPlanCard::AgentPlanCard(NimbarModel& model, std::shared_ptr<AgentPendingRequest> request, bool inlineCard,
                             NimbarAgentBackend* backend, QWidget* parent)
    : QWidget(parent), model_(model), request_(request) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(int(agentCardPartSpacing));
  if (!inlineCard) column->addWidget(new AgentRequestHeader(model, request_, backend));
  auto* labelRow = new QHBoxLayout;
  labelRow->setSpacing(int(agentCardLabelGap));
  auto* label = new AgentRequestLabel;
  const std::string name = agentSourceName(request_->source);
  label->setContent("list.bullet.rectangle.fill", LQ(name + " 写好了计划，等你批准", name + " has a plan for you to approve"),
                    nimbarColors().orange, false);
  labelRow->addWidget(label, 1);
  labelRow->addWidget(new AgentWaitClock(model, request_->created), 0, Qt::AlignTop);
  column->addLayout(labelRow);

  // The plan: rendered at the plan width, shown up to 220 points high.
  const double width = std::max(1.0, agentPlanWidth(model.pref->width, inlineCard));
  // The plan is wrapped in a temporary note so that the journal's renderer can be used for it; the
  // note is not stored by this card.
  const NimbarNote plan{"plan", request_->plan(), "", std::nullopt, std::nullopt};
  const auto rendered = journalRenderedText(plan, model.snapshot->tasks, model.pref->fontPt + 1, model.pref->light, {});
  // Measured at the same width the text widget gets below; with another width the lines would
  // break differently and the height would no longer fit.
  const double height = journalRenderedHeight(*rendered, width);
  auto* frame = new PlanFrame(model);
  auto* frameLayout = new QVBoxLayout(frame);
  frameLayout->setContentsMargins(8, 6, 8, 6);
  plan_ = new QScrollArea;
  plan_->setObjectName("agent-approval-plan");
  plan_->setFrameShape(QFrame::NoFrame);
  plan_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  plan_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The viewport and the scroll area leave their background unpainted so that the frame's light
  // fill shows through.
  plan_->viewport()->setAutoFillBackground(false);
  plan_->setStyleSheet("QScrollArea { background: transparent; }");
  agentThinScrollBars(plan_, model.pref->light);
  auto* text = new JournalText(rendered, model, width);
  text->setFixedSize(int(std::ceil(width)), int(height));
  text->setAccessibleName(LQ("计划", "Plan"));
  plan_->setWidget(text);
  // A short plan takes just its own height, a longer one stops at the maximum and scrolls: with a
  // maximum of 220, a height of 150 stays 150 and 500 becomes 220.
  plan_->setFixedHeight(int(std::min(height, agentPlanMaxHeight)));
  frameLayout->addWidget(plan_);
  column->addWidget(frame);

  feedback_ = new AgentCardField(model, LQ("说说要怎么改，回车发给它", "Say what to change. Press Return to send"));
  feedback_->setObjectName("agent-approval-feedback");
  feedback_->hide();
  connect(feedback_, &QLineEdit::returnPressed, this, &AgentPlanCard::send);
  column->addWidget(feedback_);

  feedbackButton_ = new AgentActionButton(model, AgentActionTone::neutral);
  feedbackButton_->setText(LQ("提意见", "Give feedback"));
  feedbackButton_->setAccessibleName(feedbackButton_->text());
  // One button for both steps: the first press opens the field, later ones send it, as does Return
  // in the field.
  connect(feedbackButton_, &QAbstractButton::clicked, this, [this] { writing_ ? send() : startWriting(); });
  auto* approve = new AgentActionButton(model, AgentActionTone::primary);
  approve->setText(LQ("批准", "Approve"));
  approve->setAccessibleName(approve->text());
  approve->setKeyHint("Ctrl+Y");
  connect(approve, &QAbstractButton::clicked, this, [this] {
    // The local copy keeps the request alive during the call even if the card is destroyed by it.
    // The second argument chooses automatic editing.
    const auto held = request_;
    model_.approvePlan(*held, false);
  });
  auto* autoEdit = new AgentActionButton(model, AgentActionTone::accent);
  autoEdit->setText(LQ("批准并自动编辑", "Approve, auto-edit"));
  autoEdit->setAccessibleName(autoEdit->text());
  connect(autoEdit, &QAbstractButton::clicked, this, [this] {
    const auto held = request_;
    model_.approvePlan(*held, true);
  });
  column->addWidget(agentButtonRow({feedbackButton_, approve, autoEdit}, this));
  // Only once it is inside the card: shown without a parent, it would open
  // as a window of its own for a moment and take the panel's activation.
  autoEdit->setVisible(request_->source == "claude");
}

// The part shared by a click and by resume(). It leaves out the focus and the size report, so
// restoring a draft doesn't pull the keyboard to this card. Nothing here sets writing_ back to
// false.
void AgentPlanCard::showWriting() {
  writing_ = true;
  feedback_->show();
  feedbackButton_->setText(LQ("发送反馈", "Send feedback"));
  feedbackButton_->setAccessibleName(feedbackButton_->text());
}

AgentPlanCard::Draft AgentPlanCard::draft() const { return {writing_, feedback_->text()}; }

void AgentPlanCard::resume(const Draft& draft) {
  // The text is put back even if the field was not open; it then stays hidden until writing
  // starts.
  feedback_->setText(draft.feedback);
  if (draft.writing) showWriting();
}

void AgentPlanCard::startWriting() {
  showWriting();
  agentCardSizeChanged(model_);
  // Delayed until the event loop runs, so the field is on display before it takes the focus. The
  // field is the context object, so the call is dropped if it is destroyed first.
  QTimer::singleShot(0, feedback_, [field = feedback_] {
    field->window()->activateWindow();
    field->setFocus(Qt::OtherFocusReason);
  });
}

void AgentPlanCard::send() {
  const std::string text = trimText(feedback_->text().toStdString());
  // Blank feedback sends nothing and leaves the field open: a few spaces trim to an empty text,
  // while "  use a map " goes out as "use a map".
  if (text.empty()) return;
  const auto request = request_;
  model_.denyAgent(*request, text);
}

}  // namespace nimbar
