#pragma once

#include "onboarding/onboarding_agents.h"

#include <QAbstractButton>

namespace nimbar {

// One agent of the connect list: its avatar, its name and its mark
// (connected, ticked or off). The whole row is the button, checked while
// the agent is connected or ticked.
class NimbarOnboardingAgentRow : public QAbstractButton {
  Q_OBJECT
 public:
  NimbarOnboardingAgentRow(const NimbarOnboardingAgent& agent, NimbarOnboardingAgentState state,
                           QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string source_;
  NimbarOnboardingAgentState state_;
};

// The demo's four scene bars.
class NimbarOnboardingSceneBars : public QWidget {
 public:
  NimbarOnboardingSceneBars(int scene, double progress, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {400, 3}; }
  void setProgress(int scene, double progress);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int scene_;
  double progress_;
};

}  // namespace nimbar
