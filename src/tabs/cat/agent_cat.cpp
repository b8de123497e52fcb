#include "tabs/cat/agent_cat.h"

#include "cat/cat_wardrobe.h"
#include "tabs/cat/cat_accessible.h"
#include "tabs/cat/cat_skin_video.h"
#include "model/model_services.h"
#include "model/nimbar_model.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

constexpr int kLookSide = 14;
constexpr double kMoodChange = 0.35;  // seconds

double easeInOut(double x) { return x < 0.5 ? 2 * x * x : 1 - std::pow(-2 * x + 2, 2) / 2; }

// The scene as drawn: a clip look becomes the player's latest picture, or
// the pixel cat while there is none.
AgentCatScene withPicture(AgentCatScene scene, const CatSkinVideo& video) {
  if (scene.look && std::holds_alternative<CatSkinVideoShow>(*scene.look)) {
    if (video.hasPicture())
      scene.look = CatSkinImageShow{video.picture(), video.crop()};
    else
      scene.look.reset();
  }
  return scene;
}

}  // namespace

bool agentCatAnimated(const NimbarModel& model) { return model.pref->pixelAnim && !model.rm(); }

AgentCatScene agentCatSceneOf(const NimbarModel& model, const AgentCatSummary& sessions, CatWardrobe& wardrobe) {
  return agentCatScene(sessions, model.scheduler().nowMs() / 1000.0, agentCatAnimated(model), model.pref->light,
                       &wardrobe);
}

AgentCat::AgentCat(NimbarModel& model, double px, QWidget* parent)
    : AgentCat(model, CatWardrobe::shared(), px, parent) {}

AgentCat::AgentCat(NimbarModel& model, CatWardrobe& wardrobe, double px, QWidget* parent)
    : QWidget(parent),
      model_(model),
      wardrobe_(wardrobe),
      px_(px),
      next_(model.scheduler(), [this] { timerTick(); }),
      video_(new CatSkinVideo(this)) {
  // The player only plays: this widget draws its pictures with the cat.
  video_->hide();
  connect(video_, &CatSkinVideo::pictureArrived, this, qOverload<>(&QWidget::update));
  installCatPictureRole();
  setObjectName("nimbar-agent-cat");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(roomFor(px));
  connect(&model_, &NimbarModel::modelChanged, this, &AgentCat::refresh);
  connect(&model_, &NimbarModel::fieldChanged, this, [this](const char*) { refresh(); });
  connect(&wardrobe_, &CatWardrobe::outfitChanged, this, &AgentCat::tick);
  connect(&wardrobe_, &CatWardrobe::skinsChanged, this, &AgentCat::tick);
  connect(&wardrobe_, &CatWardrobe::framesDecoded, this, &AgentCat::tick);
  tick();
}

QPointF AgentCat::frameOrigin(double px) {
  return {px * (kLookSide - agentCatColumns) / 2.0, px * (kLookSide - agentCatRows) / 2.0};
}

QSize AgentCat::roomFor(double px) {
  const int side = static_cast<int>(std::ceil(px * kLookSide));
  return {side, side};
}

void AgentCat::refresh() {
  if (sessionsStale_) return;
  sessionsStale_ = true;
  QMetaObject::invokeMethod(this, [this] {
    if (sessionsStale_) tick();
  }, Qt::QueuedConnection);
}

double AgentCat::moodChange() const {
  if (!previous_) return 1;
  const double now = model_.scheduler().nowMs() / 1000.0;
  return std::clamp((now - changedAt_) / kMoodChange, 0.0, 1.0);
}

// The timer's tick paints a new picture at once (no second turn of the
// event loop for it), and only what changed: the cells of a blink or the
// tail, else the pictures before and after, so the bar under the cat paints
// no more.
void AgentCat::timerTick() {
  const QRect before = shownRect();
  const AgentCatScene shown = scene_;
  const bool fading = previous_.has_value();
  if (!advance()) return;
  const auto cells = fading || previous_ ? std::nullopt : agentCatChangedCells(shown, scene_);
  repaint(cells ? cellsRect(scene_, *cells) : before.united(shownRect()));
}

void AgentCat::tick() {
  if (advance()) update();
}

bool AgentCat::advance() {
  if (sessionsStale_) {
    sessions_ = agentCatSummary(agentCatSessions(model_));
    sessionsStale_ = false;
  }
  AgentCatScene next = agentCatSceneOf(model_, sessions_, wardrobe_);
  const double now = model_.scheduler().nowMs() / 1000.0;
  const bool fading = previous_.has_value();
  if (painted_ && next.mood != scene_.mood && next.animated) {
    previous_ = scene_;
    changedAt_ = now;
  } else if (!next.animated || moodChange() >= 1) {
    previous_.reset();
  }
  const bool changed = !painted_ || fading || previous_ || !agentCatSamePicture(next, scene_);
  scene_ = std::move(next);
  painted_ = true;
  const auto* clips = scene_.look ? std::get_if<CatSkinVideoShow>(&*scene_.look) : nullptr;
  video_->show(clips ? clips->clips : std::vector<std::filesystem::path>{},
               clips ? clips->crops : std::vector<std::optional<QRectF>>{}, clips && scene_.animated);
  const QString name = QString::fromStdString(agentCatAccessibility(scene_.mood));
  if (accessibleName() != name) setAccessibleName(name);
  double interval = agentCatInterval(sessions_, now, scene_.animated);
  if (previous_) interval = std::min(interval, 1.0 / 30);
  interval_ = std::lround(interval * 1000) / 1000.0;
  // Ticks that would show the same picture are skipped: the next tick is
  // the first on the interval's grid with another frame.
  const double wait = previous_ ? interval : agentCatNextChange(scene_, sessions_, now, interval);
  wait_ = std::lround(wait * 1000) / 1000.0;
  // A cat out of sight keeps no timer; showing it ticks again.
  if (isVisible()) next_.after(wait_);
  else next_.cancel();
  return changed;
}

QRect AgentCat::pictureRect(const AgentCatScene& scene) const {
  return scene.look ? rect() : cellsRect(scene, QRect(0, 0, agentCatColumns, agentCatRows));
}

QRect AgentCat::cellsRect(const AgentCatScene& scene, const QRect& cells) const {
  const QPointF at = frameOrigin(px_) + QPointF(scene.frame.dx, scene.frame.dy);
  const QRectF area(at + QPointF(cells.x() * px_, cells.y() * px_), QSizeF(cells.width() * px_, cells.height() * px_));
  return area.toAlignedRect().adjusted(-1, -1, 1, 1);  // the image lands on whole pixels
}

QRect AgentCat::shownRect() const {
  if (!painted_) return rect();
  const QRect shown = pictureRect(scene_);
  return previous_ ? shown.united(pictureRect(*previous_)) : shown;
}

void AgentCat::showEvent(QShowEvent*) { tick(); }

void AgentCat::hideEvent(QHideEvent*) { next_.cancel(); }

void AgentCat::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!previous_) {
    pictures_.paint(p, withPicture(scene_, *video_), px_, frameOrigin(px_));
    return;
  }
  const double shown = easeInOut(moodChange());
  p.setOpacity(1 - shown);
  pictures_.paint(p, withPicture(*previous_, *video_), px_, frameOrigin(px_));
  p.setOpacity(shown);
  pictures_.paint(p, withPicture(scene_, *video_), px_, frameOrigin(px_));
}

}  // namespace nimbar
