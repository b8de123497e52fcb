// A stand-in for a terminal that shows all its windows from one process
// (as GNOME Terminal, Konsole and Ghostty do): one X window for each title,
// each with a pty of its own whose shell writes the pty's name to
// FOLDER/TITLE.tty and then waits. With "export" each shell gets its
// window's id as WINDOWID, as xterm and Konsole give it; with "plain" it
// gets none. The windows are mapped in order, so the last is on top.
//
//   nimbar_shared_windows_terminal FOLDER export|plain TITLE...
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

Window showWindow(Display* display, const std::string& title, int index) {
  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 40 + 60 * index, 40 + 60 * index, 320,
                                            200, 0, BlackPixel(display, screen), WhitePixel(display, screen));
  XStoreName(display, window, title.c_str());
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), XInternAtom(display, "UTF8_STRING", False),
                  8, PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  const long pid = ::getpid();
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XMapWindow(display, window);
  XSync(display, False);
  return window;
}

// The shell on a new pty, its session leader; the pty's master stays open
// in this process for as long as it runs.
void startShell(const std::string& folder, const std::string& title, Window window, bool exportWindow) {
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::exit(3);
  const pid_t child = ::fork();
  if (child < 0) std::exit(3);
  if (child == 0) {
    ::close(master);
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
    if (slave > 2) ::close(slave);
    if (exportWindow) ::setenv("WINDOWID", std::to_string(window).c_str(), 1);
    else ::unsetenv("WINDOWID");
    const std::string script = "tty > '" + folder + "/" + title + ".tty.part' && mv '" + folder + "/" + title +
                               ".tty.part' '" + folder + "/" + title + ".tty'; exec sleep 600";
    ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(slave);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || (std::strcmp(argv[2], "export") != 0 && std::strcmp(argv[2], "plain") != 0)) {
    std::fprintf(stderr, "usage: %s FOLDER export|plain TITLE...\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  const bool exportWindow = std::strcmp(argv[2], "export") == 0;
  for (int i = 3; i < argc; ++i) startShell(argv[1], argv[i], showWindow(display, argv[i], i - 3), exportWindow);
  // When this process ends, its ptys close and hang their shells up.
  for (XEvent event;;) XNextEvent(display, &event);
}
