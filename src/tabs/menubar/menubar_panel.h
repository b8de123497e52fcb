#pragma once

#include "panel/view_slots.h"

#include "menubar/menubar_records.h"

#include <QAbstractButton>
#include <QWidget>

#include <map>
#include <optional>

class QLabel;

namespace nimbar {

class NimbarController;

class NimbarButton;
class NimbarMenuBar;
class NimbarModel;
struct StatusMenuEntry;

// The content height of the menu-bar tab for a panel width, from the
// shared manager.
double nimbarMenuBarPanelHeight(double width);

// Paints an item's picture, else its application's icon, else the dashed
// placeholder, into `frame`.
void paintMenuBarGlyph(QPainter& painter, const QRectF& frame, const NimbarMenuBarItem& item, bool lightGlyphs);

// Shows a status item's menu at a point (plain text, "_" mnemonics, checks
// and radio marks, submenus; hidden entries left out) and reports the
// chosen entry's id.
void showStatusItemMenu(const StatusMenuEntry& menu, QPoint at, std::function<void(int id)> chosen);

class MenuBarPanel;

// One status icon of a strip: a button that opens the item.
class MenuBarIcon : public QAbstractButton {
  Q_OBJECT
 public:
  MenuBarIcon(MenuBarPanel& panel, QWidget* parent);
  void setItem(const NimbarMenuBarItem& item);
  const NimbarMenuBarItem& item() const { return item_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  MenuBarPanel& panel_;
  NimbarMenuBarItem item_;
};

// The menu-bar tab: permission rows while a permission is missing, the
// hidden and the visible icons in strips (or the line that the desktop has
// no status icon service), and a caption of what the pointer, the drag or
// the manager is doing. Starts the manager's scanning while shown.
class MenuBarPanel : public QWidget {
  Q_OBJECT
 public:
  MenuBarPanel(NimbarModel& model, NimbarMenuBar& bar, QWidget* parent = nullptr);
  ~MenuBarPanel() override;
  QSize sizeHint() const override;

  NimbarModel& model() { return model_; }
  NimbarMenuBar& bar() { return bar_; }
  std::optional<uint32_t> hovered() const { return hovered_; }
  void setHovered(std::optional<uint32_t> id);
  void pressIcon(const MenuBarIcon& icon);
  double rowWidth() const;

 protected:
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void moveEvent(QMoveEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  class Section;
  class Overlay;
  void refresh();
  void layoutContent();
  void reportFrames();
  void setStarted(bool on);

  NimbarModel& model_;
  NimbarMenuBar& bar_;
  std::optional<uint32_t> hovered_;
  bool started_ = false;
  double laidHeight_ = -1;
  QWidget* accessRow_ = nullptr;
  QWidget* recordRow_ = nullptr;
  Section* hidden_ = nullptr;
  Section* shown_ = nullptr;
  QLabel* noService_ = nullptr;
  QLabel* caption_ = nullptr;
  Overlay* overlay_ = nullptr;
};

// The menu-bar tab's view.
void nimbarUseMenuBarViews(NimbarViewSlots& views);
// The controller measures the tab's height; the menu bar shows its menus
// and permission guides over the panel.
void nimbarInstallMenuBar(NimbarController& controller);

}  // namespace nimbar
