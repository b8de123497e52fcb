#pragma once

#include <QAbstractButton>

#include <optional>
#include <string>

namespace nimbar {

class NimbarModel;

// One tab of the expanded header: the tab's icon (the agents tab keeps an
// empty place the riding cat covers), the selection wash, the shortcut
// number while the shortcut modifier is held, and the lifted look while it
// is dragged.
class NimbarHeaderTab : public QAbstractButton {
  Q_OBJECT
 public:
  NimbarHeaderTab(NimbarModel& model, int tab, QWidget* parent = nullptr);

  int tab() const { return tab_; }
  // `gap` none: padded by 6 (compact) or 8 around the icon; given: exactly
  // the ink's width plus the gap.
  void configure(bool compact, std::optional<double> gap);
  // Re-reads the model (selection, colours, badge, tip text).
  void refresh();
  QSize sizeHint() const override;
  // The width before rounding to whole pixels.
  double exactWidth() const;
  bool dragged() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The model decides the checked state, never the click itself.
  void nextCheckState() override {}

 private:
  std::optional<std::string> symbol() const;
  std::optional<int> shortcutNumber() const;
  QString tipText() const;

  NimbarModel& model_;
  int tab_;
  bool compact_ = false;
  std::optional<double> gap_;
};

// A symbol button of the header's right row: its ink centred in a frame of
// the ink's width plus the row's gap, 26 high.
class NimbarHeaderSymbolButton : public QAbstractButton {
  Q_OBJECT
 public:
  NimbarHeaderSymbolButton(std::string symbol, QWidget* parent = nullptr);

  void setSymbol(std::string symbol);
  const std::string& symbol() const { return symbol_; }
  void setGap(double gap);
  void setHighlighted(bool on, const QColor& color);
  double inkWidth() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
  double gap_ = 16;
  bool highlighted_ = false;
  QColor highlight_;
};

}  // namespace nimbar
