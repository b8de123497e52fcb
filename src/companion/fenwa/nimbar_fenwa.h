#pragma once

#include "companion/fenwa/companion.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace nimbar {

struct AgentSession;
struct FrontApplication;

// What the panel offers to get the companion working.
enum class FenwaAction { install, update, open, download };

// None while connected; else update, install, open or download, in that
// order of preference.
std::optional<FenwaAction> fenwaAction(const CompanionStatus& status, bool connected);
// The action the required-companion panel offers while the link is down.
FenwaAction fenwaOfflineAction(const CompanionStatus& status);
std::string fenwaActionTitle(FenwaAction action, bool busy);
// The companion's download page in the interface language.
std::string fenwaDownloadURL();

// Whether the application in front is the companion (its executable is the
// one the companion's desktop entry, or its development build's, starts).
bool fenwaIsFrontmost(const std::optional<FrontApplication>& front);
// False only while the companion is in front and the session runs inside
// it: the companion then shows the alert itself.
bool agentAlertsOnNimbar(const AgentSession& session, bool fenwaFront);

// The panel's one picture of the companion (main thread).
class NimbarFenwa : public QObject {
  Q_OBJECT
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit NimbarFenwa(Companion companion = Companion::fenwa());
  static NimbarFenwa& shared();

  const Companion& companion() const { return companion_; }
  const CompanionStatus& status() const { return status_; }
  bool connected() const { return connected_; }
  bool busy() const { return busy_; }
  const std::string& error() const { return error_; }

  void setConnected(bool connected);
  // Reads the status afresh.
  void refresh();
  // Installs or updates in the background; the outcome lands in error().
  void install();
  void perform(FenwaAction action);
  // Starts the installed companion in the background, at most once a minute.
  void openInBackground();

  // Test seams: the clock, how a web page opens, and how the companion starts.
  void setClock(Clock clock) { clock_ = std::move(clock); }
  void setOpenURL(std::function<void(const std::string&)> open) { openURL_ = std::move(open); }
  void setLauncher(std::function<void(const std::vector<std::string>& args, bool activate)> launch) {
    launch_ = std::move(launch);
  }

 signals:
  void changed();

 private:
  void launch(const std::vector<std::string>& args, bool activate);

  Companion companion_;
  CompanionStatus status_;
  bool connected_ = false;
  bool busy_ = false;
  std::string error_;
  std::optional<std::chrono::steady_clock::time_point> launchedAt_;
  Clock clock_;
  std::function<void(const std::string&)> openURL_;
  std::function<void(const std::vector<std::string>&, bool)> launch_;
};

}  // namespace nimbar
