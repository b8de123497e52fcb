#include "panel/agents/approval_card.h"

#include "agents/list/agent_list_metrics.h"
#include "agents/requests/pending_request.h"
#include "panel/agents/permission_card.h"
#include "panel/agents/plan_card.h"
#include "panel/agents/question_card.h"
#include "panel/agents/request_header.h"

#include <QPointer>
#include <QVBoxLayout>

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
    : model_(model), backend_(backend) {}

AgentRequestCards::~AgentRequestCards() = default;

std::vector<AgentApprovalCard*> AgentRequestCards::sync(
    const std::vector<std::shared_ptr<AgentPendingRequest>>& requests, bool inlineCards, QWidget* parent) {
  std::map<std::string, QPointer<AgentApprovalCard>> kept;
  std::vector<AgentApprovalCard*> shown;
  for (const auto& request : requests) {
    AgentApprovalCard* card = nullptr;
    if (auto it = cards_.find(request->id); it != cards_.end() && it->second && it->second->isInline() == inlineCards) {
      card = it->second;
      cards_.erase(it);
      if (card->parentWidget() != parent) card->setParent(parent);
    } else {
      card = new AgentApprovalCard(model_, request, inlineCards, parent, backend_);
    }
    kept[request->id] = card;
    shown.push_back(card);
  }
  // Cards of answered or hidden requests go (later, as one may be the
  // sender of the answer that led here).
  for (auto& [id, card] : cards_) {
    if (!card) continue;
    card->hide();
    card->deleteLater();
  }
  cards_ = std::move(kept);
  return shown;
}

AgentApprovalCard* AgentRequestCards::card(const std::string& requestId) const {
  const auto it = cards_.find(requestId);
  return it == cards_.end() ? nullptr : it->second;
}

}  // namespace nimbar
