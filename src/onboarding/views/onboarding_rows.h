#pragma once

#include "onboarding/onboarding_agents.h"

#include <QAbstractButton>

class QLabel;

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
  // The mark is the flow's: a click asks the flow, and the row is made
  // afresh with what the flow then holds.
  void nextCheckState() override {}

 private:
  std::string source_;
  NimbarOnboardingAgentState state_;
};

// Paints `w` as a rounded box: `fill` inside a 1-point `stroke` outline
// (none when the stroke is clear).
void paintOnboardingBox(QWidget* w, double radius, const QColor& fill, const QColor& stroke);

// Rows in one rounded box (the row fill in the stroke's outline), with a
// divider between rows indented 56 points, so that it starts under the
// rows' texts.
class NimbarOnboardingList : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarOnboardingList(QWidget* parent = nullptr);
  void addRow(QWidget* row);

 protected:
  void paintEvent(QPaintEvent* event) override;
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

// The demo's scene text: the title over the subtitle. A new scene's text
// cross-fades with the old one, the two laid over each other in the same
// place. Each is faded through its own text colour rather than a graphics
// effect: inside the card's shadow an effect is drawn out of place.
class NimbarOnboardingSceneText : public QWidget {
 public:
  explicit NimbarOnboardingSceneText(QWidget* parent = nullptr);
  // Shows these texts. With `crossFade` the texts shown so far stay as the
  // leaving ones, and the fade starts over at 0.
  void setTexts(const QString& title, const QString& subtitle, bool crossFade);
  // The fade's progress: at 0 the leaving texts alone, at 1 the new ones alone.
  void setFade(double fade);

 private:
  struct Layer {
    QWidget* box = nullptr;
    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
  };
  Layer addLayer();
  static void setOpacity(const Layer& layer, double opacity);

  Layer shown_, leaving_;
};

}  // namespace nimbar
