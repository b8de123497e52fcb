#pragma once

#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <string>
#include <vector>

namespace nimbar::test {

// A fake tray watcher (fake_status_watcher.py), status item
// (fake_status_item.py) or desktop notification server
// (fake_notification_server.py) as a real process with one connection to
// the bus at `busAddress`. Each logs every call it gets to a file of its own, one
// line each; the first line says it is ready, with its bus name.
class StatusProcess {
 public:
  StatusProcess(const QString& busAddress, const std::filesystem::path& dir, const std::string& script,
                const QStringList& args);
  ~StatusProcess();
  StatusProcess(const StatusProcess&) = delete;
  StatusProcess& operator=(const StatusProcess&) = delete;

  static StatusProcess watcher(const QString& busAddress, const std::filesystem::path& dir, const QStringList& args = {});
  static StatusProcess item(const QString& busAddress, const std::filesystem::path& dir, const QStringList& args);
  // Logs each Notify as a JSON line; send("click <id>") clicks that notice.
  static StatusProcess notifications(const QString& busAddress, const std::filesystem::path& dir);

  // Waits until the process says it is on the bus.
  bool ready(int timeoutMs = 5000);
  // Its bus name (the one it owns, else its unique name) and process id.
  std::string name() const { return name_; }
  int pid() const { return pid_; }
  // The calls it got so far, in order.
  std::vector<std::string> calls() const;
  bool waitForCall(const std::string& line, int timeoutMs = 5000) const;
  // A line on its standard input ("status Passive", "quit").
  void send(const std::string& line);
  void kill();
  std::string errors();



 private:
  std::vector<std::string> lines() const;

  std::unique_ptr<QProcess> process_;
  std::filesystem::path log_;
  std::string name_;
  int pid_ = 0;
};

// Whether python3 with Gio is there to run the fakes; else why not.
std::string statusProcessesUnavailable();

}  // namespace nimbar::test
