#pragma once

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QVBoxLayout;

namespace nimbar {

class NimbarAgentBackend;
class NimbarModel;
struct AgentPendingRequest;

// One pending request on screen: the question card for exactly
// "AskUserQuestion", the plan card for exactly "ExitPlanMode", the
// permission card for every other tool. Padded 10 left and right and 8.5
// above and below. `inlineCard`: under a session row or in the expanded
// view (no header); false: on top of the agents tab. `backend` (may be
// null) serves the hand-back chip's jump.
class AgentApprovalCard : public QWidget {
  Q_OBJECT
 public:
  AgentApprovalCard(NimbarModel& model, std::shared_ptr<AgentPendingRequest> request, bool inlineCard,
                    QWidget* parent = nullptr, NimbarAgentBackend* backend = nullptr);

  const std::string& requestId() const;
  bool isInline() const { return inline_; }
  // The card inside (AgentPermissionCard, AgentQuestionCard or AgentPlanCard).
  QWidget* card() const { return card_; }
  // Shows the session as it is now in the header, when the card has one.
  void followSession();

 private:
  std::shared_ptr<AgentPendingRequest> request_;
  bool inline_;
  QWidget* card_ = nullptr;
};

// Cards held by request id for a host (the agents tab, the expanded view):
// sync() keeps the card of a request that is still shown, with its mode,
// draft, note, expansion, flow and feedback, makes cards for new requests
// and drops the rest; a request shown again later starts fresh.
class AgentRequestCards {
 public:
  AgentRequestCards(NimbarModel& model, NimbarAgentBackend* backend = nullptr);
  ~AgentRequestCards();

  // The cards for `requests`, in their order, parented to `parent`. A card
  // whose inline flag changed is made anew.
  std::vector<AgentApprovalCard*> sync(const std::vector<std::shared_ptr<AgentPendingRequest>>& requests,
                                       bool inlineCards, QWidget* parent);
  AgentApprovalCard* card(const std::string& requestId) const;

 private:
  NimbarModel& model_;
  NimbarAgentBackend* backend_;
  std::map<std::string, QPointer<AgentApprovalCard>> cards_;  // null once its parent deleted it
};

}  // namespace nimbar
