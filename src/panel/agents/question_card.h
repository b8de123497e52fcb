#pragma once

#include "agents/requests/question_flow.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace nimbar {

class AgentActionButton;
class AgentCardField;
class NimbarAgentBackend;
class NimbarModel;

// The card of an "AskUserQuestion" request: one question at a time, its
// options as rows (digit keys pick them), a free-text field, Skip, Back,
// Next and Submit.
class AgentQuestionCard : public QWidget {
  Q_OBJECT
 public:
  AgentQuestionCard(NimbarModel& model, std::shared_ptr<AgentPendingRequest> request, bool inlineCard,
                    NimbarAgentBackend* backend, QWidget* parent = nullptr);

  const AgentQuestionFlow& flow() const { return flow_; }
  void pick(const std::string& label);
  void advance();
  void go(int index);
  void submit();
  void skip();
  // Takes over the flow of the same request's card drawn before: the
  // question on screen, the picks and the free texts.
  void resume(const AgentQuestionFlow& flow);

 private:
  void rebuildQuestion();
  void refreshButtons();
  void key(int index);
  std::optional<size_t> focusedChoice() const;

  NimbarModel& model_;
  std::shared_ptr<AgentPendingRequest> request_;
  AgentQuestionFlow flow_;
  QLabel* counter_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* question_ = nullptr;
  // The rows and the free-text field of the question on screen, in Tab
  // order, and the question they show.
  std::vector<QWidget*> choices_;
  int shownStep_ = -1;
  AgentActionButton* skip_ = nullptr;
  AgentActionButton* back_ = nullptr;
  AgentActionButton* next_ = nullptr;
  AgentActionButton* submit_ = nullptr;
};

}  // namespace nimbar
