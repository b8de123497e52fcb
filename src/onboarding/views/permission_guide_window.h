#pragma once

#include "onboarding/permissions/permission_guide.h"

#include <QAbstractButton>
#include <QWidget>

class QLabel;

namespace nimbar {

class NimbarAppTile;

// The guide's floating window: the application's tile to drag into the
// settings list, the arrow up to that list, the instruction line with the
// app's and the permission's names emphasised, the back button and, for a
// kind the system cannot check, the Done button.
class NimbarPermissionGuideWindow : public QWidget, public PermissionGuideSurface {
  Q_OBJECT
 public:
  NimbarPermissionGuideWindow(PermissionKind kind, PermissionGuideTexts texts, bool doneButton,
                              QWidget* parent = nullptr);

  // The buttons reach the guide that is current when they are pressed.
  void place(const QRect& frame) override;
  void hide() override { QWidget::hide(); }
  void orderAboveSettings() override { raise(); }
  void showGranted() override;
  void close() override;

  QLabel* titleLabel() const { return title_; }
  NimbarAppTile* tile() const { return tile_; }
  bool arrowShown() const { return arrowShown_; }
  // The instruction line as rich text: the emphasised names in medium weight.
  static QString emphasized(const std::string& text, const PermissionGuideTexts& texts);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutParts();

  PermissionGuideTexts texts_;
  bool draggable_;
  QLabel* title_;
  NimbarAppTile* tile_;
  QAbstractButton* back_;
  QAbstractButton* done_ = nullptr;
  bool arrowShown_ = true;
};

// Sources of the running desktop for a guide of `page`: the permission
// status, the control centre started detached, its window found by class
// among the window manager's clients, and the primary screen.
PermissionGuideSources nimbarPermissionGuideSources(const PermissionSettingsPage& page);
// Makes the guide's window.
PermissionGuideSurfaceMaker nimbarPermissionGuideWindows();
// Gives the guides the C entry opens these sources and windows.
void nimbarUsePermissionGuideWindows();

}  // namespace nimbar
