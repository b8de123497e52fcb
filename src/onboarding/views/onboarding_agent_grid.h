#pragma once

#include "onboarding/onboarding_agents.h"

#include <QAbstractButton>
#include <QWidget>

#include <string>

namespace nimbar {

class NimbarOnboarding;

// An agent's state as a mark: a tick (green when connected, blue when it
// will be connected) or an empty ring (off), with the state's text before
// it when labelled. Read by assistive tools as the state's value.
class NimbarOnboardingAgentMark : public QWidget {
  Q_OBJECT
 public:
  NimbarOnboardingAgentMark(NimbarOnboardingAgentState state, bool labelled, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  // The shown text and the value read out, by state.
  static std::string shownText(NimbarOnboardingAgentState state);
  static std::string valueText(NimbarOnboardingAgentState state);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarOnboardingAgentState state_;
  bool labelled_;
};

// One cell of the grid: the agent's avatar, its name and an unlabelled
// mark; pressing it ticks or unticks the agent.
class NimbarOnboardingAgentCell : public QAbstractButton {
  Q_OBJECT
 public:
  NimbarOnboardingAgentCell(const NimbarOnboardingAgent& agent, NimbarOnboardingAgentState state,
                            QWidget* parent = nullptr);
  QSize sizeHint() const override { return {230, 34}; }
  NimbarOnboardingAgentState state() const { return state_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The mark is the flow's: a click asks the flow, and the cell is made
  // afresh with what the flow then holds.
  void nextCheckState() override {}

 private:
  NimbarOnboardingAgent agent_;
  NimbarOnboardingAgentState state_;
};

// The connect step's compact two-column grid, used for more than six
// agents; more than twelve scroll in a 260-point view whose last 28 points
// fade out.
class NimbarOnboardingAgentGrid : public QWidget {
  Q_OBJECT
 public:
  static constexpr int listLimit = 6;
  static constexpr int visibleRows = 6;
  static constexpr int rowHeight = 40;
  static constexpr int scrollHeight = 260;

  explicit NimbarOnboardingAgentGrid(NimbarOnboarding& flow, QWidget* parent = nullptr);
  bool scrolls() const { return scrolls_; }

 private:
  QWidget* buildCells(NimbarOnboarding& flow);
  bool scrolls_ = false;
};

}  // namespace nimbar
