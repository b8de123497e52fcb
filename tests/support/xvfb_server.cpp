#include "xvfb_server.h"

#include "temp_home.h"

#include "x11_windows.h"

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace nimbar::test {

namespace {

// A spawned program's error output: the end of `log`, or nowhere without one.
void addErrorOutput(posix_spawn_file_actions_t& actions, const std::filesystem::path& log) {
  if (log.empty()) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  else posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
}

// Starts `args` quietly with `env` on top of this process's environment; its
// error output goes to the end of `log` when one is given.
pid_t spawnQuiet(std::vector<std::string> args, const std::vector<std::string>& env,
                 const std::filesystem::path& log = {}) {
  std::vector<std::string> entries(env);
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& own : env) replaced = replaced || own.rfind(key, 0) == 0;
    if (!replaced) entries.push_back(entry);
  }
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  addErrorOutput(actions, log);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// How often the window manager and the compositor are started on one X
// server, and how many X servers are tried, before the desktop counts as
// not up.
constexpr int kDesktopTries = 5;
constexpr int kServerTries = 3;

void stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = -1;
}

// How the last child seen to end by exited() ended, for the desktop's log.
std::string gLastEnd;

bool exited(pid_t pid) {
  int status = 0;
  if (pid <= 0) return true;
  if (::waitpid(pid, &status, WNOHANG) != pid) return false;
  gLastEnd = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                 : "exit " + std::to_string(WEXITSTATUS(status));
  return true;
}

// Polls `done` every 50 ms for up to `ms`; false when `child` died first.
template <typename Done>
bool waitFor(pid_t child, Done done, int ms = 20000) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (done()) return true;
    if (child > 0 && exited(child)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

bool installed(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

const char* desktopName(Desktop desktop) {
  switch (desktop) {
    case Desktop::bare: return "bare";
    case Desktop::openbox: return "openbox";
    case Desktop::compositing: return "openbox_picom";
  }
  return "bare";
}

std::string missingTools(std::initializer_list<const char*> tools) {
  for (const char* tool : tools)
    if (!installed(tool)) return std::string(tool) + " not available";
  return {};
}

std::string XvfbServer::unavailable(Desktop desktop) {
  if (!installed("Xvfb")) return "Xvfb not installed";
  if (desktop != Desktop::bare && !installed("openbox")) return "openbox not installed";
  if (desktop == Desktop::compositing && !installed("picom")) return "picom not installed";
  return {};
}

namespace {

// NIMBAR_TEST_DESKTOP=openbox or openbox_picom runs the tests that ask for a
// bare server under that desktop instead, so any on-screen test can be tried
// on a real desktop's window manager.
Desktop chosenDesktop(Desktop asked) {
  const char* chosen = std::getenv("NIMBAR_TEST_DESKTOP");
  if (asked != Desktop::bare || !chosen) return asked;
  for (Desktop d : {Desktop::openbox, Desktop::compositing})
    if (std::string(chosen) == desktopName(d)) return d;
  return asked;
}

}  // namespace

XvfbServer::XvfbServer(const std::string& screen, Desktop asked) : desktop_(chosenDesktop(asked)) {
  makeHome();
  // A window manager that keeps quitting at start on one X server is given
  // a fresh server.
  for (int attempt = 0; attempt < kServerTries; ++attempt) {
    if (attempt) {
      std::ofstream(desktopLogFile(), std::ios::app) << "a fresh X server\n";
      stop(compositor_);
      stop(windowManager_);
      stop(pid_);
      display_.clear();
    }
    startServer(screen);
    if (display_.empty() || desktop_ == Desktop::bare) return;
    up_ = startWindowManager() && (desktop_ != Desktop::compositing || startCompositor());
    if (up_) return;
  }
}

void XvfbServer::startServer(const std::string& screen) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  std::string fdText = std::to_string(fds[1]);
  std::vector<std::string> args = {"Xvfb", "-displayfd", fdText, "-screen", "0", screen,
                                   "-nolisten", "tcp", "-wr"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  addErrorOutput(actions, desktopLogFile());
  int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    pid_ = -1;
    ::close(fds[0]);
    return;
  }
  // Xvfb writes its display number once it accepts connections.
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (::poll(&p, 1, 20000) > 0) {
    char buf[16];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
    if (number.find('\n') != std::string::npos) break;
  }
  ::close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (!number.empty()) display_ = ":" + number;
}

// A home of the desktop's own for what its programs write, and their log.
void XvfbServer::makeHome() {
  char pattern[] = "/tmp/nimbar-desktop-XXXXXX";
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) {
    std::string own = std::string(tmp) + "/nimbar-desktop-XXXXXX";
    if (char* made = ::mkdtemp(own.data())) home_ = made;
  }
  if (home_.empty()) {
    if (char* made = ::mkdtemp(pattern)) home_ = made;
  }
}

