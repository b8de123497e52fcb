/*
 * Plays a list of clips in turn and paints the latest picture with the crop of the current clip. A
 * new list starts at its first clip; the player's signals then drive everything, with an end or a
 * failure moving the index on and each picture being stored for the next paint. The set of failed
 * indexes decides when the list gives up.
 */
#include "tabs/cat/cat_skin_video.h"

#include "cat/cat_paint.h"
#include "platform/video_clips.h"

#include <QPainter>

namespace nimbar {

CatSkinVideo::CatSkinVideo(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

// Defined here because the header only declares VideoPlayer, and unique_ptr needs the full type to
// delete it.
CatSkinVideo::~CatSkinVideo() = default;

bool CatSkinVideo::playing() const { return player_ && player_->playing(); }

void CatSkinVideo::makePlayer() {
  player_ = makeVideoPlayer();
  connect(player_.get(), &VideoPlayer::frame, this, &CatSkinVideo::setPicture);
  connect(player_.get(), &VideoPlayer::ended, this, &CatSkinVideo::clipEnded);
  connect(player_.get(), &VideoPlayer::failed, this, &CatSkinVideo::clipFailed);
}

void CatSkinVideo::show(const std::vector<std::filesystem::path>& clips,
                        const std::vector<std::optional<QRectF>>& crops, bool playing) {
  if (crops != crops_) {
    crops_ = crops;
    update();
  }
  if (clips != clips_) {
    clips_ = clips;
    index_ = 0;
    failed_.clear();
    // The old picture goes first, so it is not drawn as part of the new list.
    setPicture({});
    load(playing);
    return;
  }
  if (!player_) return;
  if (playing && !player_->playing() && index_ < clips_.size() && !failed_.contains(index_)) player_->play();
  if (!playing && player_->playing()) player_->pause();
}

void CatSkinVideo::load(bool play) {
  if (index_ >= clips_.size()) {
    if (player_) player_->load(std::nullopt);
    return;
  }
  // The player (and the media backend) only comes with the first clip.
  if (!player_) makePlayer();
  player_->load(clips_[index_]);
  if (play) player_->play();
}

void CatSkinVideo::clipEnded() {
  // Wraps around: of three clips, 2 leads to 0, and a single clip leads back to itself. The max
  // avoids a division by zero for an empty list.
  index_ = (index_ + 1) % std::max<size_t>(1, clips_.size());
  load(true);
}

void CatSkinVideo::clipFailed() {
  // As a set, it counts a clip that fails again on a later round only once.
  failed_.insert(index_);
  if (failed_.size() >= clips_.size()) {
    // Nothing of the list plays: stop, and let the holder draw the pixel cat.
    setPicture({});
    player_->load(std::nullopt);
    return;
  }
  clipEnded();
}

void CatSkinVideo::setPicture(const QImage& picture) {
  // Read before the assignment, so pictureChanged is sent only when a picture appears or goes, not
  // for each one.
  const bool had = hasPicture();
  picture_ = picture;
  update();
  emit pictureArrived();
  if (had != hasPicture()) emit pictureChanged();
}

std::optional<QRectF> CatSkinVideo::crop() const { return index_ < crops_.size() ? crops_[index_] : std::nullopt; }

void CatSkinVideo::paintEvent(QPaintEvent*) {
  if (!hasPicture()) return;
  QPainter p(this);
  paintCatSkinImage(p, QRectF(rect()), picture_, crop());
}

}  // namespace nimbar
