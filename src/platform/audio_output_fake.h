#pragma once

#include "platform/audio_output.h"

#include <optional>

namespace nimbar {

// An output that records what it was asked to play; tests end sounds and
// answer file plays by hand.
class FakeAudioOutput : public AudioOutput {
 public:
  struct Sound {
    std::vector<float> samples;  // empty for a file
    int rate = 0;
    std::string file;
    double volume = 0;
  };

  void playSamples(std::vector<float> samples, int rate, std::function<void()> finished) override;
  void playFile(const std::string& path, double volume, std::function<void(bool started)> outcome) override;
  void setGain(double gain) override { gains.push_back(gain); }
  void stop() override;
  bool playing() const override { return playing_; }

  // Everything played, oldest first; how often stop() ran.
  std::vector<Sound> sounds;
  int stops = 0;
  // Every gain set, oldest first.
  std::vector<double> gains;
  // The current sound plays to its end; the current file answers.
  void finish();
  void answerFile(bool started);
  // Runs the end callback sound `index` was given, even when it was stopped
  // or replaced since (a late end).
  void lateEnd(size_t index);

 private:
  bool playing_ = false;
  std::function<void()> finished_;
  std::vector<std::function<void()>> ends_;
  std::function<void(bool)> outcome_;
};

}  // namespace nimbar
