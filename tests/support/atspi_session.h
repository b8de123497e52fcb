#pragma once

#include <QRect>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace nimbar::test {

// Which application on the accessibility bus: by its accessible name (a Qt
// program's application name), by process id, or both. Names match exactly.
struct AtspiApp {
  AtspiApp(std::string appName) : name(std::move(appName)) {}
  AtspiApp(const char* appName) : name(appName) {}
  static AtspiApp process(pid_t pid, std::string appName = {});

  std::string name;  // empty: any name
  pid_t pid = 0;     // 0: any process
};

// One accessible object as the accessibility bus shows it.
struct AtspiNode {
  std::string role;         // AT-SPI's role name: "push button", "slider", ...
  std::string name;         // the accessible name (the visible text)
  std::string description;  // the accessible description (key hints)
  std::string id;           // the accessible id, when the toolkit gives one
  bool showing = false;     // on screen: SHOWING (neither it nor a parent hidden) and a non-empty box
  bool focused = false;     // has the keyboard (its window is the active one)
  bool checked = false;     // CHECKED: a check box, or a check item, that is on
  std::optional<QRect> extents;  // on the screen, in pixels
  std::vector<std::string> actions;  // "Press", ...
};

// A private accessibility bus for driving real programs as a screen reader
// would: its own `dbus-daemon --session` and the AT-SPI bus launcher in it,
// both ended when the object goes away. The user's session bus and display
// are never touched. A program started with environment() on top of its own
// (plus DISPLAY and QT_QPA_PLATFORM=xcb) shows its controls on this bus; the
// queries run tests/support/atspi_driver.py under /usr/bin/python3.
//
// Controls are found by AT-SPI role name and exact accessible name, among
// those showing; a query fails when none or more than one matches.
class AtspiSession {
 public:
  using Node = AtspiNode;

  AtspiSession();
  ~AtspiSession();
  AtspiSession(const AtspiSession&) = delete;
  AtspiSession& operator=(const AtspiSession&) = delete;

  // What this machine lacks for a session (dbus-daemon, the AT-SPI bus
  // launcher, /usr/bin/python3 with pyatspi), or "" when nothing is missing.
  // Tests skip on a missing piece and fail when a present one does not work.
  static std::string unavailable();

  // False when the session did not come up; lastError() says why.
  bool ok() const { return ok_; }
  // Why the last call failed (the driver's own message), or "".
  const std::string& lastError() const { return lastError_; }

  // The variables a child program must get on top of its own:
  // DBUS_SESSION_BUS_ADDRESS (the private bus), AT_SPI_BUS_ADDRESS (empty),
  // QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, QT_ACCESSIBILITY=1, NO_AT_BRIDGE=0.
  std::map<std::string, std::string> environment() const;

  // Waits until exactly one showing control with this role and name is there.
  bool waitFor(const AtspiApp& app, const std::string& role, const std::string& name,
               int timeoutMs = 10000);
  // Waits until the control of this name has the keyboard.
  bool waitForFocus(const AtspiApp& app, const std::string& name, int timeoutMs = 10000);
  // Invokes the control's "Press" action, waiting up to timeoutMs for it to
  // show. The program carries the press out on its own main loop: check its
  // effect by polling.
  bool press(const AtspiApp& app, const std::string& role, const std::string& name,
             int timeoutMs = 5000);
  // Invokes another of the control's actions by its name ("DoubleClick").
  bool act(const AtspiApp& app, const std::string& role, const std::string& name, const std::string& action,
           int timeoutMs = 5000);
  // Every accessible object of the application, the application first, in
  // tree order; empty (lastError() set) when the application is not there
  // within timeoutMs.
  std::vector<Node> names(const AtspiApp& app, int timeoutMs = 5000);
  // Where the showing control is on the screen.
  std::optional<QRect> extents(const AtspiApp& app, const std::string& role,
                               const std::string& name, int timeoutMs = 5000);
  // The same for the one control that also has exactly this accessible
  // description (two controls of one name told apart by their key hint).
  bool press(const AtspiApp& app, const std::string& role, const std::string& name,
             const std::string& description, int timeoutMs = 5000);
  std::optional<QRect> extents(const AtspiApp& app, const std::string& role, const std::string& name,
                               const std::string& description, int timeoutMs = 5000);

  // What a walk found: how many times the whole tree was read, and how many
  // objects over all of them; `error` says why it stopped early (the
  // application went away, say).
  struct Walk {
    bool ok = false;
    int walks = 0;
    long objects = 0;
    std::string error;
  };
  // Reads the application's whole tree (children, names, roles, states,
  // extents, actions) over and over for `seconds`, as a screen reader
  // keeping up with the screen does. Safe to call from another thread while
  // this one drives the application through the other calls.
  Walk walk(const AtspiApp& app, double seconds) const;

 private:
  bool start();
  bool waitForLauncher();
  std::optional<std::string> run(const std::vector<std::string>& args, int timeoutMs);
  std::optional<Node> control(const char* command, const AtspiApp& app, const std::string& role,
                              const std::string& name, int timeoutMs,
                              const std::optional<std::string>& description = std::nullopt);

  std::filesystem::path dir_;  // private runtime folder: sockets and logs
  pid_t daemonPid_ = -1;
  pid_t launcherPid_ = -1;
  std::string busAddress_;
  std::string a11yAddress_;
  bool ok_ = false;
  std::string lastError_;
};

}  // namespace nimbar::test
