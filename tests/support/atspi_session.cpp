/*
 * Gives a test its own session bus and accessibility bus, and drives applications on them through
 * Python helper scripts. Starting up goes in a fixed order: private folder, dbus-daemon, launcher
 * on that bus, address of the accessibility bus, and a first query as proof; `ok_` records whether
 * all of it worked. The control methods each turn their arguments into a command line for run(),
 * which starts one driver process per call and reads its JSON answer. walk() goes its own way
 * beside them, with a second script and its own error field, so that it can run on another thread.
 */
#include "atspi_session.h"

#include "spawn_process.h"
#include "temp_home.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nimbar::test {
namespace {

using Environment = std::map<std::string, std::string>;

constexpr const char* kPython = "/usr/bin/python3";
constexpr int kStartMs = 10000;
constexpr int kStopMs = 3000;
// Time the driver may take beyond the wait it was given: starting python,
// and one last walk of the application's tree.
constexpr int kDriverSlackMs = 15000;

// The scripts are run from the source tree, whose path is compiled in, so the tests need that tree
// at run time.
std::filesystem::path driverPath() {
  return std::filesystem::path(NIMBAR_SOURCE_DIR) / "tests" / "support" / "atspi_driver.py";
}

std::filesystem::path walkerPath() {
  return std::filesystem::path(NIMBAR_SOURCE_DIR) / "tests" / "support" / "atspi_walker.py";
}

// An empty result means that no candidate is executable; unavailable() reports that as not
// installed.
std::string launcherPath() {
  for (const char* path : {"/usr/libexec/at-spi-bus-launcher",
                           "/usr/lib/at-spi2-core/at-spi-bus-launcher"})
    if (::access(path, X_OK) == 0) return path;
  return {};
}

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// A file that cannot be opened reads as "", so callers can append the result to an error message
// without a check.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A folder only this user can enter, for the buses' sockets and the logs.
std::filesystem::path makePrivateDir() {
  std::string base = "/tmp";
  for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(var);
    if (value && *value && std::filesystem::is_directory(value)) {
      base = value;
      break;
    }
  }
  // mkdtemp creates the folder with mode 0700 and replaces the X's in place, so afterwards `tmpl`
  // holds the real path.
  std::string tmpl = base + "/nimbar-atspi.XXXXXX";
  if (!::mkdtemp(tmpl.data())) return {};
  return tmpl;
}

// The test's own environment without anything that leads to the user's
// display, session bus or accessibility bus.
Environment isolatedEnvironment() {
  Environment env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // Splits at the first '=' only, so a value such as unix:path=/tmp/bus stays whole.
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                           "AT_SPI_BUS_ADDRESS", "XAUTHORITY"})
    env.erase(name);
  return env;
}

// Starts a daemon with stdin and stdout on /dev/null (stdout on `stdoutFd`
// when given) and stderr appended to `log`.
pid_t spawn(std::vector<std::string> args, const Environment& env, int stdoutFd,
            const std::filesystem::path& log) {
  return spawnProcess(std::move(args), env,
                      {.stdoutFd = stdoutFd, .stderrFile = log, .appendStderr = true});
}

// The first line written to fd, without its newline; "" after timeoutMs.
std::string readLine(int fd, int timeoutMs) {
  std::string text;
  QElapsedTimer timer;
  timer.start();
  while (text.find('\n') == std::string::npos) {
    // The limit covers the whole line: the time left is worked out anew before each poll, so
    // output arriving in small pieces cannot stretch the wait.
    const int left = timeoutMs - static_cast<int>(timer.elapsed());
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, left) <= 0) return {};
    char buf[256];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // End of file means that the writer has gone, so this gives up at once instead of using up the
    // timeout.
    if (n <= 0) return {};
    text.append(buf, static_cast<size_t>(n));
  }
  return text.substr(0, text.find('\n'));
}

// Works only for children of this process: waitpid returns 0 while the child runs. Once the child
// has ended, the call reaps it and the answer is false.
bool alive(pid_t pid) { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }

