#pragma once

#include "agents/record/agent_session.h"
#include "agents/session/desktop_cards.h"  // agentDesktopAccessNoticeHeight

#include <QWidget>

namespace nimbar {

class NimbarModel;

// Under a session's row while the Claude desktop app waits for the user to
// allow or deny a computer-use access request: which tool asks, the
// request's detail and its parameters. No buttons: the user answers in the
// app. One accessible element whose name tells all of it.
class AgentDesktopAccessNotice : public QWidget {
  Q_OBJECT
 public:
  AgentDesktopAccessNotice(NimbarModel& model, const AgentSession& session, QWidget* parent = nullptr);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  // The title as drawn at the present width (shortened in the middle).
  QString shownTitle() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double titleLeft() const;

  NimbarModel& model_;
  AgentSession session_;
};

// Lets every new agents tab show the desktop-access notice under a waiting
// row and the hidden-sessions note under an opened session.
void fillAgentSessionNoticeSlots();

}  // namespace nimbar
