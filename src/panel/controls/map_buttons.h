#pragma once

#include "panel/controls/painted_button.h"

#include <functional>
#include <string>

namespace nimbar {

// The button of the map tab's next-task chooser, in three looks: plain
// (label on a light wash of the ink), primary (label on a filled
// background) and icon only (a 30 x 30 square showing the button's icon;
// the text stays its accessible name). 30 high; 8 corner radius.
class NimbarMapActionButton : public NimbarPaintedButton {
  Q_OBJECT
 public:
  explicit NimbarMapActionButton(const QString& text = {}, bool primary = false,
                                 bool icon = false, QWidget* parent = nullptr);

  bool primary() const { return primary_; }

 protected:
  NimbarButtonLook look() const override;

 private:
  bool primary_;
  bool icon_;
};

// The small "Undo" text button of the map tab: plain until the pointer is
// over it, then a faint wash; 20 high, corner radius 5.
class NimbarMapUndoButton : public NimbarPaintedButton {
  Q_OBJECT
 public:
  NimbarMapUndoButton(bool light, std::function<void()> action, QWidget* parent = nullptr);

 protected:
  NimbarButtonLook look() const override;
};

// A duration as a short minutes text: under a minute, or the whole minutes
// (the fraction dropped). NaN counts as under a minute.
std::string nimbarMinutesText(double seconds);

}  // namespace nimbar
