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
  // What the user started on the card: the feedback, once asked for.
  struct Draft {
    bool writing = false;
    QString feedback;
  };
  Draft draft() const;
  // Takes over the draft of the same request's card drawn before.
  void resume(const Draft& draft);

 private:
  NimbarModel& model_;
  std::shared_ptr<AgentPendingRequest> request_;
  void showWriting();

  bool writing_ = false;
  QScrollArea* plan_ = nullptr;
  AgentCardField* feedback_ = nullptr;
  AgentActionButton* feedbackButton_ = nullptr;
};

// The width of the plan text for a panel width, on top of the agents tab or
// inline.
double agentPlanWidth(double panelWidth, bool inlineCard);

}  // namespace nimbar
