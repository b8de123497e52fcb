// Cues played through a private PulseAudio server's null sink and recorded
// from its monitor.
#include "platform/audio_output.h"
#include "private_pulse.h"
#include "sound/nimbar_audio.h"
#include "temp_home.h"
#include "wav_file.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <cmath>
#include <fstream>

using namespace nimbar;
using namespace nimbar::test;

namespace {

constexpr int kRate = 48000;

// Sound louder than the floor, in seconds from the recording's start.
struct Active {
  double first = -1, last = -1;
  double length() const { return last - first; }
};

Active active(const std::vector<float>& samples, float floor = 1e-3f) {
  Active a;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (std::fabs(samples[i]) < floor) continue;
    if (a.first < 0) a.first = double(i) / kRate;
    a.last = double(i) / kRate;
  }
  return a;
}

// RMS in 10 ms windows.
std::vector<double> envelope(const std::vector<float>& samples) {
  std::vector<double> out;
  for (size_t i = 0; i + 480 <= samples.size(); i += 480) out.push_back(rms(samples, kRate, i / double(kRate), (i + 480) / double(kRate)));
  return out;
}

// Runs the event loop for about `ms` (waiting for sound to play, not an assertion).
void pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

class AudioPlayback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = new TempHome;
    pulse = new PrivatePulse(home->path() / "pulse");
  }
  static void TearDownTestSuite() {
    delete pulse;
    delete home;
  }
  // Plays with `play`, records until the audio is done and a little after.
  std::vector<float> record(NimbarAudio& audio, const std::function<void()>& play) {
    EXPECT_TRUE(pulse->startRecording());
    play();
    EXPECT_TRUE(waitUntil([&] { return !audio.playing(); }, 20000));
    pause(300);
    return pulse->stopRecording();
  }
  static TempHome* home;
  static PrivatePulse* pulse;
};

TempHome* AudioPlayback::home = nullptr;
PrivatePulse* AudioPlayback::pulse = nullptr;

}  // namespace

TEST_F(AudioPlayback, CueIsRecordedAndFollowsTheVolume) {
  ASSERT_TRUE(pulse->ready());
  NimbarAudio audio;
  const auto loud = record(audio, [&] { audio.playCue(NimbarCue::done, 100, false); });
  const auto soft = record(audio, [&] { audio.playCue(NimbarCue::done, 50, false); });
  writeWav(home->path() / "recorded-done.wav", loud, kRate);
  const auto a = active(loud), b = active(soft);
  ASSERT_GE(a.first, 0);
  ASSERT_GE(b.first, 0);
  // The done cue sounds from 0 to about 0.72 s of its 0.9 s.
  EXPECT_NEAR(a.length(), 0.72, 0.08);
  EXPECT_NEAR(b.length(), 0.72, 0.08);
  const double ratio = rms(loud, kRate, a.first, a.last) / rms(soft, kRate, b.first, b.last);
  EXPECT_NEAR(ratio, 2.0, 0.15);
  // Loudest sample: the cue's own peak × 0.5 at volume 100.
  const auto cue = nimbarCueSamples(NimbarCue::done);
  const float peak = *std::max_element(cue.begin(), cue.end()) * 0.5f;
  EXPECT_NEAR(*std::max_element(loud.begin(), loud.end()), peak, 0.02);
}

TEST_F(AudioPlayback, SecondCueDuringTheFirstIsRecordedWhole) {
  ASSERT_TRUE(pulse->ready());
  NimbarAudio audio;
  const auto recorded = record(audio, [&] {
    audio.playCue(NimbarCue::startup, 100, false);
    pause(400);
    audio.playCue(NimbarCue::question, 100, false);
  });
  // The question cue's envelope is found whole at the end of the recording.
  auto question = nimbarCueSamples(NimbarCue::question);
  for (auto& v : question) v *= 0.5f;
  const auto want = envelope(question), got = envelope(recorded);
  ASSERT_GT(got.size(), want.size());
  size_t best = 0;
  double bestError = 1e9;
  for (size_t lag = 0; lag + want.size() <= got.size(); ++lag) {
    double error = 0;
    for (size_t k = 0; k < want.size(); ++k) error += std::fabs(got[lag + k] - want[k]);
    if (error < bestError) bestError = error, best = lag;
  }
  for (size_t k = 1; k + 1 < want.size(); ++k)
    EXPECT_NEAR(got[best + k], want[k], 0.25 * want[k] + 0.01) << "window " << k;
  // Nothing of the start-up tune follows it.
  EXPECT_LT(rms(recorded, kRate, (best + want.size() + 2) * 0.01, recorded.size() / double(kRate)), 1e-3);
  // The tune was cut: far less than its 2.7 s sounded before the question.
  EXPECT_LT(best * 0.01 - active(recorded).first, 1.0);
}

TEST_F(AudioPlayback, SoundFiles) {
  ASSERT_TRUE(pulse->ready());
  auto output = makeAudioOutput();
  writeWav(home->path() / "done.wav", nimbarCueSamples(NimbarCue::done), kRate);
  {
    std::ofstream noise(home->path() / "noise.wav", std::ios::binary);
    for (int i = 0; i < 4096; ++i) noise.put(char((i * 7919) % 251));
  }
  std::optional<bool> outcome;
  ASSERT_TRUE(pulse->startRecording());
  output->playFile((home->path() / "done.wav").string(), 1.0, [&](bool started) { outcome = started; });
  ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 10000));
  EXPECT_TRUE(*outcome);
  EXPECT_TRUE(waitUntil([&] { return !output->playing(); }, 10000));
  pause(300);
  EXPECT_GT(active(pulse->stopRecording()).length(), 0.5);

  outcome.reset();
  output->playFile((home->path() / "noise.wav").string(), 1.0, [&](bool started) { outcome = started; });
  ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 10000));
  EXPECT_FALSE(*outcome);
  EXPECT_FALSE(output->playing());
}
