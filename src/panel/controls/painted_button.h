#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>

namespace nimbar {

// How a painted button looks in its present state.
struct NimbarButtonLook {
  QColor fill;           // the rounded background; transparent for none
  QColor text;           // the label (and a tinted icon)
  QFont font;
  double padding = 0;    // left and right of the label
  double height = 0;
  double width = 0;      // a fixed width; 0: the label's width plus padding
  double radius = 8;     // corner radius of the background
  double pressedScale = 1;  // scale about the centre while pressed
};

// The base of the panel's own buttons: a rounded background with a one-line
// label (or, for icon-only looks, the button's icon drawn as a template in
// the label colour), shrinking about its centre while pressed unless
// reduce motion is on. The look comes from the subclass; the colour scheme,
// the panel's base font size and the reduce-motion setting are set from
// outside. The label is the accessible name.
class NimbarPaintedButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit NimbarPaintedButton(QWidget* parent = nullptr);

  // Light colour scheme (true) or dark (false, the default).
  void setLight(bool light);
  bool light() const { return light_; }
  // The panel's base font size in points; 11 by default.
  void setFontPt(double pt);
  double fontPt() const { return fontPt_; }
  void setReduceMotion(bool on);
  bool reduceMotion() const { return reduceMotion_; }

  // True while the pointer is over the button.
  bool hovering() const { return hovering_; }
  // The scale the button is drawn at now.
  double scale() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  virtual NimbarButtonLook look() const = 0;
  // Draws the label inside `content`; the default draws the text, or the
  // icon when the look has a fixed width and the button an icon.
  virtual void paintLabel(QPainter& painter, const QRectF& content, const NimbarButtonLook& look);
  // Re-reads the look after a setting changed.
  void restyle();

  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  bool light_ = false;
  double fontPt_ = 11;
  bool reduceMotion_ = false;
  bool hovering_ = false;
};

}  // namespace nimbar
