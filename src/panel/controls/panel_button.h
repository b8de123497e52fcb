#pragma once

#include "panel/controls/painted_button.h"

namespace nimbar {

// The panel's own text button, plain (a wash of the base colour behind the
// label) or primary (filled with the base colour, the label inverted).
// 28 high, width from the label; the font follows the panel's base font
// size (1.5 pt above it).
class NimbarButton : public NimbarPaintedButton {
  Q_OBJECT
 public:
  explicit NimbarButton(const QString& text = {}, bool primary = false, QWidget* parent = nullptr);

  bool primary() const { return primary_; }
  void setPrimary(bool primary);

 protected:
  NimbarButtonLook look() const override;

 private:
  bool primary_;
};

}  // namespace nimbar
