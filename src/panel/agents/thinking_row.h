#pragma once

#include "agents/sources/session/thinking_line.h"
#include "model/scheduler.h"

#include <QWidget>

namespace nimbar {

class NimbarModel;
class NimbarSpinner;

// The line under the transcript while the agent works: a spinner, what it
// does, the time since the turn began (counting every second on the
// model's clock from the turn's start) and the running tool's detail.
class AgentThinkingRow : public QWidget {
  Q_OBJECT
 public:
  AgentThinkingRow(NimbarModel& model, AgentThinkingLine line, QWidget* parent = nullptr);
  ~AgentThinkingRow() override;
  void setLine(AgentThinkingLine line);
  const AgentThinkingLine& line() const { return line_; }
  // The elapsed time as shown now; empty without a start.
  QString elapsedText() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  double elapsed() const;
  void planTick();

  NimbarModel& model_;
  AgentThinkingLine line_;
  NimbarSpinner* spinner_;
  NimbarWork tick_;
};

}  // namespace nimbar
