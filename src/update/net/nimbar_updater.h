#pragma once

#include "update/net/release_client.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace nimbar {

// What the updater works with; the program's values come from
// NimbarUpdater::shared(), tests pass their own.
struct NimbarUpdaterHost {
  NimbarReleaseClient client;
  std::filesystem::path tree;  // the installed tree: the running program's folder
  std::filesystem::path home;  // the install lock lives in <home>/.zarn-nimbar
  int pid = 0;                 // the running application's process id
  std::function<void()> quit;  // the normal quit path
  std::chrono::milliseconds readyWait{10000};
  std::chrono::milliseconds firstCheck{30000};
  std::chrono::milliseconds interval{86400000};
};

// The application's self-update: a check shortly after launch and once a
// day, and on request the install, which proves the release, stages it
// beside the tree, hands over to a private copy of NimbarUpdateHelper and
// quits once the helper is ready. Fields change on the main thread only.
class NimbarUpdater : public QObject {
  Q_OBJECT
 public:
  explicit NimbarUpdater(NimbarUpdaterHost host, QObject* parent = nullptr);
  ~NimbarUpdater() override;

  static NimbarUpdater& shared();

  bool busy() const { return busy_; }
  const std::optional<NimbarRelease>& available() const { return available_; }
  const std::string& message() const { return message_; }

  // Schedules the checks: one after `firstCheck`, then every `interval`.
  void start();
  // A loud check shows its progress and failures; a silent one only its
  // result. Ignored while a check or install runs.
  void check(bool silent = false);
  // Installs the release found; ignored while busy or with none found.
  void installAndRestart();

 signals:
  void changed();

 private:
  void finishCheck(bool silent, std::optional<NimbarRelease> release, std::string error);
  void finishInstall(std::string error);
  std::optional<std::string> runningVersion() const;
  void set(bool busy, std::string message);

  NimbarUpdaterHost host_;
  bool busy_ = false;
  std::optional<NimbarRelease> available_;
  std::string message_;
  QTimer* timer_ = nullptr;
};

// The install's background steps (exposed for tests): fetch again, refuse a
// release that is not newer, lock, prepare, unlock, make the restart folder,
// copy the helper in, start it and wait for its ready marker. Returns the
// error text, or nothing once the helper is ready.
std::optional<std::string> nimbarRunInstall(const NimbarUpdaterHost& host,
                                            const std::string& current);

}  // namespace nimbar
