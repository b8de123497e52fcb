#pragma once

#include <QWidget>

#include <string>

namespace nimbar {

class NimbarModel;
class NimbarButton;

// The agents tab's offer to take over Claude Code's status line: a title,
// the explanation naming the user's command, "No thanks" and "Take over".
class AgentStatusLineOffer : public QWidget {
  Q_OBJECT
 public:
  AgentStatusLineOffer(NimbarModel& model, const std::string& command, QWidget* parent = nullptr);
  NimbarButton* declineButton() const { return decline_; }
  NimbarButton* takeOverButton() const { return takeOver_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarModel& model_;
  NimbarButton* decline_;
  NimbarButton* takeOver_;
};

}  // namespace nimbar
