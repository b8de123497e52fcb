#include "sound/cue_synth.h"
#include "sound/cue_synth_p.h"
#include "temp_home.h"
#include "wav_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace nimbar;
using namespace nimbar::test;

TEST(CueSynth, NoteNames) {
  const std::pair<const char*, double> cases[] = {
      {"A4", 440},     {"C5", 523.2511}, {"G3", 195.9977}, {"C#4", 277.1826}, {"A7", 3520},
      {"H4", 440},     {"Db4", 440},     {"A", 440},       {"", 440},         {"C", 440},
  };
  for (const auto& [name, hz] : cases) EXPECT_NEAR(nimbarNote(name), hz, 0.001) << name;
}

TEST(CueSynth, SampleCountsBoundsAndClassicIdentities) {
  const std::tuple<NimbarCue, size_t, size_t> cases[] = {
      {NimbarCue::done, 43200, 52800},   {NimbarCue::question, 20160, 19200}, {NimbarCue::approval, 29760, 28800},
      {NimbarCue::failed, 26400, 24000}, {NimbarCue::danger, 33600, 24000},   {NimbarCue::startup, 129600, 129600},
  };
  for (const auto& [cue, normal, classic] : cases) {
    const auto a = nimbarCueSamples(cue);
    const auto b = nimbarClassicCueSamples(cue);
    EXPECT_EQ(a.size(), normal) << nimbarCueName(cue);
    EXPECT_EQ(b.size(), classic) << nimbarCueName(cue);
    for (const auto* set : {&a, &b}) {
      EXPECT_TRUE(std::all_of(set->begin(), set->end(), [](float v) { return v >= -1 && v <= 1; }));
      EXPECT_GT(*std::max_element(set->begin(), set->end()), 0.05f) << nimbarCueName(cue);
    }
  }
  EXPECT_EQ(nimbarClassicCueSamples(NimbarCue::failed), nimbarClassicCueSamples(NimbarCue::danger));
  EXPECT_EQ(nimbarClassicCueSamples(NimbarCue::startup), nimbarCueSamples(NimbarCue::startup));
  EXPECT_NE(nimbarCueSamples(NimbarCue::failed), nimbarCueSamples(NimbarCue::danger));
  // The rate sets the length.
  EXPECT_EQ(nimbarCueSamples(NimbarCue::done, 44100).size(), 39690u);
}

// At 3,520 Hz an "A6" noise clock gains exactly 1/2 a sample, so the register
// steps on every second sample and holds in between.
TEST(CueSynth, NoiseStepsAndShortEnvelopes) {
  std::vector<float> out(200, 0.0f);
  nimbarRenderNote(out, 3520, {0, 1, "A6", NimbarWave::noise, 0, 1, 0, 0.001, 1, 0});
  EXPECT_EQ(out[0], 0.0f);  // an attack shorter than two samples lasts one
  EXPECT_EQ(out[1], 1.0f);  // the first step gives +1
  int changes = 0;
  for (size_t i = 1; i + 1 < out.size() - 1; i += 2) {
    EXPECT_EQ(out[i], out[i + 1]) << i;
    EXPECT_EQ(std::fabs(out[i]), 1.0f) << i;
    if (i > 1 && out[i] != out[i - 1]) ++changes;
  }
  EXPECT_GT(changes, 5);
  // Sustain 0 decays toward silence; the release ends the note near 0.
  std::vector<float> decay(4800, 0.0f);
  nimbarRenderNote(decay, 48000, {0, 0.1, "A4", NimbarWave::pulse, 0.5, 1, 0.001, 0.005, 0, 0.01});
  EXPECT_GT(std::fabs(decay[60]), 0.9f);
  EXPECT_LT(std::fabs(decay[2000]), 0.01f);
  // Past the buffer nothing is written.
  std::vector<float> shorter(10, 0.0f);
  nimbarRenderNote(shorter, 48000, {0, 1, "A4", NimbarWave::triangle, 0, 1, 0, 1, 1, 0});
  EXPECT_EQ(shorter.size(), 10u);
}

