/*
 * Logs each play and hands callbacks back by hand: a play first runs stop(), which drops the
 * pending callbacks, then stores its own for finish() or answerFile().
 */
#include "platform/audio_output_fake.h"

#include <utility>

namespace nimbar {

void FakeAudioOutput::playSamples(std::vector<float> samples, int rate, std::function<void()> finished) {
  stop();
  sounds.push_back({std::move(samples), rate, {}, 1});
  playing_ = true;
  ends_.resize(sounds.size());
  // This copy outlives stop() for lateEnd(). The resize keeps indexes equal to those in `sounds`:
  // after a file then samples, ends_[0] is empty and ends_[1] set.
  ends_.back() = finished;
  finished_ = std::move(finished);
}

void FakeAudioOutput::playFile(const std::string& path, double volume, std::function<void(bool)> outcome) {
  stop();
  sounds.push_back({{}, 0, path, volume});
  playing_ = true;
  outcome_ = std::move(outcome);
}

void FakeAudioOutput::stop() {
  ++stops;
  playing_ = false;
  finished_ = nullptr;
  outcome_ = nullptr;
}

void FakeAudioOutput::finish() {
  auto finished = std::exchange(finished_, nullptr);
  playing_ = false;
  if (finished) finished();
}

void FakeAudioOutput::lateEnd(size_t index) {
  if (index < ends_.size() && ends_[index]) ends_[index]();
}

void FakeAudioOutput::answerFile(bool started) {
  auto outcome = std::exchange(outcome_, nullptr);
  if (!started) playing_ = false;
  if (outcome) outcome(started);
}

}  // namespace nimbar
