#pragma once

// The controls of the Codex question card; private to the card and its tests.

#include "agents/sources/codex_question.h"
#include "panel/agents/card_pieces.h"

#include <QAbstractButton>
#include <QWidget>

class QLineEdit;

namespace nimbar {

class NimbarModel;
struct AgentTextBinding;

// Sizes of the Codex question card, in points.
inline constexpr double agentCodexCardSpacing = 10;     // between the card's blocks
inline constexpr double agentCodexRowSpacing = 6;       // title row, step row, question stack
inline constexpr double agentCodexMarkWidth = 10;
inline constexpr double agentCodexMarkHeight = 16;
inline constexpr double agentCodexOptionInsetX = 10;
inline constexpr double agentCodexOptionInsetY = 6;
inline constexpr double agentCodexCheckBoxSize = 14;
inline constexpr double agentCodexChevronWidth = 8;
inline constexpr double agentCodexFieldMinHeight = 35;
inline constexpr double agentCodexFieldRadius = 9;
inline constexpr double agentCodexSendWidth = 34;
inline constexpr double agentCodexConfirmHeight = 30;
inline constexpr double agentCodexPreviousWidth = 88;
inline constexpr double agentCodexNextWidth = 80;
inline constexpr double agentCodexSubmitWidth = 110;
inline constexpr double agentCodexBottomExtra = 2;

// A step mark: a dot in a 10 × 16 frame, orange and larger for the question
// on screen, green once answered, faint otherwise.
class AgentCodexStepMark : public QAbstractButton {
  Q_OBJECT
 public:
  AgentCodexStepMark(NimbarModel& model, int index, QWidget* parent = nullptr);
  void setState(bool current, bool answered);
  bool current() const { return current_; }
  bool answered() const { return answered_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarModel& model_;
  bool current_ = false;
  bool answered_ = false;
};

// One option of the item on screen: a check box (multi-select) or the
// numbered box and a chevron (single-select), the label and its detail.
// The whole row is the button; its accessible value says whether it is
// chosen.
class AgentCodexOptionRow : public AgentChoiceButton {
  Q_OBJECT
 public:
  AgentCodexOptionRow(NimbarModel& model, int position, const AgentCodexQuestionOption& option, bool multi,
                      QWidget* parent = nullptr);
  void setChosen(bool chosen);
  bool chosen() const { return isChecked(); }
  QString detail() const { return detail_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void nextCheckState() override {}  // the card's flow decides what is chosen
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Laid;
  Laid layOut(double width) const;
  QColor tint() const;

  NimbarModel& model_;
  int position_;
  QString detail_;
  bool multi_;
};

// The full-width green Confirm button of a one-item multi-select question:
// a check mark and "Confirm Selection (N)"; bright only when it can send.
class AgentCodexConfirmButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit AgentCodexConfirmButton(QWidget* parent = nullptr);
  void setCount(int count);
  void setLit(bool lit);
  bool lit() const { return lit_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool lit_ = false;
};

// The paper-plane button beside the answer field of a one-item
// single-select question.
class AgentCodexSendButton : public QAbstractButton {
  Q_OBJECT
 public:
  AgentCodexSendButton(NimbarModel& model, QWidget* parent = nullptr);
  void setReady(bool ready);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarModel& model_;
  bool ready_ = false;
};

// The rounded box around the answer field.
class AgentCodexFieldBox : public QWidget {
  Q_OBJECT
 public:
  AgentCodexFieldBox(NimbarModel& model, QWidget* parent = nullptr);
  void setInput(QWidget* input);
  QWidget* input() const { return input_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarModel& model_;
  QWidget* input_ = nullptr;
};

// The card's own one-line answer field over a binding.
QLineEdit* agentCodexAnswerField(NimbarModel& model, const AgentTextBinding& binding);

}  // namespace nimbar
