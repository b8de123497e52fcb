/*
 * Shows pending requests as cards that outlast rebuilds of the view around them. The outer card
 * stays while the widget inside may be made anew, with the user's input and cursor handed over.
 * The keeper finds outer cards by request id, through guarded pointers because a parent may delete
 * them. During a round it notes the field with the keyboard, and gives the focus back only once
 * the cards stand in their views.
 */
#include "panel/agents/approval_card.h"

#include "agents/list/agent_list_metrics.h"
#include "agents/requests/pending_request.h"
#include "core/language.h"
#include "core/preferences.h"
#include "model/nimbar_model.h"
#include "panel/agents/permission_card.h"
#include "panel/agents/plan_card.h"
#include "panel/agents/question_card.h"
#include "panel/agents/request_header.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

// Carries what the user typed or chose on a card to the same card drawn anew.
void carryState(const QWidget* from, QWidget* to) {
  // The casts of `to` rely on both cards coming from makeCard() for the same request, so its tool
  // must not change while the card lives.
  if (const auto* permission = qobject_cast<const AgentPermissionCard*>(from))
    static_cast<AgentPermissionCard*>(to)->resume(permission->rules());
  else if (const auto* question = qobject_cast<const AgentQuestionCard*>(from))
    static_cast<AgentQuestionCard*>(to)->resume(question->flow());
  else if (const auto* plan = qobject_cast<const AgentPlanCard*>(from))
    static_cast<AgentPlanCard*>(to)->resume(plan->draft());
}

// The field of `card` named as `field` is, with `field`'s cursor; null when
// the card shows none.
QWidget* counterpart(QWidget* card, const QWidget* field) {
  if (!field || field->objectName().isEmpty()) return nullptr;
  auto* found = card->findChild<QWidget*>(field->objectName());
  // Asks whether the field would show if the card did, as the card itself may not be on screen.
  if (!found || !found->isVisibleTo(card)) return nullptr;
  if (const auto* line = qobject_cast<const QLineEdit*>(field)) {
    if (auto* to = qobject_cast<QLineEdit*>(found)) to->setCursorPosition(line->cursorPosition());
  } else if (const auto* text = qobject_cast<const QPlainTextEdit*>(field)) {
    if (auto* to = qobject_cast<QPlainTextEdit*>(found)) {
      QTextCursor cursor = to->textCursor();
      // characterCount() includes the closing paragraph separator: "abc" counts 4, and its last
      // cursor position is 3.
      cursor.setPosition(std::min(text->textCursor().position(), to->document()->characterCount() - 1));
      to->setTextCursor(cursor);
    }
  }
  return found;
}

}  // namespace

AgentApprovalCard::AgentApprovalCard(NimbarModel& model, std::shared_ptr<AgentPendingRequest> request, bool inlineCard,
                                     QWidget* parent, NimbarAgentBackend* backend)
    : QWidget(parent),
      model_(model),
      request_(std::move(request)),
      backend_(backend),
      inline_(inlineCard),
      look_(currentLook()) {
  setObjectName("agent-approval-card");
  auto* layout = new QVBoxLayout(this);
  // Layout margins are whole pixels, and std::round takes halves away from zero: 8.5 becomes 9.
  const int vertical = int(std::round(agentRowTopPadding));
  layout->setContentsMargins(int(agentRowInset), vertical, int(agentRowInset), vertical);
  card_ = makeCard();
  layout->addWidget(card_);
}

const std::string& AgentApprovalCard::requestId() const { return request_->id; }

AgentApprovalCard::Look AgentApprovalCard::currentLook() const {
  const NimbarPreferences& pref = *model_.pref;
  return {pref.fontPt, pref.width, pref.light, nimbarEnglish()};
}

QWidget* AgentApprovalCard::makeCard() {
  if (request_->tool == "AskUserQuestion") return new AgentQuestionCard(model_, request_, inline_, backend_);
  if (request_->tool == "ExitPlanMode") return new AgentPlanCard(model_, request_, inline_, backend_);
  return new AgentPermissionCard(model_, request_, inline_, backend_);
}

