#pragma once

#include "cat/cat_paint.h"
#include "model/scheduler.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace nimbar {

class CatSkinVideo;

class CatWardrobe;
class NimbarModel;

// Whether the model's cat moves: pixel animation on and motion not reduced.
bool agentCatAnimated(const NimbarModel& model);
// The model's cat at the model's clock.
AgentCatScene agentCatSceneOf(const NimbarModel& model, const AgentCatSummary& sessions, CatWardrobe& wardrobe);

// The agent cat: the pixel cat mirroring the model's agent sessions (mood,
// colour, water, mouth) or the worn look of the wardrobe. It reads the
// sessions once per change of the model and redraws on a timer of the
// model's scheduler (the clock it reads the time from) whose
// interval follows the need (1/30 s while water waves, 0.05 s in an active
// mood, 0.1 s calm, 30 s when still) while it is shown, waking only for a
// tick that shows another picture, and repaints only then, at once and
// only its own rectangle. The widget reserves the room of a
// worn look: 14 x 14 sprite pixels around the 11 x 8 frame. When the mood
// changes while the cat moves, the old picture gives way to the new one
// over 0.35 s (ease-in-out). A look of clips plays in the cat's own player
// (paused while the cat is still); until its first picture, or when none of
// its clips plays, the pixel cat shows. An accessible picture named after
// the mood.
class AgentCat : public QWidget {
  Q_OBJECT
 public:
  AgentCat(NimbarModel& model, double px, QWidget* parent = nullptr);
  AgentCat(NimbarModel& model, CatWardrobe& wardrobe, double px, QWidget* parent = nullptr);

  // Where the 11 x 8 frame lies in the widget.
  static QPointF frameOrigin(double px);
  static QSize roomFor(double px);

  double px() const { return px_; }
  AgentCatMood mood() const { return scene_.mood; }
  const AgentCatScene& scene() const { return scene_; }
  // How far the change to the present mood has come: 0 just changed ... 1
  // done (also without a change).
  double moodChange() const;
  // The redraw interval now, in seconds.
  double interval() const { return interval_; }
  // Whether the redraw timer runs (only while the cat is shown), and the
  // seconds until its next tick: a whole number of intervals, the first
  // that shows another picture.
  bool ticking() const { return next_.pending(); }
  double nextTick() const { return wait_; }
  // Reads the model's sessions again and redraws, on the next turn of the
  // event loop: a burst of model changes is read once, not once a change.
  void refresh();
  // The timer's redraw: the scene at the model's clock, with the sessions
  // last read (read again first when the model changed); starts the next
  // interval.
  void tick();
  // The player of a worn look's clips.
  const CatSkinVideo& video() const { return *video_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // The scene at the model's clock and the next interval; whether the
  // picture changed.
  bool advance();
  // The timer's tick: advances and repaints what changed at once.
  void timerTick();
  // Where the scenes shown now are drawn: a pixel cat covers its own frame,
  // a worn look the whole widget.
  QRect shownRect() const;
  QRect pictureRect(const AgentCatScene& scene) const;
  // Where sprite cells of a scene are drawn in this widget.
  QRect cellsRect(const AgentCatScene& scene, const QRect& cells) const;

  NimbarModel& model_;
  CatWardrobe& wardrobe_;
  double px_;
  AgentCatSummary sessions_;
  bool sessionsStale_ = true;  // the model changed since sessions_ was read
  AgentCatScene scene_;
  std::optional<AgentCatScene> previous_;  // the mood being left
  double changedAt_ = 0;                   // model clock, seconds
  bool painted_ = false;                   // the first scene comes without a change
  double interval_ = 30;  // seconds, the redraw interval
  double wait_ = 0;  // seconds from the last tick to the next
  NimbarDeadline next_;
  CatSkinVideo* video_;
  AgentCatPictures pictures_;
};

}  // namespace nimbar
