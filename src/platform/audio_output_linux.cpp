/*
 * Plays samples through a QAudioSink and files through a QMediaPlayer, once a probe shared by the
 * whole process has found a sound output. A play stops the previous sound, takes a generation
 * number and waits for the probe's answer; a newer play or stop() changes the number, so the late
 * answer does nothing. Each sound's Qt objects hang from one holder object, and `playback_` points
 * to the current holder. Callbacks compare their holder with it before they act. Only the probe
 * itself runs off the main thread, so the state needs no lock.
 */
#include "platform/audio_output.h"

#include "core/background.h"
#include "core/log.h"
#include "core/main_queue.h"
#include "core/process_run.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace nimbar {

namespace {

constexpr int kProbeMs = 2000;
constexpr int kFileStartMs = 1000;

// Asks the sound server for a connection, waiting at most `ms`. Empty when
// it answered, else why not.
std::string probeSoundServer(int ms) {
  // The probe has a main loop of its own, so it can block on its background thread without
  // touching Qt's event loop. PA_CONTEXT_NOAUTOSPAWN keeps the mere question from starting a
  // server.
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Zarn Nimbar");
  std::string reason;
  if (!context) {
    reason = "no sound server client";
  } else if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    reason = pa_strerror(pa_context_errno(context));
  } else {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto state = pa_context_get_state(context);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) {
        reason = pa_strerror(pa_context_errno(context));
        break;
      }
      // Worked out anew each round, because every event ends the poll: a fixed deadline keeps the
      // total within `ms` however many state changes arrive. The main loop takes its timeout in
      // microseconds.
      const auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) {
        reason = "the sound server did not answer within 2 s";
        break;
      }
      if (pa_mainloop_prepare(loop, static_cast<int>(left)) < 0 || pa_mainloop_poll(loop) < 0 ||
          pa_mainloop_dispatch(loop) < 0) {
        reason = "the sound server connection failed";
        break;
      }
    }
  }
  if (context) {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
  pa_mainloop_free(loop);
  return reason;
}

// Whether this process has a sound output: asked once, answered on the
// main thread to everyone who asked meanwhile.
struct OutputProbe {
  enum class State { unknown, probing, yes, no } state = State::unknown;
  std::vector<std::function<void(bool)>> waiting;
};

OutputProbe& outputProbe() {
  static OutputProbe probe;
  return probe;
}

// Runs on the main thread. The device list is read only when the server answered, and an empty
// list counts as no output too.
void settleOutputProbe(std::string reason) {
  auto& probe = outputProbe();
  if (reason.empty() && QMediaDevices::audioOutputs().isEmpty()) reason = "the sound server lists no output";
  probe.state = reason.empty() ? OutputProbe::State::yes : OutputProbe::State::no;
  if (!reason.empty()) logLine("no sound output (" + reason + "); sounds stay silent");
  // The state is already settled and the list emptied here, so a callback that starts another
  // sound is answered directly and does not grow the vector being walked.
  auto waiting = std::exchange(probe.waiting, {});
  for (auto& answer : waiting) answer(reason.empty());
}

// Once the result is known, `answer` runs before this returns; until then it is queued, and the
// first caller alone starts the probe.
void whenOutputKnown(std::function<void(bool)> answer) {
  auto& probe = outputProbe();
  if (probe.state == OutputProbe::State::yes || probe.state == OutputProbe::State::no) {
    answer(probe.state == OutputProbe::State::yes);
    return;
  }
  probe.waiting.push_back(std::move(answer));
  if (probe.state == OutputProbe::State::probing) return;
  probe.state = OutputProbe::State::probing;
  background::run([] {
    auto reason = probeSoundServer(kProbeMs);
    onMain([reason] { settleOutputProbe(reason); });
  });
}

class LinuxAudioOutput : public AudioOutput {
 public:
  ~LinuxAudioOutput() override { stop(); }

  void playSamples(std::vector<float> samples, int rate, std::function<void()> finished) override {
    const auto generation = begin();
    whenOutputKnown([this, alive = std::weak_ptr<bool>(alive_), generation, samples = std::move(samples), rate,
                     finished = std::move(finished)](bool available) mutable {
      // `alive` must be tested first: once the output is destroyed, reading `generation_` would go
      // through a dangling `this`.
      if (alive.expired() || generation != generation_ || !available) return;
      startSink(std::move(samples), rate, std::move(finished));
    });
  }

  void playFile(const std::string& path, double volume, std::function<void(bool)> outcome) override {
    const auto generation = begin();
    whenOutputKnown([this, alive = std::weak_ptr<bool>(alive_), generation, path, volume,
                     outcome = std::move(outcome)](bool available) mutable {
      if (alive.expired() || generation != generation_) return;
      // Unlike samples, which just stay silent, a file reports that it cannot play, possibly
      // before playFile() has returned.
      if (!available) {
        outcome(false);
        return;
      }
      startPlayer(path, volume, std::move(outcome));
    });
  }

