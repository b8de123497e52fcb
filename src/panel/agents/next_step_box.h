#pragma once

#include "agents/record/agent_session.h"
#include "agents/session/desktop_cards.h"
#include "agents/sources/transcript_item.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace nimbar {

class NimbarModel;
class NimbarSpinner;

// One suggested action: the first filled with the foreground colour, the
// others light; drawn at 40 % while another action's press is in flight.
// The title is the accessible name.
class AgentNextStepButton : public QAbstractButton {
  Q_OBJECT
 public:
  AgentNextStepButton(NimbarModel& model, const QString& title, bool first, const QString& tip,
                      QWidget* parent = nullptr);
  void setDimmed(bool dimmed);
  bool dimmed() const { return dimmed_; }
  bool first() const { return first_; }
  QString tip() const { return tip_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarModel& model_;
  bool first_;
  bool dimmed_ = false;
  QString tip_;
};

// The agent's closing recap, its question and its suggested next actions.
// Inside the Claude desktop app an action is pressed in the app's window
// (one press at a time, off the main thread) and a note tells how it went;
// anywhere else it jumps to the session and closes the panel.
class AgentNextStepBox : public QWidget {
  Q_OBJECT
 public:
  AgentNextStepBox(NimbarModel& model, const AgentSession& session, const AgentTranscriptItem& item, int width,
                   QWidget* parent = nullptr);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

  void press(const std::string& action);
  const AgentNextStepPress& state() const { return state_; }
  const std::vector<AgentNextStepButton*>& buttons() const { return buttons_; }
  NimbarSpinner* spinner() const { return spinner_; }

 signals:
  // A press ended and its note shows (the height may have changed).
  void pressFinished();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Laid;
  Laid layOut(double width) const;
  void finish(AgentDesktopSend outcome, const std::string& action);
  void showState();
  void placeChildren();

  NimbarModel& model_;
  AgentSession session_;
  AgentTranscriptItem item_;
  int width_;
  AgentNextStepPress state_;
  std::vector<AgentNextStepButton*> buttons_;
  NimbarSpinner* spinner_;
};

// What a press in the Claude desktop app runs (off the main thread); tests
// put their own in its place. Empty: the desktop layer's own press.
using AgentDesktopActionPress = std::function<AgentDesktopSend(const std::string& action, const std::string& session)>;
void setAgentDesktopActionPress(AgentDesktopActionPress press);

}  // namespace nimbar
