#include "platform/audio_output.h"
#include "platform/video_clips.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>

namespace nimbar {

namespace {

QUrl clipUrl(const std::filesystem::path& clip) { return QUrl::fromLocalFile(QString::fromStdString(clip.string())); }

class LinuxVideoPlayer : public VideoPlayer {
 public:
  LinuxVideoPlayer() {
    player_.setVideoOutput(&sink_);
    connect(&sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& f) {
      if (!clip_ || !f.isValid()) return;
      QImage picture = f.toImage();
      if (!picture.isNull()) emit frame(picture);
    });
    connect(&player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
      if (!clip_) return;
      if (status == QMediaPlayer::EndOfMedia) {
        playing_ = false;
        later([this] { emit ended(); });
      } else if (status == QMediaPlayer::InvalidMedia) {
        fail();
      }
    });
    connect(&player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
      if (clip_ && error != QMediaPlayer::NoError) fail();
    });
  }

  void load(const std::optional<std::filesystem::path>& clip) override {
    ++generation_;
    clip_ = clip;
    playing_ = false;
    failed_ = false;
    player_.stop();
    // The media player keeps a source it is given again as it stands, at its
    // end when it played through; cleared first, the clip opens afresh.
    player_.setSource(QUrl());
    if (clip) player_.setSource(clipUrl(*clip));
    // Paused rather than stopped, so the first picture shows before play.
    if (clip) player_.pause();
  }
  void play() override {
    if (!clip_ || failed_) return;
    playing_ = true;
    player_.play();
  }
  void pause() override {
    playing_ = false;
    player_.pause();
  }
  bool playing() const override { return playing_; }
  const std::optional<std::filesystem::path>& clip() const override { return clip_; }

 private:
  void fail() {
    if (failed_) return;
    failed_ = true;
    playing_ = false;
    later([this] { emit failed(); });
  }

  // Tells the holder after the media player's own handler has returned,
  // so the holder may load another clip; dropped when a new clip came in
  // the meantime.
  template <typename Tell>
  void later(Tell tell) {
    QMetaObject::invokeMethod(
        this, [this, tell, generation = generation_] {
          if (generation == generation_) tell();
        },
        Qt::QueuedConnection);
  }

  QMediaPlayer player_;
  QVideoSink sink_;
  std::optional<std::filesystem::path> clip_;
  bool playing_ = false;
  bool failed_ = false;
  unsigned generation_ = 0;
};

VideoPlayerFactory& factory() {
  static VideoPlayerFactory value = [] {
    chooseNimbarMediaBackend();
    return std::unique_ptr<VideoPlayer>(new LinuxVideoPlayer);
  };
  return value;
}

QImage fitted(const QImage& picture, int maxSide) {
  if (maxSide <= 0 || std::max(picture.width(), picture.height()) <= maxSide) return picture;
  return picture.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Waits in a local loop until `done` holds or the time runs out.
template <typename Done>
bool waitFor(QEventLoop& loop, Done done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

constexpr int kLoadWait = 5000;
constexpr int kSlack = 5000;

}  // namespace

std::unique_ptr<VideoPlayer> makeVideoPlayer() { return factory()(); }

VideoPlayerFactory setVideoPlayerFactory(VideoPlayerFactory value) {
  std::swap(factory(), value);
  return value;
}

// Plays the clip through once and keeps, for each wanted time, the first
// picture that starts at or after it: the decoder then never has to seek.
std::optional<VideoSamples> sampleVideo(const std::filesystem::path& clip, int count, int maxSide) {
  if (count <= 0 || !std::filesystem::is_regular_file(clip)) return std::nullopt;
  chooseNimbarMediaBackend();
  QEventLoop loop;
  QMediaPlayer player;
  QVideoSink sink;
  player.setVideoOutput(&sink);
  bool broken = false;
  QObject::connect(&player, &QMediaPlayer::errorOccurred, &loop, [&](QMediaPlayer::Error e) {
    if (e != QMediaPlayer::NoError) broken = true;
  });
  player.setSource(clipUrl(clip));
  const bool loaded = waitFor(loop, [&] {
    const auto s = player.mediaStatus();
    return broken || s == QMediaPlayer::InvalidMedia || s == QMediaPlayer::LoadedMedia;
  }, kLoadWait);
  if (!loaded || broken || player.mediaStatus() == QMediaPlayer::InvalidMedia || !player.hasVideo()) return std::nullopt;

  VideoSamples samples;
  samples.duration = std::max<qint64>(0, player.duration()) / 1000.0;
  samples.size = QSizeF(player.metaData().value(QMediaMetaData::Resolution).toSize());
  std::vector<qint64> wanted;  // microseconds
  for (int i = 0; i < count; ++i) wanted.push_back(static_cast<qint64>(samples.duration * 1e6 * i / count));
  size_t next = 0;
  QObject::connect(&sink, &QVideoSink::videoFrameChanged, &loop, [&](const QVideoFrame& f) {
    if (!f.isValid() || next >= wanted.size()) return;
    if (samples.size.isEmpty()) samples.size = QSizeF(f.size());
    const qint64 start = f.startTime() < 0 ? wanted[next] : f.startTime();
    if (start + 1000 < wanted[next]) return;
    QImage picture = fitted(f.toImage(), maxSide);
    while (next < wanted.size() && wanted[next] <= start + 1000) {
      if (!picture.isNull()) samples.frames.push_back(picture);
      ++next;
    }
  });
  player.play();
  waitFor(loop, [&] {
    return broken || next >= wanted.size() || player.mediaStatus() == QMediaPlayer::EndOfMedia;
  }, static_cast<int>(samples.duration * 1000) + kSlack);
  player.stop();
  if (samples.frames.empty()) return std::nullopt;
  return samples;
}

}  // namespace nimbar
