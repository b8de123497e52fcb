#pragma once

#include "panel/view_slots.h"

#include <QAbstractButton>

namespace nimbar {

class NimbarModel;

// The collapsed bar's keep-awake badge: the still orange cup at 1.5 points
// a pixel. Without the advanced switch it is a button that ends the
// session, checked while the computer is kept awake (a screen reader's
// Toggle acts as a click); with it a plain picture.
class NimbarCompactCoffeeCup : public QAbstractButton {
  Q_OBJECT
 public:
  explicit NimbarCompactCoffeeCup(NimbarModel& model, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The model decides the checked state, never the click itself.
  void nextCheckState() override {}

 private:
  NimbarModel& model_;
};

// Adds the keep-awake views to the panel's view slots: tab 5's panel, the
// header's cup button and the collapsed bar's cup.
void nimbarUseKeepAwakeViews(NimbarViewSlots& views);

}  // namespace nimbar
