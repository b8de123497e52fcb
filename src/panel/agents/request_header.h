#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace nimbar {

class NimbarAgentBackend;
class NimbarModel;
struct AgentPendingRequest;

// The header of a card shown on top of the agents tab: the avatar block
// (covered by a button only while `onLogo` is set), the session title, the
// host tag, the hand-back chip and the last prompt.
class AgentRequestHeader : public QWidget {
  Q_OBJECT
 public:
  AgentRequestHeader(NimbarModel& model, std::shared_ptr<AgentPendingRequest> request, NimbarAgentBackend* backend,
                     QWidget* parent = nullptr);
  // The avatar block's action (none: not clickable, no tip) and whether
  // the card shows everything (chooses the tip).
  void setLogoAction(std::function<void()> onLogo, bool expanded);
  QAbstractButton* chip() const { return chip_; }
  // Shows the session's title, last prompt and status as they are now.
  void follow();

 private:
  void handBack();
  NimbarModel& model_;
  std::shared_ptr<AgentPendingRequest> request_;
  NimbarAgentBackend* backend_;
  QWidget* logo_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* prompt_ = nullptr;
  QPointer<QAbstractButton> logoButton_;
  QAbstractButton* chip_ = nullptr;
  std::function<void()> onLogo_;
};

}  // namespace nimbar
