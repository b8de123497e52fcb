/*
 * Runs the Python fakes as child processes and follows them through log files. The constructor
 * starts a script on the given bus, ready() waits for the log's first line and takes the name and
 * process id from it, and calls() and waitForCall() read the lines after it. Commands go the other
 * way, over standard input with send(). The log is read afresh each time, so it remains readable
 * after the process has been killed.
 */
#include "status_processes.h"

#include "temp_home.h"

#include <QProcessEnvironment>

#include <atomic>
#include <fstream>
#include <sstream>

namespace nimbar::test {

namespace {
const char* kPython = "/usr/bin/python3";
// Numbers the logs across the whole test program, so several fakes can share one folder:
// status-process-1.log, status-process-2.log and so on.
std::atomic<int> counter{0};
}  // namespace

StatusProcess::StatusProcess(const QString& busAddress, const std::filesystem::path& dir, const std::string& script,
                             const QStringList& args)
    : process_(std::make_unique<QProcess>()),
      log_(dir / ("status-process-" + std::to_string(++counter) + ".log")) {
  auto env = QProcessEnvironment::systemEnvironment();
  // Only the bus address is replaced; the rest of the test's environment is passed on.
  env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
  process_->setProcessEnvironment(env);
  process_->setProcessChannelMode(QProcess::SeparateChannels);
  const QString path = QString(NIMBAR_SOURCE_DIR) + "/tests/support/" + QString::fromStdString(script);
  process_->start(kPython, QStringList{path, "--log", QString::fromStdString(log_.string())} + args);
}

StatusProcess::~StatusProcess() { kill(); }

// The class can be neither copied nor moved; returning the freshly built object works because
// C++17 constructs it directly in the caller's variable.
StatusProcess StatusProcess::watcher(const QString& busAddress, const std::filesystem::path& dir, const QStringList& args) {
  return StatusProcess(busAddress, dir, "fake_status_watcher.py", args);
}

StatusProcess StatusProcess::item(const QString& busAddress, const std::filesystem::path& dir, const QStringList& args) {
  return StatusProcess(busAddress, dir, "fake_status_item.py", args);
}

StatusProcess StatusProcess::notifications(const QString& busAddress, const std::filesystem::path& dir) {
  return StatusProcess(busAddress, dir, "fake_notification_server.py", {});
}

// A log that does not exist yet reads as no lines, so polling may begin before the script has
// created it.
std::vector<std::string> StatusProcess::lines() const {
  std::vector<std::string> out;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Until this returns true, name() is empty and pid() is 0. It runs the Qt event loop while it
// waits.
bool StatusProcess::ready(int timeoutMs) {
  const bool up = waitUntil(
      [&] {
        const auto all = lines();
        return !all.empty() && all.front().rfind("ready ", 0) == 0;
      },
      timeoutMs);
  if (!up) return false;
  std::istringstream words(lines().front());
  std::string ready, pidWord;
  // Splits on spaces: the second word becomes the name, the third is read and dropped, and the
  // fourth becomes the process id.
  words >> ready >> name_ >> pidWord >> pid_;
  return true;
}

std::vector<std::string> StatusProcess::calls() const {
  auto all = lines();
  // Without the ready line, index 0 is the first call received.
  if (!all.empty() && all.front().rfind("ready ", 0) == 0) all.erase(all.begin());
  return all;
}

// Matches whole lines only and scans the log from its start, so a call that came before the wait
// began counts too.
bool StatusProcess::waitForCall(const std::string& line, int timeoutMs) const {
  return waitUntil(
      [&] {
        for (const auto& call : calls())
          if (call == line) return true;
        return false;
      },
      timeoutMs);
}

void StatusProcess::send(const std::string& line) {
  if (!process_) return;
  process_->write(QByteArray::fromStdString(line + "\n"));
  // QProcess buffers writes until an event loop runs; waiting here pushes the line out even if the
  // caller blocks next.
  process_->waitForBytesWritten(1000);
}

// Does nothing once the process has ended, so the destructor may follow an explicit call. The wait
// collects the dead child.
void StatusProcess::kill() {
  if (!process_ || process_->state() == QProcess::NotRunning) return;
  process_->kill();
  process_->waitForFinished(3000);
}

// Takes what is buffered, so a second call gives only what arrived since the first.
std::string StatusProcess::errors() {
  if (!process_) return {};
  return process_->readAllStandardError().toStdString();
}

// An empty result means the fakes can run. A failed start, ten seconds without an end and a failed
// import all give the same message.
std::string statusProcessesUnavailable() {
  QProcess probe;
  probe.start(kPython, {"-c", "import gi; gi.require_version('Gio', '2.0'); from gi.repository import Gio"});
  if (!probe.waitForFinished(10000) || probe.exitCode() != 0) return "python3 with Gio (python3-gi) is not available";
  return {};
}

}  // namespace nimbar::test