// Asks the process to end, and kills it when it has not after kStopMs.
void stop(pid_t pid) {
  // kill() takes 0 and negative numbers as process groups or as every process it may signal, so
  // the pid of a failed start must not reach it.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  QElapsedTimer timer;
  timer.start();
  // The loop also ends when waitpid returns -1, as it does for a child that alive() has already
  // reaped.
  while (::waitpid(pid, nullptr, WNOHANG) == 0) {
    if (timer.elapsed() > kStopMs) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return;
    }
    ::usleep(5000);
  }
}

std::string text(const QJsonValue& value) { return value.toString().toStdString(); }

// Keys missing from the answer read as empty text or false, so a sparse answer still gives a
// usable node.
AtspiNode nodeFrom(const QJsonObject& object) {
  AtspiNode node;
  node.role = text(object["role"]);
  node.name = text(object["name"]);
  node.description = text(object["description"]);
  node.id = text(object["id"]);
  node.showing = object["showing"].toBool();
  node.focused = object["focused"].toBool();
  node.checked = object["checked"].toBool();
  // Without a box the extents stay unset, and extents() returns nothing although the control was
  // found.
  if (object["extents"].isObject()) {
    const QJsonObject box = object["extents"].toObject();
    node.extents = QRect(box["x"].toInt(), box["y"].toInt(), box["width"].toInt(),
                         box["height"].toInt());
  }
  for (const QJsonValue& action : object["actions"].toArray()) node.actions.push_back(text(action));
  return node;
}

// Text that is not a JSON object gives an empty object. Its "ok" reads as false, so run() and
// walk() treat such output as a failure.
QJsonObject parse(const std::string& json) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

// Name and pid can both be given; an app with neither adds no filter to the command line.
std::vector<std::string> appArgs(const AtspiApp& app) {
  std::vector<std::string> args;
  if (!app.name.empty()) args.insert(args.end(), {"--app", app.name});
  if (app.pid > 0) args.insert(args.end(), {"--pid", std::to_string(app.pid)});
  return args;
}

}  // namespace

AtspiApp AtspiApp::process(pid_t pid, std::string appName) {
  AtspiApp app(std::move(appName));
  app.pid = pid;
  return app;
}

// Returns the reason why a session cannot run here, or "" when all the parts are found. The cheap
// file checks come first, and python is started only when they pass.
std::string AtspiSession::unavailable() {
  if (!onPath("dbus-daemon")) return "dbus-daemon is not installed";
  if (launcherPath().empty()) return "at-spi-bus-launcher (at-spi2-core) is not installed";
  if (::access(kPython, X_OK) != 0) return std::string(kPython) + " is not installed";
  QProcess check;
  // Only a real import shows that both the Python module and the Atspi 2.0 typelib are present.
  check.start(kPython, {"-c", "import gi; gi.require_version('Atspi', '2.0'); import pyatspi"});
  if (!check.waitForFinished(kStartMs) || check.exitStatus() != QProcess::NormalExit ||
      check.exitCode() != 0)
    return "pyatspi for /usr/bin/python3 (python3-pyatspi, gir1.2-atspi-2.0) is not installed";
  return {};
}

AtspiSession::AtspiSession() {
  // A failed start does not throw. The object stays usable, its queries come back empty, and the
  // daemons' log is added to the error because the folder goes away with the object.
  ok_ = start();
  if (!ok_) lastError_ += "\n" + readFile(dir_ / "daemons.log");
}