// The window manager with its stock configuration.
bool XvfbServer::startWindowManager() {
  if (home_.empty()) return false;
  // On a loaded machine openbox now and then gives up at start (it quits at
  // once): it gets more tries, each a longer moment after the last, and why
  // each failed goes to the desktop's log.
  for (int attempt = 0; attempt < kDesktopTries; ++attempt) {
    if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(500 * attempt));
    windowManager_ = spawnQuiet({"openbox", "--sm-disable"},
                                {"DISPLAY=" + display_, "HOME=" + home_.string(),
                                 "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                                 "XDG_CACHE_HOME=" + (home_ / "cache").string()},
                                desktopLogFile());
    if (windowManager_ > 0 && waitFor(windowManager_, [&] { return windowManagerUp(display_); })) return true;
    noteFailedStart("openbox", windowManager_);
    stop(windowManager_);
  }
  return false;
}

bool XvfbServer::startCompositor() {
  if (display_.empty()) return false;
  if (compositor_ > 0) return true;
  // No configuration file: picom's own defaults, no shadows or fading of its
  // own. Like openbox, it now and then gives up at start on a loaded machine.
  for (int attempt = 0; attempt < kDesktopTries; ++attempt) {
    if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(500 * attempt));
    compositor_ = spawnQuiet({"picom", "--backend", "xrender", "--config", "/dev/null"},
                             {"DISPLAY=" + display_, "HOME=" + (home_.empty() ? "/nonexistent" : home_.string())},
                             desktopLogFile());
    if (compositor_ > 0 && waitFor(compositor_, [&] { return selectionOwned(display_, "_NET_WM_CM_S0"); })) return true;
    noteFailedStart("picom", compositor_);
    stop(compositor_);
  }
  return false;
}

std::filesystem::path XvfbServer::desktopLogFile() const {
  return home_.empty() ? std::filesystem::path() : home_ / "desktop.log";
}

void XvfbServer::noteFailedStart(const std::string& program, pid_t pid) const {
  const auto file = desktopLogFile();
  if (file.empty()) return;
  std::ofstream(file, std::ios::app) << program << " did not come up: "
                                     << (pid <= 0              ? "not started"
                                         : ::kill(pid, 0) != 0 ? "it quit (" + gLastEnd + ")"
                                                               : std::string("not ready in time"))
                                     << "; Xvfb " << (serverRunning() ? "running" : "gone") << "\n";
}

std::string XvfbServer::desktopLog() const {
  const auto file = desktopLogFile();
  return (file.empty() ? std::string() : readText(file)) + "Xvfb " + (serverRunning() ? "running" : "gone") + "\n";
}

// Whether the X server still runs (a server that ended but is not yet
// reaped counts as gone).
bool XvfbServer::serverRunning() const {
  if (pid_ <= 0 || ::kill(pid_, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string pid, name, state;
  stat >> pid >> name >> state;
  return state != "Z";
}

bool XvfbServer::stopCompositor() {
  stop(compositor_);
  return waitFor(-1, [&] { return !selectionOwned(display_, "_NET_WM_CM_S0"); }, 5000);
}

QImage screenshot(const std::string& display, const std::filesystem::path& file) {
  const std::string command = "import -display " + display + " -window root " + file.string() + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  return QImage(QString::fromStdString(file.string()));
}

int pixelsNear(const QImage& shot, const QRect& place, const QColor& color, int tolerance) {
  const QRect inside = place & shot.rect();
  int count = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      count += std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                   std::abs(c.blue() - color.blue()) < tolerance;
    }
  return count;
}

int focusRingPixels(const QImage& shot, const QRect& box) {
  int count = 0;
  const QRect outer = box.adjusted(-1, -1, 1, 1), inner = box.adjusted(3, 3, -3, -3);
  for (int y = outer.top(); y <= outer.bottom(); ++y)
    for (int x = outer.left(); x <= outer.right(); ++x) {
      if (inner.contains(x, y) || !shot.rect().contains(x, y)) continue;
      const QColor c = shot.pixelColor(x, y);
      count += c.blue() > 180 && c.red() < 90 && c.green() > 90 && c.green() < 180;
    }
  return count;
}

bool xdotool(const std::string& display, const std::string& args) {
  return std::system(("DISPLAY=" + display + " xdotool " + args + " 2>/dev/null").c_str()) == 0;
}

XvfbServer::~XvfbServer() {
  stop(compositor_);
  stop(windowManager_);
  stop(pid_);
  if (!home_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }
}

}  // namespace nimbar::test
