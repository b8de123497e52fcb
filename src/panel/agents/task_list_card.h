#pragma once

#include "agents/sources/transcript_item.h"

#include <QWidget>

namespace nimbar {

class NimbarModel;

// The agent's plan in the transcript: one line per step with a status
// symbol, and a grey heading when the plan predates the user's last
// message. Its width is the one the row gives it.
class AgentTaskListCard : public QWidget {
  Q_OBJECT
 public:
  AgentTaskListCard(NimbarModel& model, const AgentTranscriptItem& item, int width, QWidget* parent = nullptr);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Each step's text rectangle at `width`, top to bottom, and the bottom.
  std::vector<QRectF> stepRects(double width, double* bottom = nullptr) const;

  NimbarModel& model_;
  AgentTranscriptItem item_;
  int width_;
};

}  // namespace nimbar
