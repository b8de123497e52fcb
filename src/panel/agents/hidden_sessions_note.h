#pragma once

#include <QAbstractButton>

namespace nimbar {

class NimbarModel;

// The footer under an opened session: how many other sessions are hidden
// and how to collapse; a press closes the opened session. Its text is the
// accessible name.
class AgentHiddenSessionsNote : public QAbstractButton {
  Q_OBJECT
 public:
  AgentHiddenSessionsNote(NimbarModel& model, int count, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace nimbar
