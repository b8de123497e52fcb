#pragma once

#include "map/map_palette.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

namespace nimbar {

class NimbarModel;

// One button of the map's toolbar: 24 wide, its label in the palette's
// control text colour, a faint wash of it while hovered. The help text is
// its accessible name and hover tip.
class NimbarMapControlButton : public QAbstractButton {
  Q_OBJECT
 public:
  NimbarMapControlButton(double height, const QString& help, std::function<void(QPainter&, QRectF, QColor)> label,
                         QWidget* parent = nullptr);
  void setPalette(const NimbarMapPalette& palette);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  double height_;
  std::function<void(QPainter&, QRectF, QColor)> label_;
  NimbarMapPalette palette_;
  bool hovering_ = false;
};

// The map's toolbar: zoom in, zoom out and locate, stacked in a rounded
// 24-point column with dividers.
class NimbarMapControls : public QWidget {
  Q_OBJECT
 public:
  NimbarMapControls(NimbarModel& model, QWidget* parent = nullptr);
  void setPalette(const NimbarMapPalette& palette);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarModel& model_;
  NimbarMapPalette palette_;
  std::vector<NimbarMapControlButton*> buttons_;
};

}  // namespace nimbar
