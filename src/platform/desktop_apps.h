#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// Other applications on the desktop, addressed by bundle identifier as the
// session data names them. One table maps the identifiers to executables
// (ghostty, wezterm-gui, kitty, alacritty, code, code-insiders, cursor,
// windsurf, zed, warp-terminal); an identifier outside it is taken as an
// executable name itself. An application runs when a process of this user
// has that executable (/proc/<pid>/exe). Activating asks the window manager
// for _NET_ACTIVE_WINDOW and is true only when the root window reads back
// that window within 1 s; without a display, a window manager or on
// Wayland every activation is false. Blocking; meant for worker threads.
class DesktopApps {
 public:
  virtual ~DesktopApps() = default;

  virtual bool running(const std::string& bundle) = 0;
  // Whether some running application's identifier (by the table, else its
  // executable's name) begins with `prefix`.
  virtual bool runningWithPrefix(const std::string& prefix) = 0;
  // Activates the topmost window of the first running instance.
  virtual bool activate(const std::string& bundle) = 0;
  // Activates the topmost window that this process owns (_NET_WM_PID).
  virtual bool activatePid(int32_t pid) = 0;
  // The first of these processes that owns a top-level window.
  virtual std::optional<int32_t> windowOwner(const std::vector<int32_t>& pids) = 0;
  // The top-level windows the window manager lists for this process
  // (_NET_WM_PID), bottom to top.
  virtual std::vector<uint32_t> windowsOf(int32_t pid) = 0;
  // The listed top-level window that holds X window `window` (the window
  // itself or an ancestor of it), when this process owns it; none when no
  // listed window holds it or another process owns that one.
  virtual std::optional<uint32_t> ownedWindowHolding(int32_t pid, uint32_t window) = 0;
  // Activates one listed window; true once it reads back as active.
  virtual bool activateWindow(uint32_t window) = 0;
  // Activates the process's window whose _NET_WM_NAME contains the title.
  virtual bool raiseWindow(int32_t pid, const std::string& title) = 0;
  // The bundle identifier of a process's executable, by the table; none
  // outside it.
  virtual std::optional<std::string> bundleOf(int32_t pid) = 0;
  // The window the window manager names active (_NET_ACTIVE_WINDOW): its
  // owner (_NET_WM_PID, 0 when it names none), the owner's executable, the
  // window's _NET_WM_NAME and the window itself; none without a window
  // manager or an active window.
  struct ActiveWindow {
    int32_t pid = 0;
    std::string executable;
    std::string title;
    uint32_t window = 0;
  };
  virtual std::optional<ActiveWindow> activeWindow() = 0;
};

// The executables of a bundle identifier (the table above).
std::vector<std::string> desktopAppExecutables(const std::string& bundle);

std::unique_ptr<DesktopApps> makeDesktopApps();

// AppleScript has no counterpart here: every script is "not run".
class ScriptRunner {
 public:
  virtual ~ScriptRunner() = default;
  // The script's trimmed output, or none when it could not run, failed or
  // timed out.
  virtual std::optional<std::string> run(const std::string& source, const std::vector<std::string>& args,
                                         double timeout, const std::optional<std::vector<std::string>>& environment) = 0;
};

std::unique_ptr<ScriptRunner> makeScriptRunner();

// The desktop's Accessibility tree of other applications: not available
// here, so every desktop app counts as not running for it.
class AccessibilityTree {
 public:
  virtual ~AccessibilityTree() = default;
  virtual bool available() = 0;
};

std::unique_ptr<AccessibilityTree> makeAccessibilityTree();

}  // namespace nimbar
