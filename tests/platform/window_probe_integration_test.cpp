/*
 * Checks X11WindowProbe against a private X server, where FakeWindowManager writes the EWMH
 * properties over a connection of its own. The test maps a window, names it active and then marks
 * it full screen. After each step it waits for the probe's watch callback before comparing
 * answers. DISPLAY decides which server the probe finds, so it is set or cleared before the probe
 * is made.
 */
#include "platform/window_probe_linux.h"
#include "temp_home.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

#include <cstdlib>
#include <unistd.h>

namespace nimbar {
namespace {

// Plays the window manager's part on a private X server: sets the EWMH
// properties on a real window and on the root.
class FakeWindowManager {
 public:
  // XOpenDisplay gives null on failure. The other methods use d_ unchecked, so ok() has to be
  // asked first.
  explicit FakeWindowManager(const std::string& display) {
    d_ = XOpenDisplay(display.c_str());
  }
  ~FakeWindowManager() {
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }

  Window window(int x, int y, int w, int h) {
    Window win = XCreateSimpleWindow(d_, DefaultRootWindow(d_), x, y, w, h, 0, 0, 0);
    XMapWindow(d_, win);
    // Xlib takes format 32 data as an array of long, even where long has 64 bits. A plain int here
    // would be read past its end; the same holds for the values in the methods below.
    long pid = ::getpid();
    XChangeProperty(d_, win, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    // Waits until the server has carried out the requests, so the probe's own connection sees the
    // window and its property from here on.
    XSync(d_, False);
    return win;
  }
  void setFullscreen(Window win, bool on) {
    long state = static_cast<long>(atom("_NET_WM_STATE_FULLSCREEN"));
    // With a count of 0 the property is replaced by an empty list, which clears the state.
    XChangeProperty(d_, win, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&state), on ? 1 : 0);
    XSync(d_, False);
  }
  void activate(Window win) {
    long w = static_cast<long>(win);
    XChangeProperty(d_, DefaultRootWindow(d_), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&w), 1);
    XSync(d_, False);
  }

 private:
  // False here means that the atom is created if it doesn't exist yet.
  Atom atom(const char* name) { return XInternAtom(d_, name, False); }
  Display* d_ = nullptr;
};

TEST(WindowProbe, AnswersUnknownWithoutDisplay) {
  const char* saved = std::getenv("DISPLAY");
  std::string keep = saved ? saved : "";
  ::unsetenv("DISPLAY");
  X11WindowProbe probe;
  // Unknown is nullopt, not false: without a display nobody can say that nothing is full screen.
  EXPECT_EQ(probe.fullscreenOn(QRect(0, 0, 100, 100)), std::nullopt);
  EXPECT_FALSE(probe.frontmost().has_value());
  EXPECT_FALSE(probe.watch([] {}));
  if (saved) ::setenv("DISPLAY", keep.c_str(), 1);
}

TEST(WindowProbe, ReadsFullScreenAndFrontApplicationFromEwmh) {
  test::XvfbServer x;
  if (!x.ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb not available");
  ::setenv("DISPLAY", x.display().c_str(), 1);
  FakeWindowManager wm(x.display());
  ASSERT_TRUE(wm.ok());

  X11WindowProbe probe;
  // Two halves side by side, x 0 to 639 and 640 to 1279. The window below spans x 10 to 609,
  // entirely in the left one.
  const QRect left(0, 0, 640, 800), right(640, 0, 640, 800);
  // No window manager has said anything yet: unknown.
  EXPECT_EQ(probe.fullscreenOn(left), std::nullopt);

  int changes = 0;
  ASSERT_TRUE(probe.watch([&] { ++changes; }));
  Window win = wm.window(10, 10, 600, 700);
  wm.activate(win);
  ASSERT_TRUE(test::waitUntil([&] { return changes >= 1; }));
  EXPECT_EQ(probe.fullscreenOn(left), false);

  // One step may bring several callbacks, so the next wait compares with the count so far instead
  // of a fixed number.
  const int before = changes;
  wm.setFullscreen(win, true);
  ASSERT_TRUE(test::waitUntil([&] { return changes > before; }));
  // Only the property changed; the window is still 600 by 700. The answer therefore comes from the
  // state, and the window's place picks the half.
  EXPECT_EQ(probe.fullscreenOn(left), true);
  EXPECT_EQ(probe.fullscreenOn(right), false);

  auto front = probe.frontmost();
  ASSERT_TRUE(front.has_value());
  // window() wrote this process's own id into _NET_WM_PID.
  EXPECT_EQ(front->pid, ::getpid());
  EXPECT_FALSE(front->name.empty());
  // Ends the callbacks while the counter they hold by reference still exists; it is destroyed
  // before the probe.
  probe.unwatch();
}

}  // namespace
}  // namespace nimbar