// Each cue goes through a WAV file and is checked as a listener would hear it.
TEST(CueSynth, CuesAsWavFiles) {
  TempHome home;
  for (auto cue : nimbarAllCues) {
    for (bool classic : {false, true}) {
      const auto samples = classic ? nimbarClassicCueSamples(cue) : nimbarCueSamples(cue);
      const auto path = home / (nimbarCueName(cue) + (classic ? "-classic.wav" : ".wav"));
      writeWav(path, samples, 48000);
      auto wav = readWav(path);
      ASSERT_TRUE(wav) << path;
      EXPECT_EQ(wav->rate, 48000);
      EXPECT_EQ(wav->samples, samples);
    }
  }
  const auto done = readWav(home / "done.wav")->samples;
  const auto starts = onsets(done, 48000, 0.002);
  const std::vector<double> expected = {0, 0.055, 0.11, 0.165, 0.22};
  ASSERT_EQ(starts.size(), expected.size());
  for (size_t i = 0; i < starts.size(); ++i) EXPECT_NEAR(starts[i], expected[i], 0.001) << i;
  // The arpeggio's notes are G3, C4, E4, G4, one at a time.
  const double pitches[] = {196.0, 261.63, 329.63, 392.0};
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(zeroCrossingHz(done, 48000, i * 0.055 + 0.002, i * 0.055 + 0.048), pitches[i], pitches[i] * 0.04) << i;
  // Silence after the last note has faded.
  EXPECT_EQ(rms(done, 48000, 0.73, 0.9), 0);
}

// The question cue's second note slides up by 1.335 over its length: its
// pulse edges (the bass below moves in steps ten times smaller) come faster.
TEST(CueSynth, QuestionGlideRises) {
  const auto wav = nimbarCueSamples(NimbarCue::question);
  auto edgeHz = [&](double from, double to) {
    std::vector<size_t> edges;
    for (size_t i = size_t(from * 48000); i < size_t(to * 48000); ++i)
      if (wav[i] - wav[i - 1] > 0.1f) edges.push_back(i);
    return edges.size() < 2 ? 0.0 : double(edges.size() - 1) * 48000 / double(edges.back() - edges.front());
  };
  // The pitch at the middle of each window: D5 × 1.335^(time into the note / its length).
  const double early = edgeHz(0.125, 0.165), late = edgeHz(0.25, 0.29);
  EXPECT_NEAR(early, 587.33 * std::pow(1.335, 0.025 / 0.24), 10);
  EXPECT_NEAR(late, 587.33 * std::pow(1.335, 0.15 / 0.24), 10);
  EXPECT_GT(late, early * 1.15);
  // The classic question rises a major third over its first 83 %.
  const auto classic = nimbarClassicCueSamples(NimbarCue::question);
  EXPECT_NEAR(zeroCrossingHz(classic, 48000, 0.005, 0.04), 530, 15);
  EXPECT_GT(zeroCrossingHz(classic, 48000, 0.26, 0.29), 620);
}

TEST(CueSynth, Tone) {
  const auto sine = nimbarToneSamples(784, false, 100);
  const auto square = nimbarToneSamples(784, true, 100);
  ASSERT_EQ(sine.size(), 9702u);
  EXPECT_NEAR(*std::max_element(sine.begin(), sine.begin() + 200), 0.06, 0.01);
  EXPECT_NEAR(zeroCrossingHz(sine, nimbarToneRate, 0.0, 0.06), 784, 20);
  EXPECT_NEAR(zeroCrossingHz(square, nimbarToneRate, 0.08, 0.15), 784 * 1.5, 30);
  EXPECT_LT(std::fabs(sine.back()), 0.0001f + 1e-7f);
  // Volume 0 still sounds at the floor.
  const auto floor = nimbarToneSamples(784, true, 0);
  EXPECT_NEAR(std::fabs(floor[100]), 0.0001, 1e-6);
}
