#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>

namespace nimbar {

// Whether the screen is being shared or recorded, as PipeWire shows it: a
// screen-cast stream (what the desktop portal's ScreenCast, GNOME, KDE or
// wlroots desktops hand to a sharing program) that some program is reading
// right now. What goes around PipeWire cannot be seen: a plain X11 grab
// (XGetImage, ffmpeg's x11grab, most X11 recorders and older sharing tools)
// and a desktop's own recorder that writes the screen itself.

// The rule on pw-dump's objects: a running node of media class
// "Video/Source" or "Stream/Output/Video" that is no device (a camera has
// "device.api"), or a running capture stream ("Stream/Input/Video") whose
// media role is "Screen".
bool pipeWireScreenCast(const nlohmann::json& dump);

// Runs pw-dump (found on PATH, 3 s at most); none when it is missing or
// gives no JSON list. Blocking.
std::optional<bool> readPipeWireScreenCast();

// Answers at once from the last read, and starts a fresh read in the
// background when that is older than `maxAge` seconds; false until the
// first read has ended. Main thread.
class ScreenCastWatch {
 public:
  explicit ScreenCastWatch(double maxAge = 2.0);
  ~ScreenCastWatch();
  ScreenCastWatch(const ScreenCastWatch&) = delete;
  ScreenCastWatch& operator=(const ScreenCastWatch&) = delete;

  bool watched();

 private:
  struct State;
  std::shared_ptr<State> state_;
  double maxAge_;
};

}  // namespace nimbar
