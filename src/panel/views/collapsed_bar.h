#pragma once

#include "model/panel_records.h"

#include <optional>

#include "panel/views/panel_geometry.h"

#include <QAbstractButton>
#include <QWidget>

#include <map>

namespace nimbar {

class NimbarModel;
class PixelGlyph;
struct NimbarViewSlots;

// One tab's glyph in the collapsed bar. Only the keep-awake glyph acts (it
// toggles keep-awake or opens its tab); a click on any other one falls
// through to the bar, which opens the panel.
class NimbarCompactTabGlyph : public QAbstractButton {
  Q_OBJECT
 public:
  NimbarCompactTabGlyph(NimbarModel& model, int tab, QWidget* parent = nullptr);
  int tab() const { return tab_; }
  void refresh();
  bool dragged() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The model decides the checked state, never the click itself.
  void nextCheckState() override {}

 private:
  QColor color() const;
  std::optional<std::string> symbol() const;

  NimbarModel& model_;
  int tab_;
};

// The collapsed bar: the left wing (the cat's place or a timer glyph, the
// extras, the status text, the left tabs), the notch gap and the right wing
// (the right tabs, else the minutes left or a meeting dot). The bar is
// centred on the notch; content that does not fit a wing is cut at its edge.
// A screen reader finds it as the button "Zarn Nimbar" that opens the panel.
class NimbarCompactContent : public QWidget {
  Q_OBJECT
 public:
  NimbarCompactContent(NimbarModel& model, const NimbarViewSlots& viewSlots, QWidget* parent = nullptr);

  NimbarModel& model() const { return model_; }
  void layoutBar(const NimbarPanelGeometry& geometry, const NimbarShellProgress& motion);
  void refresh();
  // Text in the right wing: the minutes left, or empty.
  QString minutesText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarCompactTabGlyph* ensureTab(int tab);
  void placeLeftWing(const NimbarPanelGeometry& g, double catShift);
  void placeRightWing(const NimbarPanelGeometry& g, const NimbarShellProgress& motion);
  void placeEventPeek(const NimbarPanelGeometry& g);
  double badgeOverflow() const;
  QPointF dragShift(const NimbarCompactTabGlyph& glyph) const;

  NimbarModel& model_;
  const NimbarViewSlots& slots_;
  QWidget* leftWing_;
  QWidget* notch_;
  QWidget* rightWing_;
  PixelGlyph* glyph_;
  QWidget* cup_ = nullptr;
  QWidget* peek_ = nullptr;
  std::optional<NimbarEventPeek> peekShown_;
  std::map<int, NimbarCompactTabGlyph*> tabs_;
  NimbarPanelGeometry geometry_;
  QRectF statusRect_;
  QRectF rightRect_;
};

}  // namespace nimbar