AtspiSession::~AtspiSession() {
  // The launcher is a client of the session bus, so it is stopped before the daemon. The folder
  // goes last, as it holds the daemon's socket and the log of both.
  stop(launcherPid_);  // ends the accessibility bus it runs
  stop(daemonPid_);
  if (dir_.empty()) return;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

bool AtspiSession::start() {
  dir_ = makePrivateDir();
  if (dir_.empty()) {
    lastError_ = "cannot make a private folder";
    return false;
  }
  Environment env = isolatedEnvironment();
  env["XDG_RUNTIME_DIR"] = dir_.string();
  env["GSETTINGS_BACKEND"] = "memory";  // leave the user's settings alone
  const auto log = dir_ / "daemons.log";

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    lastError_ = "cannot make a pipe";
    return false;
  }
  // --nofork keeps the daemon under the pid that spawn returned, which stop() needs. The address
  // goes to stdout, here the pipe's write end.
  daemonPid_ = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1",
                      "--address=unix:dir=" + dir_.string()},
                     env, fds[1], log);
  ::close(fds[1]);
  // Our copy of the write end is already closed, so a daemon that dies early shows as end of file
  // and not as a ten-second wait.
  busAddress_ = daemonPid_ > 0 ? readLine(fds[0], kStartMs) : "";
  ::close(fds[0]);
  if (busAddress_.empty()) {
    lastError_ = "the private dbus-daemon did not start";
    return false;
  }

  // The launcher registers on the session bus it finds here, so it can start only once the address
  // is known.
  env["DBUS_SESSION_BUS_ADDRESS"] = busAddress_;
  launcherPid_ = spawn({launcherPath(), "--launch-immediately"}, env, -1, log);
  if (launcherPid_ <= 0 || !waitForLauncher()) return false;
  // The first query starts the registry and proves python and pyatspi work.
  return run({"apps"}, kStartMs).has_value();
}

// Waits until the launcher owns org.a11y.Bus and takes the address of the
// accessibility bus from it.
bool AtspiSession::waitForLauncher() {
  // Qt keeps connections by name for the whole process; the object's address keeps the names of
  // two live sessions apart.
  const QString connection = QStringLiteral("nimbar-atspi-%1").arg(reinterpret_cast<quintptr>(this));
  {
    // The inner block destroys this handle before disconnectFromBus, since Qt closes the
    // connection only when no handle refers to it.
    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromStdString(busAddress_), connection);
    QElapsedTimer timer;
    timer.start();
    // Gives up early when the launcher has ended or the bus cannot be reached; otherwise it asks
    // again about every 10 ms.
    while (bus.isConnected() && alive(launcherPid_) && timer.elapsed() < kStartMs) {
      if (bus.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value()) {
        QDBusMessage reply = bus.call(
            QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                           "GetAddress"),
            QDBus::Block, kStartMs);
        if (!reply.arguments().isEmpty()) a11yAddress_ = reply.arguments().first().toString().toStdString();
        break;
      }
      ::usleep(10000);
    }
  }
  QDBusConnection::disconnectFromBus(connection);
  if (a11yAddress_.empty()) lastError_ = "the AT-SPI bus launcher did not come up";
  return !a11yAddress_.empty();
}