QWidget* AgentApprovalCard::follow(bool inlineCard, QWidget* keyboard) {
  const Look look = currentLook();
  if (inlineCard == inline_ && look == look_) {
    // An inline card has no header, hence the null check.
    if (auto* header = card_->findChild<AgentRequestHeader*>()) header->follow();
    return keyboard;
  }
  // Stored before redraw(), because makeCard() reads `inline_`.
  inline_ = inlineCard;
  look_ = look;
  return redraw(keyboard);
}

// The card inside is made again from the request, in its place, and takes
// over the old one's state; the old one goes at once (a redraw runs in the
// agents tab's rebuild, never inside one of the card's own events).
QWidget* AgentApprovalCard::redraw(QWidget* keyboard) {
  QWidget* old = card_;
  card_ = makeCard();
  carryState(old, card_);
  // replaceWidget() hands back the old layout item, which is ours to delete; the old widget itself
  // lives until the end.
  delete layout()->replaceWidget(old, card_);
  // A child added to a parent already visible stays hidden until shown, and a hidden field could
  // not take the focus.
  card_->show();
  // The keyboard goes over before the old card goes, which would pass it on.
  QWidget* field = counterpart(card_, keyboard);
  if (field) field->setFocus(Qt::OtherFocusReason);
  old->hide();
  delete old;
  return field;
}

AgentRequestCards::AgentRequestCards(NimbarModel& model, NimbarAgentBackend* backend)
    : model_(model), backend_(backend) {
  // Started here too, so that elapsed() is defined even before the first beginRound().
  roundClock_.start();
}

AgentRequestCards::~AgentRequestCards() = default;

void AgentRequestCards::beginRound() {
  placed_.clear();
  keyboard_ = nullptr;
  roundClock_.start();
  made_ = 0;
  left_ = false;
}

// The first four cards are made however long they take, later ones only within 50 ms of the
// round's start. Four cards made in 80 ms leave the fifth waiting; six made in 30 ms still allow a
// seventh.
bool AgentRequestCards::mayMake() {
  constexpr int kAlwaysMade = 4;
  constexpr qint64 kRoundTimeMs = 50;
  if (made_ < kAlwaysMade || roundClock_.elapsed() < kRoundTimeMs) {
    ++made_;
    return true;
  }
  left_ = true;
  return false;
}

AgentApprovalCard* AgentRequestCards::place(const std::shared_ptr<AgentPendingRequest>& request, bool inlineCard,
                                            QWidget* parent, const QMargins& margins) {
  // An unknown id gets a null entry here. If no card may be made, it is erased again, and `held`
  // must not be used after that.
  QPointer<AgentApprovalCard>& held = cards_[request->id];
  if (!held) {
    if (!mayMake()) {
      cards_.erase(request->id);
      return nullptr;
    }
    held = new AgentApprovalCard(model_, request, inlineCard, parent, backend_);
  } else {
    QWidget* keyboard = held->window()->focusWidget();
    // Null for a card without the keyboard, so placing it does not overwrite a field noted earlier
    // in the round.
    if (QWidget* field = held->follow(inlineCard, held->isAncestorOf(keyboard) ? keyboard : nullptr))
      keyboard_ = field;
    if (held->parentWidget() != parent) {
      // A move to another view: the new parent hides it, this shows it.
      held->setParent(parent);
      held->show();
    }
  }
  held->setContentsMargins(margins);
  placed_.insert(request->id);
  return held;
}

bool AgentRequestCards::endRound() {
  for (auto it = cards_.begin(); it != cards_.end();) {
    if (it->second && !placed_.count(it->first)) delete it->second.data();
    // Deleting a card clears its guarded pointer, so this one check drops both the cards deleted
    // just above and those a parent deleted earlier.
    it = it->second ? std::next(it) : cards_.erase(it);
  }
  // Skipped when the field is hidden or still has its window's focus.
  if (keyboard_ && keyboard_->isVisible() && keyboard_->window()->focusWidget() != keyboard_)
    keyboard_->setFocus(Qt::OtherFocusReason);
  keyboard_ = nullptr;
  return left_;
}

bool AgentRequestCards::holds(const QWidget* widget) const {
  // Without this, null would match the cleared pointer of a card its parent deleted.
  if (!widget) return false;
  return std::any_of(cards_.begin(), cards_.end(), [&](const auto& kept) { return kept.second == widget; });
}

}  // namespace nimbar
