#pragma once

#include "panel/views/panel_geometry.h"
#include "panel/views/tab_route.h"

#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace nimbar {

class NimbarHeaderRow;
class NimbarModel;
struct NimbarViewSlots;

// The expanded panel: the header over the current tab's content and the
// status message line. The content scrolls when the panel cannot grow to
// hold it; the message line stays below it, inside the panel. Lives only
// while the panel is open or closing, so every tab view's own state goes
// when the panel has closed.
class NimbarExpandedContent : public QWidget {
  Q_OBJECT
 public:
  NimbarExpandedContent(NimbarModel& model, const NimbarViewSlots& viewSlots, QWidget* parent = nullptr);

  // Lays the layer out inside a body of `bodyWidth` (the content stays as
  // wide as the panel, centred).
  void layoutContent(const NimbarPanelGeometry& geometry, const NimbarShellProgress& motion, double bodyWidth);
  void refresh();

  NimbarHeaderRow* header() const { return header_; }
  // The line shown where this version lacks a tab's view; empty otherwise.
  QString missingLine() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuildBody();
  void refreshMessage();
  void reportHeight();
  void placeBody();
  int footerHeight(int width) const;
  // The scrolled content's height laid out at `width`.
  int contentHeight(int width) const;
  QMargins insets() const;

  NimbarModel& model_;
  const NimbarViewSlots& slots_;
  QWidget* column_;
  NimbarHeaderRow* header_;
  QScrollArea* scroll_;
  QWidget* body_;
  QVBoxLayout* stack_;
  QWidget* tabView_ = nullptr;
  QLabel* missing_ = nullptr;
  QWidget* footer_;
  QVBoxLayout* footerStack_;
  QLabel* message_;
  QAbstractButton* messageButton_;
  std::optional<std::pair<int, NimbarTabView>> builtFor_;
  double lastHeight_ = -1;
};

}  // namespace nimbar
