/*
 * Runs weston as a child process on an existing X server for as long as the object lives. The
 * constructor makes a private folder, writes the configuration there, spawns weston and polls its
 * log until Xwayland's display is named. A step that fails ends the constructor early and leaves
 * xwayland_ empty, so ok() has to be checked before session() is used.
 */
#include "weston_desktop.h"

#include "spawn_process.h"
#include "temp_home.h"
#include "xvfb_server.h"

#include <csignal>
#include <cstdlib>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace nimbar::test {

namespace {

// Polls `done` every 50 ms for up to `ms`.
template <typename Done>
bool waitFor(Done done, int ms) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last look after the final sleep, so a condition met during it still counts.
  return done();
}

std::map<std::string, std::string> ownEnvironment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    // Split at the first '=' only: "A=b=c" gives A the value "b=c".
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

// The desktop shell with no panel of its own: the top of the screen is the
// applications'.
constexpr const char* kConfig =
    "[core]\n"
    "xwayland=true\n"
    "idle-time=0\n"
    "[shell]\n"
    "panel-position=none\n"
    "background-color=0xff404040\n";

}  // namespace

std::string WestonDesktop::unavailable() {
  if (auto missing = missingTools({"weston"}); !missing.empty()) return missing;
  return missingTools({"Xwayland"});
}

WestonDesktop::WestonDesktop(const std::string& host, int width, int height) {
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp() writes the chosen name over the X's in place, so it needs this writable string
  // rather than a literal.
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/nimbar-weston-XXXXXX";
  if (!::mkdtemp(folder.data())) return;
  runtime_ = folder;
  ::chmod(runtime_.c_str(), 0700);
  writeText(runtime_ / "weston.ini", kConfig);
  socket_ = "wayland-nimbar";
  auto env = ownEnvironment();
  env["DISPLAY"] = host;
  env["XDG_RUNTIME_DIR"] = runtime_.string();
  // Inherited from a Wayland session, these would name that session's compositor instead of the
  // one started here.
  env.erase("WAYLAND_DISPLAY");
  env.erase("WAYLAND_SOCKET");
  pid_ = spawnProcess({"weston", "--backend=x11-backend.so", "--use-pixman", "--socket=" + socket_,
                       "--width=" + std::to_string(width), "--height=" + std::to_string(height),
                       "--config=" + (runtime_ / "weston.ini").string(), "--log=" + (runtime_ / "weston.log").string()},
                      env, {-1, runtime_ / "weston.stderr", false});
  if (pid_ <= 0) return;
  // Weston names Xwayland's display once it listens there; Xwayland itself
  // starts on the first client.
  static const std::regex listening("xserver listening on display (:[0-9]+)");
  waitFor(
      [&] {
        std::smatch found;
        const std::string text = readText(runtime_ / "weston.log");
        // Both signs are needed: the log line gives Xwayland's display, and the socket file shows
        // that Wayland clients have something to connect to.
        if (std::regex_search(text, found, listening) && std::filesystem::exists(runtime_ / socket_))
          xwayland_ = found[1];
        // Also ends the wait when weston has quit, instead of sitting out the 20 seconds.
        return !xwayland_.empty() || !running();
      },
      20000);
}

WestonDesktop::~WestonDesktop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // Removed only after the wait above, as weston keeps its log and socket in here while it runs.
  if (!runtime_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(runtime_, ignored);
  }
}

bool WestonDesktop::running() const {
  int status = 0;
  // With WNOHANG, 0 means the child has not ended. The call that finds it ended also reaps it;
  // later calls then get -1 and still answer false.
  return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
}

std::map<std::string, std::string> WestonDesktop::session() const {
  return {{"WAYLAND_DISPLAY", socket_},
          {"DISPLAY", xwayland_},
          {"XDG_RUNTIME_DIR", runtime_.string()},
          {"XDG_SESSION_TYPE", "wayland"}};
}

std::string WestonDesktop::log() const {
  return readText(runtime_ / "weston.log") + readText(runtime_ / "weston.stderr") +
         (running() ? "weston running\n" : "weston gone\n");
}

}  // namespace nimbar::test
