#pragma once

#include "platform/video_clips.h"

namespace nimbar {

// A player that records what it was asked; tests end clips and show
// pictures by hand.
class FakeVideoPlayer : public VideoPlayer {
 public:
  void load(const std::optional<std::filesystem::path>& clip) override {
    clip_ = clip;
    playing_ = false;
    loads.push_back(clip);
  }
  void play() override {
    playing_ = clip_.has_value();
    ++plays;
  }
  void pause() override {
    playing_ = false;
    ++pauses;
  }
  bool playing() const override { return playing_; }
  const std::optional<std::filesystem::path>& clip() const override { return clip_; }

  // The current clip reaches its end and the player stops.
  void finish() {
    playing_ = false;
    emit ended();
  }
  void show(const QImage& picture) { emit frame(picture); }
  void fail() { emit failed(); }

  std::vector<std::optional<std::filesystem::path>> loads;
  int plays = 0;
  int pauses = 0;

 private:
  std::optional<std::filesystem::path> clip_;
  bool playing_ = false;
};

}  // namespace nimbar
