#pragma once

#include "cat/cat_mood.h"
#include "cat/cat_skin.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace nimbar {

class CatSkinVideo;
class CatWardrobe;

// The clock of the cat previews: seconds since 1970. Tests fix it.
using CatPreviewClock = std::function<double()>;
CatPreviewClock& catPreviewClock();

// One look picture drawn in the widget (fitted, or its crop's square
// filling a centred square as large as the shorter side), or a clip list
// playing in a `CatSkinVideo` (looping, paused while not `playing`). Until
// a clip shows its first picture, or when none can be played, the view
// has nothing to draw: its holder shows the pixel cat instead. Hidden from
// accessibility: its holder names it.
class CatSkinView : public QWidget {
  Q_OBJECT
 public:
  explicit CatSkinView(QWidget* parent = nullptr);
  void setShow(const std::optional<CatSkinShow>& show, bool playing);
  const std::optional<CatSkinShow>& show() const { return show_; }
  // The view has something to draw for its show.
  bool draws() const;
  // The clip player, made for the first clip list; none before.
  CatSkinVideo* video() const { return video_; }

 signals:
  // `draws()` may have changed without a new show (a clip's first picture
  // arrived, or its clips failed).
  void drawsChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::optional<CatSkinShow> show_;
  bool playing_ = false;
  CatSkinVideo* video_ = nullptr;
};

// The pixel cat of one mood with the wardrobe's outfit, moving, centred in
// the widget; redraws at most every 0.1 s while shown and when the outfit
// changes. An accessible picture named "Pixel cat".
class CatPixelPreview : public QWidget {
  Q_OBJECT
 public:
  CatPixelPreview(CatWardrobe& wardrobe, AgentCatMood mood, double px, QWidget* parent = nullptr);
  void setMood(AgentCatMood mood);
  AgentCatMood mood() const { return mood_; }
  double px() const { return px_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  CatWardrobe& wardrobe_;
  AgentCatMood mood_;
  double px_;
  QTimer timer_;
};

// A live picture of a cat in one mood: the worn look's frame or clips when
// it has some for the mood, else the pixel cat (also while a clip has not
// shown its first picture, or when none of its clips plays). Clips play
// when animated and rest on their first picture otherwise. Redraws every
// 0.05 s when animated, else every 30 s, and whenever the wardrobe changes.
class CatSettingsPreview : public QWidget {
  Q_OBJECT
 public:
  CatSettingsPreview(CatWardrobe& wardrobe, AgentCatMood mood, bool animated, double px = 6,
                     QWidget* parent = nullptr);
  void setMood(AgentCatMood mood);
  AgentCatMood mood() const { return mood_; }
  // True while the look's frame shows rather than the pixel cat.
  bool showsLook() const;
  CatSkinView* look() const { return look_; }
  // Asks the wardrobe again.
  void refresh();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  CatWardrobe& wardrobe_;
  AgentCatMood mood_;
  bool animated_;
  CatSkinView* look_;
  CatPixelPreview* pixels_;
  QTimer timer_;
};

}  // namespace nimbar
