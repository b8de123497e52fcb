#pragma once

#include "cat/cat_settings_cat.h"
#include "cat/cat_skin.h"

#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QScrollArea;
class QSlider;
class QVBoxLayout;

namespace nimbar {

class CatSettingsPreview;
class CatWardrobe;

// The bounds and the default of the screen cat's size, in points; the
// slider moves in steps of 4.
inline constexpr double catScreenSizeMin = 48;
inline constexpr double catScreenSizeMax = 200;
inline constexpr double catScreenSizeDefault = 56;

// The mood a preview shows for a mood key; any other key is calm.
AgentCatMood catSettingsMood(const std::string& key);

// The settings of one cat: the hero (live preview, look name, mood picker),
// "Look" (wear, import), "Size" for the screen cat, "Pixel cat
// accessories", "Look library" while looks exist, and the reset button.
// Every pick writes through the wardrobe at once; only deleting a look asks
// first. The sections are rebuilt (on the next turn of the event loop)
// whenever the wardrobe publishes; a change of a look's name alone keeps
// them, so its field keeps the keyboard.
class CatSettingsPage : public QWidget {
  Q_OBJECT
 public:
  CatSettingsPage(CatSettingsCat cat, CatWardrobe& wardrobe, QWidget* parent = nullptr);

  const CatSettingsCat& cat() const { return cat_; }
  const std::string& mood() const { return mood_; }
  bool failed() const { return failed_; }
  // The delete confirmation while it shows.
  QMessageBox* confirmation() const { return confirmation_; }
  CatSettingsPreview* hero() const { return hero_; }
  // Builds the sections now (tests; the page itself waits a turn).
  void rebuild();
  // Runs the import: pick, then import and wear (the tile and Ctrl+O).
  void importLooks();
  // How many times the sections were built.
  int builds() const { return builds_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void scheduleRebuild();
  void wardrobeChanged();
  QWidget* buildHero();
  QWidget* buildLooks();
  QWidget* buildSize();
  QWidget* buildAccessories();
  QWidget* buildLibrary();
  QWidget* buildCard(const CatSkin& skin);
  QWidget* buildMoodTile(const CatSkin& skin, const std::string& mood);
  QWidget* buildReset();
  // Gives `tile` the thumbnail of `file` now when the wardrobe has it, else
  // when it arrives (a tile waits with its placeholder).
  void thumbInto(const std::filesystem::path& file, QWidget* tile, std::function<void(const QImage&)> fill);
  void wearSkin(const std::optional<std::string>& skin);
  void saveSize(double size);
  void askToDelete(const CatSkin& skin);
  int gridColumns() const;

  CatSettingsCat cat_;
  CatWardrobe& wardrobe_;
  std::string mood_ = "calm";
  std::optional<double> size_;
  bool dragging_ = false;
  std::optional<CatSkin> deleting_;
  bool failed_ = false;

  QScrollArea* scroll_;
  QWidget* content_;
  QVBoxLayout* sections_;
  CatSettingsPreview* hero_ = nullptr;
  QLabel* sizeValue_ = nullptr;
  QPointer<QMessageBox> confirmation_;
  std::vector<CatSkin> built_;  // the looks the sections were built for, names left out
  bool rebuildPlanned_ = false;
  int columns_ = 0;
  int builds_ = 0;
};

}  // namespace nimbar
