#pragma once

#include "platform/audio_output.h"
#include "sound/cue_synth.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace nimbar {

// Plays the synthesised sounds, one at a time: every play first cuts off the
// sound before; the end of an older sound never stops a newer one. Volumes
// are on the preference scale 0...100. Main thread only.
class NimbarAudio {
 public:
  // Plays through `output`, or the platform's output when none is given.
  explicit NimbarAudio(std::unique_ptr<AudioOutput> output = nullptr);
  ~NimbarAudio();

  // The cue at 48,000 Hz, scaled by volume / 100 × 0.5 (classic set when asked).
  void playCue(NimbarCue cue, double volume, bool classic);
  // The start-up tune: the startup cue of the normal set.
  void playJingle(double volume);
  // One 0.22 s tone (see nimbarToneSamples).
  void play(double frequency, bool pixel, double volume);
  void stop();
  // Scales what plays now and later by `level` (0...1, at first 1), so a
  // sound can fade while it plays.
  void setLevel(double level);
  // A sound is playing (not yet ended, stopped or replaced).
  bool playing() const { return playing_; }

 private:
  void start(std::vector<float> samples, int rate);
  // A cue's samples, synthesised at its first play and kept: a burst of
  // requests plays the same cue again and again.
  const std::vector<float>& cueSamples(NimbarCue cue, bool classic);

  std::unique_ptr<AudioOutput> output_;
  bool playing_ = false;
  uint64_t generation_ = 0;
  std::map<std::pair<NimbarCue, bool>, std::vector<float>> cues_;
};

}  // namespace nimbar
