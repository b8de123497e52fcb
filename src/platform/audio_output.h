#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nimbar {

// A sound output for short mono sounds and for sound files. One sound at a
// time: every play first cuts off what this output played before.
//
// The Linux output plays through the desktop's sound server (PulseAudio or
// PipeWire's PulseAudio service). Whether there is one is asked once per
// process, off the main thread and for at most 2 s; with none (or a server
// that does not answer) one log line says so and every play stays silent.
// No call ever waits for the server.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;

  // Plays mono float samples (each within [-1, 1]) at `rate` Hz. `finished`
  // runs on the main thread when they have been played to the end; never
  // once they were stopped or replaced, and never when nothing could play.
  virtual void playSamples(std::vector<float> samples, int rate, std::function<void()> finished) = 0;
  // Plays an audio file at `volume` (0...1). `outcome` runs once on the main
  // thread: true when the file sounds, false when it cannot be played (no
  // sound output, not audio, an error, or not started within 1 s; the file
  // is then stopped). It does not run once the file was stopped or replaced.
  virtual void playFile(const std::string& path, double volume, std::function<void(bool started)> outcome) = 0;
  // Scales what plays now and what plays later by `gain` (0...1, at first
  // 1): a sound can be faded while it plays.
  virtual void setGain(double gain) = 0;
  // Stops whatever plays, at once.
  virtual void stop() = 0;
  virtual bool playing() const = 0;
};

// The platform's output.
std::unique_ptr<AudioOutput> makeAudioOutput();

// The media backend that works here (FFmpeg), unless the environment
// already names one. Call before anything of Qt Multimedia is used.
void chooseNimbarMediaBackend();

}  // namespace nimbar
