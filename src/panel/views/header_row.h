#pragma once

#include "panel/views/panel_geometry.h"

#include <QWidget>

#include <map>
#include <memory>

class QGraphicsOpacityEffect;
class QLabel;
class QVariantAnimation;

namespace nimbar {

class NimbarModel;
class NimbarHeaderSymbolButton;
class NimbarHeaderTab;
class NimbarVolumeButton;
struct NimbarViewSlots;

// The 32-point row at the top of the expanded panel: the left side's tabs
// (sliding with the cat as the panel opens), the notch gap, and the right
// side's shortcut hint, tabs and buttons (keep-awake, sound, settings and,
// on the cat tab, the cat chat).
class NimbarHeaderRow : public QWidget {
  Q_OBJECT
 public:
  NimbarHeaderRow(NimbarModel& model, const NimbarViewSlots& viewSlots, QWidget* parent = nullptr);
  ~NimbarHeaderRow() override;

  // Lays the row out for the geometry and the shell's progress.
  void layoutRow(const NimbarPanelGeometry& geometry, const NimbarShellProgress& motion);
  // Re-reads the model's selection, badges and tip texts.
  void refresh();

  NimbarHeaderTab* tabButton(int tab) const;
  NimbarHeaderSymbolButton* settingsButton() const { return settings_; }
  NimbarHeaderSymbolButton* catChatButton() const { return catChat_; }
  NimbarVolumeButton* soundButton() const { return sound_; }

 private:
  NimbarHeaderTab* ensureTab(int tab);
  void placeLeft(const NimbarPanelGeometry& g, const NimbarShellProgress& motion);
  void placeRight(const NimbarPanelGeometry& g, const NimbarShellProgress& motion);
  bool showsQuotaDetail() const;
  void showButtonRow(bool shown);
  void moveButtonRow(double presence);
  QString tipLine() const;

  NimbarModel& model_;
  const NimbarViewSlots& slots_;
  QWidget* left_;
  QWidget* notch_;
  QWidget* right_;
  // The right side's button row (tip, tabs and buttons), which an open quota
  // detail replaces: it leaves fading toward the trailing edge and comes
  // back fading in.
  QWidget* buttons_;
  QLabel* tip_;
  bool buttonsShown_ = true;
  double buttonsOffset_ = 0;
  QVariantAnimation* buttonsMotion_;
  QGraphicsOpacityEffect* buttonsFade_ = nullptr;
  std::map<int, NimbarHeaderTab*> tabs_;
  QWidget* meters_ = nullptr;
  QWidget* quotaDetail_ = nullptr;
  QWidget* launch_ = nullptr;
  QWidget* keepAwake_ = nullptr;
  NimbarVolumeButton* sound_;
  NimbarHeaderSymbolButton* settings_;
  NimbarHeaderSymbolButton* catChat_;
};

}  // namespace nimbar
