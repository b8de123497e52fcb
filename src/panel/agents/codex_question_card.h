#pragma once

#include "agents/record/agent_session.h"
#include "agents/requests/question_flow.h"
#include "panel/agents/text_binding.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;

namespace nimbar {

class AgentActionButton;
class AgentCodexConfirmButton;
class AgentCodexFieldBox;
class AgentCodexOptionRow;
class AgentCodexSendButton;
class AgentCodexStepMark;
class AgentRequestLabel;
class NimbarModel;

// The card that answers a Codex session's question from the panel, in
// place of the composer: one item at a time with its options, an answer
// field, step marks and Previous/Next/Submit for several items, Confirm
// for one multi-select item. It hands one reply text to `answer` (a pick
// that settles the question) or `customAnswer` (typed or confirmed answers,
// which travel with the composer's pictures); it never talks to the
// session itself. Painted by hand, sized by heightForWidth.
class AgentCodexQuestionCard : public QWidget {
  Q_OBJECT
 public:
  using InputBuilder = std::function<QWidget*(AgentTextBinding, QWidget* parent)>;
  using Reply = std::function<void(const QString&)>;

  // `customInput` (may be empty) builds the answer field over a binding to
  // the current item's other text; empty means the card's own field.
  // `customAnswer` may be empty: then `answer` takes every reply.
  AgentCodexQuestionCard(NimbarModel& model, const AgentSession& session, const AgentCodexQuestion& question,
                         bool canAnswer, int attachmentCount, InputBuilder customInput, Reply customAnswer,
                         Reply answer, QWidget* parent = nullptr);
  ~AgentCodexQuestionCard() override;

  // False makes every control inert (no route, a send under way, or this
  // question already answered).
  void setCanAnswer(bool canAnswer);
  // The pictures waiting in the composer.
  void setAttachmentCount(int count);

  const AgentCodexQuestion& question() const { return question_; }
  const AgentQuestionFlow& flow() const { return flow_; }
  bool canAnswer() const { return canAnswer_; }

  // What the controls do; each does nothing unless the card can answer.
  void pick(const std::string& label);
  void advance();
  void submit(bool custom);
  // Stores the card's height for the panel's estimate and asks the panel
  // to measure again when it moved by more than half a point.
  void measure(double height);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct Laid;
  Laid layOut(double width) const;
  void placeChildren();
  void buildQuestion();
  void clearQuestion();
  void answerInput(int index);
  void refresh();
  void go(int index);
  void returnPressed(int index);
  bool readyToSend() const;
  double answerRowHeight() const;
  QString countText() const;
  QString positionText() const;

  NimbarModel& model_;
  AgentSession session_;
  AgentCodexQuestion question_;
  bool canAnswer_;
  int attachmentCount_;
  InputBuilder customInput_;
  Reply customAnswer_;
  Reply answer_;
  AgentQuestionFlow flow_;

  AgentRequestLabel* title_ = nullptr;
  std::vector<AgentCodexStepMark*> marks_;
  QLabel* itemText_ = nullptr;
  std::vector<AgentCodexOptionRow*> options_;
  AgentCodexFieldBox* field_ = nullptr;
  AgentCodexSendButton* send_ = nullptr;
  AgentActionButton* previous_ = nullptr;
  AgentActionButton* next_ = nullptr;
  AgentActionButton* submit_ = nullptr;
  AgentCodexConfirmButton* confirm_ = nullptr;
  int shownStep_ = -1;
};

}  // namespace nimbar
