#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>


namespace nimbar {

// The small drawn symbols of the launcher.
enum class LauncherGlyph { plus, sparkles, folder, terminal, chevron, xmark };

void paintLauncherGlyph(QPainter& painter, LauncherGlyph glyph, const QRectF& box, const QColor& color, double width);

// A symbol-only button: the whole frame takes clicks; its accessible name
// is its label, the tooltip its description.
class LauncherSymbolButton : public QAbstractButton {
  Q_OBJECT
 public:
  LauncherSymbolButton(LauncherGlyph glyph, QSize frame, double symbol, QWidget* parent = nullptr);
  void setColor(QColor color);
  QSize sizeHint() const override { return frame_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  LauncherGlyph glyph_;
  QSize frame_;
  double symbol_;
  QColor color_ = Qt::gray;
};

// A text chip of the tool switch.
class LauncherChip : public QAbstractButton {
  Q_OBJECT
 public:
  explicit LauncherChip(const QString& text, QWidget* parent = nullptr);
  void setChosen(bool chosen, QColor fg);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool chosen_ = false;
  QColor fg_ = Qt::white;
};

// Shows a menu from the notch panel at `below` (global), so that the panel
// knows a menu is open and stays open under it, and hands it to the panel;
// without a panel the menu is deleted and nothing shows.
void agentPopUp(QMenu* menu, QPoint below);

// A pill that opens a fresh menu 4 points under itself, through the panel;
// a press right after a menu closed (the click that closed it) opens none.
class AgentLaunchPicker : public QAbstractButton {
  Q_OBJECT
 public:
  AgentLaunchPicker(LauncherGlyph icon, std::function<QMenu*()> menu, QWidget* parent = nullptr);
  void setColors(QColor fg, QColor ink);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // Where the menu opens, in global coordinates.
  QPoint menuPoint() const;
  // The menu last shown while it lives (for tests); it deletes itself once
  // closed.
  QMenu* lastMenu() const { return menu_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void popUp();

  LauncherGlyph icon_;
  std::function<QMenu*()> build_;
  QPointer<QMenu> menu_;
  QColor fg_ = Qt::white;
  QColor ink_ = Qt::white;
};

}  // namespace nimbar
