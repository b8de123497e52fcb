#pragma once

#include <QImage>
#include <QObject>
#include <QSizeF>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nimbar {

// One muted clip player. It plays the clip it was given once and then
// stops; `ended` says so. Decoded pictures arrive through `frame` (with
// whatever alpha the decoder delivers); a clip that cannot be read
// reports `failed` and shows nothing.
//
// The Linux layer plays through Qt Multimedia (the FFmpeg backend) into a
// video sink; it has no audio output, so it never makes a sound.
class VideoPlayer : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Replaces the clip; none leaves the player empty. Starts paused on the
  // clip's first picture.
  virtual void load(const std::optional<std::filesystem::path>& clip) = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual bool playing() const = 0;
  virtual const std::optional<std::filesystem::path>& clip() const = 0;

 signals:
  void frame(const QImage& picture);
  // The loaded clip played to its end.
  void ended();
  // The loaded clip cannot be played.
  void failed();
};

// A new player from the process's factory; tests may put their own in
// place (the previous factory is returned).
using VideoPlayerFactory = std::function<std::unique_ptr<VideoPlayer>()>;
std::unique_ptr<VideoPlayer> makeVideoPlayer();
VideoPlayerFactory setVideoPlayerFactory(VideoPlayerFactory factory);

// Pictures of a clip at duration x i / count (i = 0 .. count - 1), each at
// most `maxSide` pixels on its longer side (0: as decoded), with the size
// the clip shows and its duration in seconds. Pictures that cannot be
// produced are left out; none when the clip cannot be read at all. Blocks
// the calling thread (any thread) until done.
struct VideoSamples {
  QSizeF size;
  double duration = 0;
  std::vector<QImage> frames;
};
std::optional<VideoSamples> sampleVideo(const std::filesystem::path& clip, int count, int maxSide);

}  // namespace nimbar