// Meant for the application under test. The driver and the walker get different variables: they
// are handed the accessibility bus address directly.
std::map<std::string, std::string> AtspiSession::environment() const {
  // Qt 6.4 finds the accessibility bus through org.a11y.Bus on the session
  // bus, but stays off it when given the address directly; an empty value
  // overrides an address the test itself may have inherited.
  return {{"DBUS_SESSION_BUS_ADDRESS", busAddress_},
          {"AT_SPI_BUS_ADDRESS", ""},
          {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
          {"QT_ACCESSIBILITY", "1"},
          {"NO_AT_BRIDGE", "0"}};
}

// Runs the driver; its JSON answer when it reports success, else nothing
// with lastError_ set.
std::optional<std::string> AtspiSession::run(const std::vector<std::string>& args,
                                             int timeoutMs) {
  QProcessEnvironment env;
  for (const auto& [k, v] : isolatedEnvironment())
    env.insert(QString::fromStdString(k), QString::fromStdString(v));
  env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(busAddress_));
  env.insert("AT_SPI_BUS_ADDRESS", QString::fromStdString(a11yAddress_));
  env.insert("PYTHONUTF8", "1");
  env.insert("PYTHONDONTWRITEBYTECODE", "1");
  QStringList arguments{QString::fromStdString(driverPath().string())};
  for (const auto& a : args) arguments << QString::fromStdString(a);

  QProcess driver;
  driver.setProcessEnvironment(env);
  driver.start(kPython, arguments);
  // The driver is told the same timeout and normally gives up by itself; this longer limit catches
  // one that hangs. With 5000 ms asked for, it is stopped after 20000 ms.
  if (!driver.waitForFinished(timeoutMs + kDriverSlackMs)) {
    driver.kill();
    driver.waitForFinished();
    lastError_ = "the AT-SPI driver did not finish: " + driver.errorString().toStdString();
    return std::nullopt;
  }
  const std::string out = driver.readAllStandardOutput().toStdString();
  const QJsonObject answer = parse(out);
  // The "ok" field decides, not the exit code. Clearing the error makes lastError_ speak for the
  // latest run alone.
  if (answer["ok"].toBool()) {
    lastError_.clear();
    return out;
  }
  // An answer without "error" means that the script broke before it could report, so its stderr is
  // used, where a Python traceback would appear.
  lastError_ = answer.contains("error")
                   ? text(answer["error"])
                   : "the AT-SPI driver failed: " + driver.readAllStandardError().toStdString();
  return std::nullopt;
}

// Shared by "find" and "press", whose answers both carry the control under "node".
std::optional<AtspiNode> AtspiSession::control(const char* command, const AtspiApp& app,
                                               const std::string& role, const std::string& name,
                                               int timeoutMs, const std::optional<std::string>& description) {
  // Returns without touching lastError_, which still says why the session did not start.
  if (!ok_) return std::nullopt;
  std::vector<std::string> args{command};
  for (const auto& a : appArgs(app)) args.push_back(a);
  args.insert(args.end(), {"--role", role, "--name", name, "--timeout", std::to_string(timeoutMs)});
  // An unset description leaves the option out, while an empty one is passed on as "".
  if (description) args.insert(args.end(), {"--description", *description});
  auto answer = run(args, timeoutMs);
  if (!answer) return std::nullopt;
  return nodeFrom(parse(*answer)["node"].toObject());
}

bool AtspiSession::waitFor(const AtspiApp& app, const std::string& role, const std::string& name,
                           int timeoutMs) {
  return control("find", app, role, name, timeoutMs).has_value();
}

// Each try lists the application's controls again through a new driver process. Only the name and
// the focus are compared, so the role does not matter.
bool AtspiSession::waitForFocus(const AtspiApp& app, const std::string& name, int timeoutMs) {
  return waitUntil(
      [&] {
        for (const auto& node : names(app))
          if (node.name == name && node.focused) return true;
        return false;
      },
      timeoutMs);
}

bool AtspiSession::press(const AtspiApp& app, const std::string& role, const std::string& name,
                         int timeoutMs) {
  return control("press", app, role, name, timeoutMs).has_value();
}

// Builds its own command line because control() has no way to pass --action. The returned node is
// not looked at; an answer with "ok" is enough.
bool AtspiSession::act(const AtspiApp& app, const std::string& role, const std::string& name,
                       const std::string& action, int timeoutMs) {
  if (!ok_) return false;
  std::vector<std::string> args{"press"};
  for (const auto& a : appArgs(app)) args.push_back(a);
  args.insert(args.end(), {"--role", role, "--name", name, "--timeout", std::to_string(timeoutMs), "--action", action});
  return run(args, timeoutMs).has_value();
}

std::optional<QRect> AtspiSession::extents(const AtspiApp& app, const std::string& role,
                                           const std::string& name, int timeoutMs) {
  auto node = control("find", app, role, name, timeoutMs);
  // Nothing can mean "not found" or "found without a box". After a started session, lastError_
  // tells them apart: it is empty in the second case.
  return node ? node->extents : std::nullopt;
}

