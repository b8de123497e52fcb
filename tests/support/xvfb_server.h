#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <sys/types.h>

namespace nimbar::test {

// What runs on the private display besides the X server.
enum class Desktop {
  bare,         // nothing: no window manager, no compositor
  openbox,      // the openbox window manager
  compositing,  // openbox and the picom compositor (its xrender backend)
};

// "bare", "openbox" or "openbox_picom", for test names and file names.
const char* desktopName(Desktop desktop);

// The first of `tools` this machine lacks ("xdotool not available"), or "".
std::string missingTools(std::initializer_list<const char*> tools);

// Starts Xvfb on a free display number and stops it when it goes away;
// with a desktop other than bare also the window manager, and the
// compositor, each waited for until it has taken its place on the screen
// (the manager's supporting window, the compositor's _NET_WM_CM_S0
// selection). They run with a private home folder, never the user's.
// ok() is false when Xvfb is not installed or something did not come up.
class XvfbServer {
 public:
  explicit XvfbServer(const std::string& screen = "1280x800x24", Desktop desktop = Desktop::bare);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // What this machine lacks for `desktop` ("openbox not installed"), or "".
  static std::string unavailable(Desktop desktop);

  bool ok() const { return !display_.empty() && up_; }
  // ":N"
  const std::string& display() const { return display_; }
  Desktop desktop() const { return desktop_; }

  // Starts the compositor on the running display (also after the
  // application); true once it owns the compositing selection.
  bool startCompositor();
  // Stops it; true once the selection is free again.
  bool stopCompositor();

  // What the X server, the window manager and the compositor wrote to their
  // error output, why each start that failed did (it quit, or was not ready
  // in time), and whether the X server still runs: for failure messages.
  std::string desktopLog() const;

 private:
  void makeHome();
  void startServer(const std::string& screen);
  bool serverRunning() const;
  bool startWindowManager();
  std::filesystem::path desktopLogFile() const;
  void noteFailedStart(const std::string& program, pid_t pid) const;

  pid_t pid_ = -1;
  pid_t windowManager_ = -1;
  pid_t compositor_ = -1;
  std::string display_;
  std::filesystem::path home_;
  Desktop desktop_ = Desktop::bare;
  bool up_ = true;
};

// The whole screen of `display`, through ImageMagick's import (written to
// `file` on the way); a null image when that fails.
QImage screenshot(const std::string& display, const std::filesystem::path& file);
// How many pixels inside `place` (clipped to the image) lie within
// `tolerance` of `color`, summing the differences of the three channels.
int pixelsNear(const QImage& shot, const QRect& place, const QColor& color, int tolerance);
// Blue pixels of the panel's focus ring around `box` (a band of 3 pixels on
// its edges).
int focusRingPixels(const QImage& shot, const QRect& box);
// Runs xdotool with `args` on `display`; true when it succeeded.
bool xdotool(const std::string& display, const std::string& args);

}  // namespace nimbar::test
