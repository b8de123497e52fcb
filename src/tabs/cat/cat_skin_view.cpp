/*
 * Draws a cat for the settings, either in its look, a still picture or clips, or as the pixel cat.
 * The settings preview stacks a view for each, asks the wardrobe what to show at the current time,
 * and makes the pixel cat visible whenever the look has nothing to draw. Its timer, the wardrobe's
 * signals and the look view's drawsChanged all lead to the same refresh. The time comes from one
 * replaceable clock that the previews share.
 */
#include "tabs/cat/cat_skin_view.h"

#include "cat/cat_paint.h"
#include "cat/cat_wardrobe.h"
#include "core/language.h"
#include "tabs/cat/cat_accessible.h"
#include "tabs/cat/cat_skin_video.h"

#include <QDateTime>
#include <QPainter>

#include <cmath>

namespace nimbar {

namespace {

int milliseconds(double seconds) { return static_cast<int>(std::lround(seconds * 1000)); }

}  // namespace

// Gives the clock itself by reference, so it can be replaced; callers need a second pair of
// parentheses to get the seconds.
CatPreviewClock& catPreviewClock() {
  static CatPreviewClock clock = [] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; };
  return clock;
}

// ---- CatSkinView ----

CatSkinView::CatSkinView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void CatSkinView::setShow(const std::optional<CatSkinShow>& show, bool playing) {
  // The preview calls this on each tick, up to 20 times a second, so an unchanged show must cost
  // no repaint.
  if (show == show_ && playing == playing_) return;
  show_ = show;
  playing_ = playing;
  const auto* clips = show ? std::get_if<CatSkinVideoShow>(&*show) : nullptr;
  // The video widget comes with the first clips and is then kept; for a still picture it is
  // emptied and hidden.
  if (clips && !video_) {
    video_ = new CatSkinVideo(this);
    video_->setGeometry(rect());
    connect(video_, &CatSkinVideo::pictureChanged, this, &CatSkinView::drawsChanged);
  }
  if (video_) {
    // Without clips the player drops its clip and stops.
    video_->show(clips ? clips->clips : std::vector<std::filesystem::path>{},
                 clips ? clips->crops : std::vector<std::optional<QRectF>>{}, clips && playing);
    video_->setVisible(clips != nullptr);
  }
  update();
}

// A still picture can be drawn at once, clips only when a first picture has arrived. Until then
// the holder keeps the pixel cat.
bool CatSkinView::draws() const {
  if (!show_) return false;
  if (std::holds_alternative<CatSkinImageShow>(*show_)) return true;
  return video_ && video_->hasPicture();
}

void CatSkinView::resizeEvent(QResizeEvent*) {
  if (video_) video_->setGeometry(rect());
}

void CatSkinView::paintEvent(QPaintEvent*) {
  // Clips are painted by the child video widget, so only stills are drawn here.
  if (!show_ || !std::holds_alternative<CatSkinImageShow>(*show_)) return;
  const auto& image = std::get<CatSkinImageShow>(*show_);
  QPainter p(this);
  paintCatSkinImage(p, QRectF(rect()), image.image, image.crop);
}

// ---- CatPixelPreview ----

CatPixelPreview::CatPixelPreview(CatWardrobe& wardrobe, AgentCatMood mood, double px, QWidget* parent)
    : QWidget(parent), wardrobe_(wardrobe), mood_(mood), px_(px) {
  installCatPictureRole();
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setAccessibleName(LQ("像素小猫", "Pixel cat"));
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
  connect(&wardrobe_, &CatWardrobe::outfitChanged, this, qOverload<>(&QWidget::update));
}

void CatPixelPreview::setMood(AgentCatMood mood) {
  if (mood == mood_) return;
  mood_ = mood;
  update();
}

QSize CatPixelPreview::sizeHint() const {
  // Rounded up, so a fractional pixel size does not cut off the last column or row.
  return {static_cast<int>(std::ceil(px_ * agentCatColumns)), static_cast<int>(std::ceil(px_ * agentCatRows))};
}

// The timer runs only between show and hide, so a hidden pixel cat asks for no repaints.
void CatPixelPreview::showEvent(QShowEvent*) { timer_.start(); }
void CatPixelPreview::hideEvent(QHideEvent*) { timer_.stop(); }

void CatPixelPreview::paintEvent(QPaintEvent*) {
  const CatOutfit& outfit = wardrobe_.outfit();
  const AgentCatFrame frame = agentCatFrame(mood_, catReferenceSeconds(catPreviewClock()()), true, outfit);
  // Half of the spare room goes on each side; it turns negative in a widget smaller than the cat,
  // which is then cut evenly.
  const QPointF origin((width() - px_ * agentCatColumns) / 2, (height() - px_ * agentCatRows) / 2);
  QPainter p(this);
  paintCatPixels(p, frame, mood_, outfit, px_, origin);
}

// ---- CatSettingsPreview ----

CatSettingsPreview::CatSettingsPreview(CatWardrobe& wardrobe, AgentCatMood mood, bool animated, double px,
                                       QWidget* parent)
    : QWidget(parent),
      wardrobe_(wardrobe),
      mood_(mood),
      animated_(animated),
      look_(new CatSkinView(this)),
      pixels_(new CatPixelPreview(wardrobe, mood, px, this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // An animated preview refreshes every 50 ms; a still one looks again every 30000 ms and
  // otherwise relies on the signals.
  timer_.setInterval(milliseconds(animated ? 0.05 : 30));
  connect(&timer_, &QTimer::timeout, this, &CatSettingsPreview::refresh);
  connect(&wardrobe_, &CatWardrobe::outfitChanged, this, &CatSettingsPreview::refresh);
  connect(&wardrobe_, &CatWardrobe::skinsChanged, this, &CatSettingsPreview::refresh);
  connect(&wardrobe_, &CatWardrobe::framesDecoded, this, &CatSettingsPreview::refresh);
  connect(look_, &CatSkinView::drawsChanged, this, &CatSettingsPreview::refresh);
  timer_.start();
  // Chooses look or pixel cat right away; a still preview would otherwise wait 30 seconds for its
  // first tick.
  refresh();
}

void CatSettingsPreview::setMood(AgentCatMood mood) {
  mood_ = mood;
  pixels_->setMood(mood);
  refresh();
}

bool CatSettingsPreview::showsLook() const { return look_->draws(); }

void CatSettingsPreview::refresh() {
  auto show = wardrobe_.show(mood_, catReferenceSeconds(catPreviewClock()()), animated_);
  // This can emit drawsChanged, when a new clip list drops the old picture, and so enter refresh
  // again. setShow stores its new state first, so an inner call with the same show returns early.
  // draws() is asked only afterwards, to see the final state.
  look_->setShow(show, animated_);
  const bool look = look_->draws();
  look_->setVisible(look);
  pixels_->setVisible(!look);
}

void CatSettingsPreview::resizeEvent(QResizeEvent*) {
  look_->setGeometry(rect());
  pixels_->setGeometry(rect());
}

}  // namespace nimbar
