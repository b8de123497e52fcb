/*
 * Turns cue and tone requests into sample buffers for one AudioOutput, which plays a single sound
 * at a time. Every play request ends in start(), which calls stop() before handing over the new
 * samples. The generation counter, raised by each stop, ties an end-of-sound callback to the sound
 * that set it.
 */
#include "sound/nimbar_audio.h"

#include "platform/audio_output.h"

namespace nimbar {

NimbarAudio::NimbarAudio(std::unique_ptr<AudioOutput> output)
    : output_(output ? std::move(output) : makeAudioOutput()) {}

NimbarAudio::~NimbarAudio() { stop(); }

void NimbarAudio::playCue(NimbarCue cue, double volume, bool classic) {
  // This copies the cached samples, so the gain below never changes the cache.
  auto samples = cueSamples(cue, classic);
  const float gain = static_cast<float>(volume / 100 * 0.5);
  for (auto& v : samples) v *= gain;
  start(std::move(samples), 48000);
}

const std::vector<float>& NimbarAudio::cueSamples(NimbarCue cue, bool classic) {
  auto [it, fresh] = cues_.try_emplace({cue, classic});
  if (fresh) it->second = classic ? nimbarClassicCueSamples(cue, 48000) : nimbarCueSamples(cue, 48000);
  return it->second;
}

void NimbarAudio::playJingle(double volume) { playCue(NimbarCue::startup, volume, false); }

void NimbarAudio::play(double frequency, bool pixel, double volume) {
  start(nimbarToneSamples(frequency, pixel, volume), nimbarToneRate);
}

void NimbarAudio::stop() {
  ++generation_;
  playing_ = false;
  output_->stop();
}

void NimbarAudio::setLevel(double level) { output_->setGain(level); }

void NimbarAudio::start(std::vector<float> samples, int rate) {
  stop();
  const auto generation = generation_;
  playing_ = true;
  output_->playSamples(std::move(samples), rate, [this, generation] {
    // If sound 4 reports its end after sound 5 has started, the numbers differ and playing_ stays
    // true.
    if (generation != generation_) return;
    playing_ = false;
  });
}

}  // namespace nimbar
