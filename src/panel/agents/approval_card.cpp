#include "panel/agents/approval_card.h"

#include "agents/list/agent_list_metrics.h"
#include "agents/requests/pending_request.h"
#include "panel/agents/permission_card.h"
#include "panel/agents/plan_card.h"
#include "panel/agents/question_card.h"
#include "panel/agents/request_header.h"

#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nimbar {

AgentApprovalCard::AgentApprovalCard(NimbarModel& model, std::shared_ptr<AgentPendingRequest> request, bool inlineCard,
                                     QWidget* parent, NimbarAgentBackend* backend)
    : QWidget(parent), request_(std::move(request)), inline_(inlineCard) {
  setObjectName("agent-approval-card");
  auto* layout = new QVBoxLayout(this);
  const int vertical = int(std::round(agentRowTopPadding));
  layout->setContentsMargins(int(agentRowInset), vertical, int(agentRowInset), vertical);
  if (request_->tool == "AskUserQuestion") {
    card_ = new AgentQuestionCard(model, request_, inlineCard, backend);
  } else if (request_->tool == "ExitPlanMode") {
    card_ = new AgentPlanCard(model, request_, inlineCard, backend);
  } else {
    card_ = new AgentPermissionCard(model, request_, inlineCard, backend);
  }
  layout->addWidget(card_);
}

const std::string& AgentApprovalCard::requestId() const { return request_->id; }

void AgentApprovalCard::followSession() {
  if (auto* header = card_->findChild<AgentRequestHeader*>()) header->follow();
}

AgentRequestCards::AgentRequestCards(NimbarModel& model, NimbarAgentBackend* backend)
    : model_(model), backend_(backend) {
  roundClock_.start();
}

AgentRequestCards::~AgentRequestCards() = default;

void AgentRequestCards::beginRound() {
  placed_.clear();
  roundClock_.start();
  made_ = 0;
  left_ = false;
}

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
  QPointer<AgentApprovalCard>& held = cards_[request->id];
  if (held && held->isInline() != inlineCard) delete held.data();  // its header comes or goes
  if (!held) {
    if (!mayMake()) {
      cards_.erase(request->id);
      return nullptr;
    }
    held = new AgentApprovalCard(model_, request, inlineCard, parent, backend_);
  } else {
    held->followSession();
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
    it = it->second ? std::next(it) : cards_.erase(it);
  }
  return left_;
}

AgentApprovalCard* AgentRequestCards::card(const std::string& requestId) const {
  const auto it = cards_.find(requestId);
  return it == cards_.end() ? nullptr : it->second;
}

bool AgentRequestCards::holds(const QWidget* widget) const {
  if (!widget) return false;
  return std::any_of(cards_.begin(), cards_.end(), [&](const auto& kept) { return kept.second == widget; });
}

}  // namespace nimbar
