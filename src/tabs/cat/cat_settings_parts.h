#pragma once

#include "cat/cat_skin.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QFont>
#include <QFrame>
#include <QImage>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QVBoxLayout;
class QMenu;

namespace nimbar {

class CatPixelPreview;
class CatWardrobe;

// The cat settings' fonts: the application's face at `pt` points.
QFont catSettingsFont(double pt, QFont::Weight weight = QFont::Normal);

// A titled block of the cat settings page: the title, the rows on a
// rounded, faintly filled and outlined block, and a wrapping footer.
class CatSettingsGroup : public QWidget {
  Q_OBJECT
 public:
  CatSettingsGroup(const QString& title, const QString& footer, QWidget* parent = nullptr);
  // Adds a row to the block; with `divider` a line indented 12 points
  // stands before it.
  void add(QWidget* row, bool divider = false);

 private:
  QFrame* block_;
  QVBoxLayout* rows_;
};

// One labelled line of a group: the label on the leading side, the
// control on the trailing side, at least 40 points high.
QWidget* catSettingsRow(const QString& label, QWidget* control);

// A pop-up menu button of (value, caption) options named by its row's
// label (its description and text: the option shown); the empty value
// stands for none. Shows `selected` (none: the empty value's option; a
// value it lacks: no option); a pick calls `set`.
QPushButton* catSettingsMenu(const QString& label, const std::optional<std::string>& selected,
                             const std::vector<std::pair<std::string, QString>>& options,
                             std::function<void(std::optional<std::string>)> set, QWidget* parent = nullptr);

// A tile of the look grid: an 84-point square holding the pixel cat or a
// look's picture (or a picture symbol without one), its caption beneath,
// outlined in the accent colour while worn. Named by its caption and
// checked while worn.
class CatLookTile : public QAbstractButton {
  Q_OBJECT
 public:
  // `pixels` set: the pixel cat tile of this wardrobe.
  CatLookTile(const QString& caption, CatWardrobe* pixels, std::optional<QImage> picture,
              std::optional<QRectF> crop, bool worn, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {96, 84 + 6 + 18}; }
  // The look's picture, when it arrives after the tile was made.
  void setPicture(const QImage& picture);
  const std::optional<QImage>& picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QImage> picture_;
  std::optional<QRectF> crop_;
  bool pixelCat_;
};

// The last tile of the look grid: a dashed square with a plus, "Import…".
class CatImportTile : public QAbstractButton {
  Q_OBJECT
 public:
  explicit CatImportTile(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {96, 84 + 6 + 18}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// One mood of a look in the library: a 64-point square with the mood's
// first frame (dimmed when borrowed from calm), or the dimmed pixel cat,
// a count badge for two files or more, the mood's caption and a hint.
// Named by the caption; its menu replaces or clears the mood.
class CatMoodTile : public QAbstractButton {
  Q_OBJECT
 public:
  struct Look {
    QString caption;
    QString hint;
    std::optional<QImage> picture;
    std::optional<QRectF> crop;
    bool own = false;  // the mood has frames of its own
    int count = 0;     // its own files
    AgentCatMood pixelMood = AgentCatMood::working;
  };
  CatMoodTile(Look look, CatWardrobe& wardrobe, QWidget* parent = nullptr);
  // "Replace…" and "Clear" (disabled without own frames).
  QMenu* menu();
  QSize sizeHint() const override { return {72, 64 + 4 + 16 + 4 + 14}; }
  // The mood's first frame, when it arrives after the tile was made: it
  // takes the dimmed pixel cat's place.
  void setPicture(const QImage& picture);
  const std::optional<QImage>& picture() const { return look_.picture; }

 signals:
  void replaceAsked();
  void clearAsked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  Look look_;
  CatPixelPreview* pixels_ = nullptr;
  QMenu* menu_ = nullptr;
};

// The library card's delete button: a painted trash can.
class CatTrashButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit CatTrashButton(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {22, 22}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Our painted symbols of the cat settings.
void paintCatPhotoSymbol(QPainter& painter, const QRectF& frame, const QColor& color);
void paintCatTrashSymbol(QPainter& painter, const QRectF& frame, const QColor& color);

// A secondary text colour of the window's palette.
QColor catSecondaryColor(const QWidget* widget);

}  // namespace nimbar
