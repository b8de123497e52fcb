#pragma once

#include <QWidget>

#include <memory>

class QScrollArea;

namespace nimbar {

class AgentActionButton;
class AgentCardField;
class NimbarAgentBackend;
class NimbarModel;
struct AgentPendingRequest;

// The card of an "ExitPlanMode" request: the plan as rich text (at most
// 220 points, then it scrolls), Give feedback, Approve and, for Claude
// Code, Approve with auto-edit.
class AgentPlanCard : public QWidget {
  Q_OBJECT
 public:
  AgentPlanCard(NimbarModel& model, std::shared_ptr<AgentPendingRequest> request, bool inlineCard,
                NimbarAgentBackend* backend, QWidget* parent = nullptr);

  QScrollArea* planArea() const { return plan_; }
  void startWriting();
  void send();

 private:
  NimbarModel& model_;
  std::shared_ptr<AgentPendingRequest> request_;
  bool writing_ = false;
  QScrollArea* plan_ = nullptr;
  AgentCardField* feedback_ = nullptr;
  AgentActionButton* feedbackButton_ = nullptr;
};

// The width of the plan text for a panel width.
double agentPlanWidth(double panelWidth);

}  // namespace nimbar
