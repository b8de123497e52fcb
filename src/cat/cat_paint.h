#pragma once

#include "cat/cat_skin.h"
#include "cat/cat_sprite.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <deque>
#include <optional>
#include <vector>

class QPainter;

namespace nimbar {

class CatWardrobe;

// What the agent cat draws at one moment, read from the sessions, the
// clock and the wardrobe.
struct AgentCatScene {
  AgentCatMood mood = AgentCatMood::calm;
  AgentCatFrame frame;
  int fill = 0;  // water rows
  CatOutfit outfit;
  QColor body;
  QColor water;
  double time = 0;  // seconds since the reference date (2001-01-01 UTC)
  bool animated = false;
  std::optional<CatSkinShow> look;  // a worn look's picture replaces the pixel cat
};

// Seconds since the reference date of a time in seconds since 1970.
double catReferenceSeconds(double unixSeconds);

// The scene at `now` (seconds since 1970); `wardrobe` gives the outfit and
// the worn look (none: the plain cat).
AgentCatScene agentCatScene(const AgentCatSummary& sessions, double now, bool animated, bool light,
                            CatWardrobe* wardrobe);

// Whether two scenes draw the same picture: the clock counts only while a
// partial water surface waves.
bool agentCatSamePicture(const AgentCatScene& a, const AgentCatScene& b);

// The sprite cells (column, row, width, height) in which two pictures of
// one pose differ: none when more than cells changed between them (the
// mood, the water's level or waves, a shift, the fur, a worn look, the
// squash that moves the mouth), or when nothing did.
std::optional<QRect> agentCatChangedCells(const AgentCatScene& a, const AgentCatScene& b);

// Seconds from the scene's moment until the next tick on the `interval`
// grid that shows another picture, at most `horizon` (by default as long
// as a still cat sleeps): the interval itself while anything moves on its
// own (waves, a worn look), else the first tick whose sprite frame or mood
// differs.
double agentCatNextChange(const AgentCatScene& scene, const AgentCatSummary& sessions, double now, double interval,
                          double horizon = 30.0);

// How often the cat redraws: 30 s when still; 1/30 s while a partial water
// surface waves, else 0.1 s for the calm cat and 0.05 s in other moods.
double agentCatInterval(const AgentCatSummary& sessions, double now, bool animated);

// Paints the cat with the top-left of its 11 x 8 sprite frame at `origin`
// (before the frame's offset): the pixel cat with its water and mouth,
// drawn in an image of its own, or the worn look's picture 14 x 14 sprite
// pixels centred on the frame. Clips are drawn by their player's holder:
// here a clip look draws the pixel cat.
void paintAgentCat(QPainter& painter, const AgentCatScene& scene, double px, QPointF origin);

// Draws scenes as paintAgentCat does, keeping the last few pixel-cat
// pictures: a cat that comes back to a picture it drew lately (the calm
// cat's blink and tail) draws it again without painting its pixels anew.
class AgentCatPictures {
 public:
  void paint(QPainter& painter, const AgentCatScene& scene, double px, QPointF origin);

 private:
  struct Picture {
    AgentCatScene scene;
    double px = 0;
    double ratio = 1;
    QImage image;
  };
  std::deque<Picture> pictures_;  // newest first
};

// The square of a worn look: 14 x 14 sprite pixels centred on the frame.
QRectF agentCatLookRect(double px, QPointF origin);

// A look's picture in `area`: without a crop fitted, with one the crop's
// square filling a centred square as large as the shorter side. Pictures of
// at most 64 points a side are drawn without interpolation.
void paintCatSkinImage(QPainter& painter, const QRectF& area, const QImage& image, const std::optional<QRectF>& crop);

// The pixel cat in a mood with an outfit (no water), as previews draw it.
void paintCatPixels(QPainter& painter, const AgentCatFrame& frame, AgentCatMood mood, const CatOutfit& outfit,
                    double px, QPointF origin);

}  // namespace nimbar
