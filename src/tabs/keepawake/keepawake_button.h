#pragma once

#include <QAbstractButton>
#include <QColor>

#include <string>

class QMenu;

namespace nimbar {

class NimbarModel;

// The one-line keep-awake status of the header button and its menu.
std::string agentKeepAwakeStatus(const NimbarModel& model);
// The keep-awake menu, built anew on every call: the status, the three
// durations, "Turn off" while a session runs, the lid and AI switches.
QMenu* keepAwakeMenu(NimbarModel& model, QWidget* parent = nullptr);
// The button's colour: orange for a manual session, the foreground at 0.7
// while kept awake otherwise, else grey.
QColor agentKeepAwakeColor(const NimbarModel& model);

// The header's cup button. Without the advanced switch a click starts or
// ends a session until turned off; with it a click opens keepAwakeMenu()
// over the panel (not within 0.35 s of a menu closing). Checked while the
// computer is kept awake; a screen reader's Toggle acts as a click.
class AgentKeepAwakeButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit AgentKeepAwakeButton(NimbarModel& model, double width = 34, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  // Re-reads the model: symbol, colour, tip and accessible description.
  void refresh();
  std::string symbol() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The model decides the checked state, never the click itself.
  void nextCheckState() override {}

 private:
  void clicked_();
  NimbarModel& model_;
  double width_;
};

}  // namespace nimbar