  void stop() override {
    // Raised even when nothing plays yet, since this is what cancels a sound still waiting for the
    // probe.
    ++generation_;
    if (!playback_) return;
    for (auto* sink : playback_->findChildren<QAudioSink*>()) sink->stop();
    for (auto* player : playback_->findChildren<QMediaPlayer*>()) player->stop();
    // Deleted later, not now: stop() can be reached from a signal or timer of the holder's own
    // children, whose code is still running.
    playback_->deleteLater();
    playback_ = nullptr;
  }

  bool playing() const override { return playback_ != nullptr; }

  void setGain(double gain) override {
    gain_ = std::clamp(gain, 0.0, 1.0);
    if (!playback_) return;
    for (auto* sink : playback_->findChildren<QAudioSink*>()) sink->setVolume(gain_);
    // A file has its own volume besides the gain: volume 0.8 at gain 0.5 plays at 0.4.
    for (auto* output : playback_->findChildren<QAudioOutput*>()) output->setVolume(float(gain_ * fileVolume_));
  }

 private:
  uint64_t begin() {
    stop();
    return generation_;
  }

  // Ends `holder`'s playback when it is still the current one.
  void finish(QObject* holder) {
    if (holder != playback_) return;
    stop();
  }

  void startSink(std::vector<float> samples, int rate, std::function<void()> finished) {
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    auto* holder = new QObject;
    playback_ = holder;
    // The buffer keeps its own copy of the samples and, as the holder's child, lives as long as
    // the sink that reads it.
    auto* buffer = new QBuffer(holder);
    buffer->setData(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * sizeof(float)));
    buffer->open(QIODevice::ReadOnly);
    auto* sink = new QAudioSink(QMediaDevices::defaultAudioOutput(), format, holder);
    sink->setVolume(gain_);
    // The server takes a short sound whole, so a busy main thread cannot
    // starve it halfway.
    sink->setBufferSize(qsizetype(std::min<size_t>(samples.size(), size_t(rate) * 3) * sizeof(float)));
    QObject::connect(sink, &QAudioSink::stateChanged, holder, [this, holder, sink, rate, finished](QAudio::State s) {
      // Idle means the buffer has been read to its end. A stop without an error comes from stop()
      // and must not count as the end of the sound.
      if (s != QAudio::IdleState && !(s == QAudio::StoppedState && sink->error() != QAudio::NoError)) return;
      // What the server still holds plays out before the sink closes.
      const int tailMs = 50 + int(1000.0 * sink->bufferSize() / (double(rate) * sizeof(float)));
      QTimer::singleShot(tailMs, holder, [this, holder, finished] {
        if (holder != playback_) return;
        // Ended before the callback runs, so playing() is already false there and a sound the
        // callback starts is not cut off.
        finish(holder);
        if (finished) finished();
      });
    });
    sink->start(buffer);
  }

  void startPlayer(const std::string& path, double volume, std::function<void(bool)> outcome) {
    auto* holder = new QObject;
    playback_ = holder;
    auto* output = new QAudioOutput(QMediaDevices::defaultAudioOutput(), holder);
    fileVolume_ = volume;
    output->setVolume(float(volume * gain_));
    auto* player = new QMediaPlayer(holder);
    player->setAudioOutput(output);
    // Shared by the copies of `settle` in the handlers below, so whichever fires first empties it
    // for all of them.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(outcome));
    auto settle = [this, holder, answer](bool started) {
      if (holder != playback_ || !*answer) return;
      // Taken out before finish(), because stopping the player can raise further signals that come
      // back here.
      auto once = std::exchange(*answer, nullptr);
      if (!started) finish(holder);
      once(started);
    };
    QObject::connect(player, &QMediaPlayer::errorOccurred, holder, [settle] { settle(false); });
    // A position above 0 is the proof that the file really sounds; play() alone promises nothing.
    QObject::connect(player, &QMediaPlayer::positionChanged, holder, [settle](qint64 at) {
      if (at > 0) settle(true);
    });
    QObject::connect(player, &QMediaPlayer::mediaStatusChanged, holder, [this, holder, settle](QMediaPlayer::MediaStatus s) {
      if (s == QMediaPlayer::InvalidMedia) settle(false);
      if (s != QMediaPlayer::EndOfMedia) return;
      // A very short file may end before any position was reported and still counts as started.
      // This has to precede finish(), after which `settle` ignores the holder.
      settle(true);
      finish(holder);
    });
    // Does nothing once the file has started, as the answer is then empty; it goes away with the
    // holder.
    QTimer::singleShot(kFileStartMs, holder, [settle] { settle(false); });
    player->setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
    player->play();
  }

  uint64_t generation_ = 0;
  double gain_ = 1;
  double fileVolume_ = 1;
  QPointer<QObject> playback_;
  // Owned here alone, so the weak pointers held by waiting probe answers expire with this output.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

void chooseNimbarMediaBackend() {
  // The application's own media only: the programs it starts keep the
  // user's environment.
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) setOwnEnvironment("QT_MEDIA_BACKEND", "ffmpeg");
}

std::unique_ptr<AudioOutput> makeAudioOutput() {
  chooseNimbarMediaBackend();
  return std::make_unique<LinuxAudioOutput>();
}

}  // namespace nimbar
