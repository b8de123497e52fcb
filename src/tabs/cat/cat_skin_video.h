#pragma once

#include <QImage>
#include <QRectF>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace nimbar {

class VideoPlayer;

// A looping play list of look clips, drawn by the widget with each clip's
// crop (the crop's square filling a centred square as large as the shorter
// side; without a crop the picture fits). The widget owns one muted
// player, made with its first clip; only that player's own end of a clip moves the list on, so a
// list of one clip loops forever. A clip that cannot be played is passed
// over; when every clip failed the list stops and nothing is drawn.
// Hidden from accessibility: its holder names it.
class CatSkinVideo : public QWidget {
  Q_OBJECT
 public:
  explicit CatSkinVideo(QWidget* parent = nullptr);
  ~CatSkinVideo() override;

  // Equal lists change nothing but the playing state; a new clip list
  // starts again at its first clip; new crops only move the picture.
  void show(const std::vector<std::filesystem::path>& clips, const std::vector<std::optional<QRectF>>& crops,
            bool playing);
  const std::vector<std::filesystem::path>& clips() const { return clips_; }
  // The clip that plays (its place in the list).
  size_t index() const { return index_; }
  bool playing() const;
  // A picture of the current list is there to draw.
  bool hasPicture() const { return !picture_.isNull(); }
  // The latest picture (null when none) and the crop of the clip that plays.
  const QImage& picture() const { return picture_; }
  std::optional<QRectF> crop() const;
  // Every clip of the list failed to play.
  bool stopped() const { return !clips_.empty() && failed_.size() >= clips_.size(); }

 signals:
  // `hasPicture()` changed.
  void pictureChanged();
  // A new picture arrived (or the picture went).
  void pictureArrived();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void makePlayer();
  void load(bool play);
  void clipEnded();
  void clipFailed();
  void setPicture(const QImage& picture);

  std::unique_ptr<VideoPlayer> player_;
  std::vector<std::filesystem::path> clips_;
  std::vector<std::optional<QRectF>> crops_;
  size_t index_ = 0;
  std::set<size_t> failed_;
  QImage picture_;
};

}  // namespace nimbar