bool AtspiSession::press(const AtspiApp& app, const std::string& role, const std::string& name,
                         const std::string& description, int timeoutMs) {
  return control("press", app, role, name, timeoutMs, description).has_value();
}

std::optional<QRect> AtspiSession::extents(const AtspiApp& app, const std::string& role, const std::string& name,
                                           const std::string& description, int timeoutMs) {
  auto node = control("find", app, role, name, timeoutMs, description);
  return node ? node->extents : std::nullopt;
}

// An empty list stands for a failed query as well as for no controls; lastError_ is set only by
// the failure.
std::vector<AtspiNode> AtspiSession::names(const AtspiApp& app, int timeoutMs) {
  if (!ok_) return {};
  std::vector<std::string> args{"list"};
  for (const auto& a : appArgs(app)) args.push_back(a);
  args.insert(args.end(), {"--timeout", std::to_string(timeoutMs)});
  auto answer = run(args, timeoutMs);
  if (!answer) return {};
  std::vector<AtspiNode> nodes;
  for (const QJsonValue& node : parse(*answer)["nodes"].toArray())
    nodes.push_back(nodeFrom(node.toObject()));
  return nodes;
}

// Runs on a thread of its own beside the calls above, so it starts the
// walker with posix_spawn and reads its answer with poll rather than through
// QProcess (whose notifiers want a QThread).
AtspiSession::Walk AtspiSession::walk(const AtspiApp& app, double seconds) const {
  // Errors go into this result and never into lastError_, which a call on the test's thread may be
  // writing at the same moment.
  Walk result;
  if (!ok_) {
    result.error = "no accessibility bus";
    return result;
  }
  Environment env = isolatedEnvironment();
  env["DBUS_SESSION_BUS_ADDRESS"] = busAddress_;
  env["AT_SPI_BUS_ADDRESS"] = a11yAddress_;
  env["PYTHONUTF8"] = "1";
  env["PYTHONDONTWRITEBYTECODE"] = "1";
  std::vector<std::string> args{kPython, walkerPath().string()};
  for (const auto& a : appArgs(app)) args.push_back(a);
  args.insert(args.end(), {"--seconds", std::to_string(seconds)});

  int fds[2];
  // Close-on-exec keeps the pipe's ends out of processes that other threads start meanwhile; a
  // stray write end would hold back the end of file awaited below.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    result.error = "cannot make a pipe";
    return result;
  }
  const pid_t pid = spawnProcess(args, env, {.stdoutFd = fds[1], .stderrFile = dir_ / "walker.log",
                                             .appendStderr = true});
  ::close(fds[1]);
  std::string out;
  QElapsedTimer timer;
  timer.start();
  // The last walk starts before the time is up and may take a while.
  const qint64 limit = static_cast<qint64>(seconds * 2000) + kDriverSlackMs;
  // For 10 seconds the limit is 10 × 2000 + 15000 = 35000 ms. Normally the loop ends earlier, at
  // end of file, when the walker closes its stdout by exiting.
  while (pid > 0) {
    const qint64 left = limit - timer.elapsed();
    pollfd p{fds[0], POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (pid <= 0) {
    result.error = "the AT-SPI walker did not start";
    return result;
  }
  // The waitpid below has no time limit, so a walker that is still running at the limit has to be
  // killed first or this thread would hang.
  if (timer.elapsed() >= limit) ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  const QJsonObject answer = parse(out);
  // The log is appended to, so this message can also hold output from earlier walks of the
  // session.
  if (!answer["ok"].toBool()) {
    result.error = answer.contains("error") ? text(answer["error"])
                                            : "the AT-SPI walker failed: " + readFile(dir_ / "walker.log");
    return result;
  }
  result.ok = true;
  result.walks = answer["walks"].toInt();
  // Read as a double because toInt() would give 0 for a count beyond the range of int.
  result.objects = static_cast<long>(answer["objects"].toDouble());
  return result;
}

}  // namespace nimbar::test
