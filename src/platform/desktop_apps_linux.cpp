/*
 * Finds this user's processes through /proc and their windows through X11 properties, and matches
 * the two by pid. A bundle identifier becomes executable names through one table, the names select
 * processes, and the pid property of the listed windows selects what to activate. Methods that
 * deal with windows open their own X connection, check ok() before using it and close it on
 * return, so calls share no X state. The script and accessibility factories return objects that
 * report nothing available.
 */
#include "platform/desktop_apps.h"

#include "platform/qt_x11_p.h"
#include "platform/wayland_session.h"

#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

namespace nimbar {

namespace {

// Built on first use and read in both directions: identifier to names in desktopAppExecutables,
// name to identifier in bundleOfExecutable.
const std::vector<std::pair<std::string, std::vector<std::string>>>& bundleTable() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> table{
      {"com.mitchellh.ghostty", {"ghostty"}},
      {"com.github.wez.wezterm", {"wezterm-gui"}},
      {"net.kovidgoyal.kitty", {"kitty"}},
      {"org.alacritty", {"alacritty"}},
      {"com.microsoft.VSCode", {"code"}},
      {"com.microsoft.VSCodeInsiders", {"code-insiders"}},
      {"com.todesktop.230313mzl4w4u92", {"cursor"}},
      {"com.exafunction.windsurf", {"windsurf"}},
      {"dev.zed.Zed", {"zed", "zed-editor"}},
      {"dev.warp.Warp-Stable", {"warp-terminal", "warp"}},
  };
  return table;
}

// Takes the file name from the target of the process's exe link. Empty when the link cannot be
// read, for instance because the process has ended.
std::string exeName(int32_t pid) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return ec ? std::string() : exe.filename().string();
}

// This user's processes with their executables' names, in /proc's order.
std::vector<std::pair<int32_t, std::string>> ownProcesses() {
  std::vector<std::pair<int32_t, std::string>> out;
  std::error_code ec;
  // With the error code, a /proc that cannot be opened gives an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    // Only all-digit entries are processes: "4242" passes, "self" does not. This also ensures that
    // stoi below gets digits.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat st {};
    // A process can end between the listing and this call; it is then skipped.
    if (::stat(entry.path().c_str(), &st) != 0 || st.st_uid != ::getuid()) continue;
    const int32_t pid = std::stoi(name);
    // The name may be empty here, so users of this list have to allow for that.
    out.emplace_back(pid, exeName(pid));
  }
  return out;
}

// This user's processes whose executable is one of `names`, lowest pid first.
std::vector<int32_t> processesOf(const std::vector<std::string>& names) {
  std::vector<int32_t> out;
  for (const auto& [pid, exe] : ownProcesses())
    if (std::find(names.begin(), names.end(), exe) != names.end()) out.push_back(pid);
  // Gives activate() a fixed order in which to try the processes, whatever order /proc lists them
  // in.
  std::sort(out.begin(), out.end());
  return out;
}

// The identifier of an executable: the table's, else its own name.
std::string bundleOfExecutable(const std::string& exe) {
  // "zed-editor" gives "dev.zed.Zed", while a name outside the table comes back unchanged;
  // bundleOf relies on that to tell the two apart.
  for (const auto& [bundle, names] : bundleTable())
    if (std::find(names.begin(), names.end(), exe) != names.end()) return bundle;
  return exe;
}

// One X connection of its own for the calling worker; closed at the end.
class X11Session {
 public:
  // Each early return leaves root_ at 0, which makes ok() false.
  X11Session() {
    const char* name = std::getenv("DISPLAY");
    // A Wayland session is turned away even when DISPLAY is set, as it is under Xwayland.
    if (!name || !*name || nimbarWaylandSession()) return;
    int screen = 0;
    c_ = xcb_connect(name, &screen);
    // xcb_connect returns a connection object even on failure, and it still has to be
    // disconnected, so c_ is kept for the destructor.
    if (xcb_connection_has_error(c_)) return;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    // xcb_connect took the screen number from the display name: ":0.1" gives 1, so the iterator
    // moves one step. If the screens run out first, root_ stays 0.
    for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
    if (it.rem) root_ = it.data->root;
  }
  ~X11Session() {
    if (c_) xcb_disconnect(c_);
  }
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  bool ok() const { return c_ && !xcb_connection_has_error(c_) && root_; }

  // Client windows, bottom to top.
  std::vector<uint32_t> stacking() {
    auto list = x11Cardinals(c_, root_, x11Atom(c_, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    return list ? *list : std::vector<uint32_t>{};
  }
  // 0 stands for a window without a readable pid, so a caller must not take 0 for a real process.
  int32_t pidOf(uint32_t window) {
    auto pid = x11Cardinals(c_, window, x11Atom(c_, "_NET_WM_PID"), XCB_ATOM_CARDINAL);
    return pid && !pid->empty() ? static_cast<int32_t>(pid->front()) : 0;
  }
  std::string titleOf(uint32_t window) {
    // The length counts 32-bit units, so up to 16384 bytes of title are read. A property of
    // another type yields no bytes and thus an empty title.
    auto cookie = xcb_get_property(c_, 0, window, x11Atom(c_, "_NET_WM_NAME"), x11Atom(c_, "UTF8_STRING"), 0, 4096);
    auto* reply = xcb_get_property_reply(c_, cookie, nullptr);
    if (!reply) return {};
    // The property value is not NUL-terminated, so its length is passed explicitly.
    std::string out(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return out;
  }
  std::optional<uint32_t> active() {
    auto now = x11Cardinals(c_, root_, x11Atom(c_, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    // The property can hold 0, meaning that no window is active.
    if (!now || now->empty() || now->front() == 0) return std::nullopt;
    return now->front();
  }
  // The client window that is `window` or holds it as a descendant.
  std::optional<uint32_t> clientHolding(uint32_t window) {
    const auto list = stacking();
    // Climbs from the window through its parents until one is in the client list. If 30 lies in 20
    // and 20 is listed, 30 gives 20. The root, a zero parent or 64 levels end the climb, and each
    // level costs a round trip to the server.
    for (int depth = 0; window && window != root_ && depth < 64; ++depth) {
      if (std::find(list.begin(), list.end(), window) != list.end()) return window;
      auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr);
      if (!tree) return std::nullopt;
      window = tree->parent;
      std::free(tree);
    }
    return std::nullopt;
  }
  // The topmost client window owned by one of the pids.
  std::optional<uint32_t> topmostOf(int32_t pid, const std::string& title = {}) {
    auto list = stacking();
    // The list runs bottom to top, so walking it backwards meets the topmost match first. An empty
    // title accepts any window of the process.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
      if (pidOf(*it) == pid && (title.empty() || titleOf(*it).find(title) != std::string::npos)) return *it;
    return std::nullopt;
  }
  // Asks for the window to be active; true once the root reads it back.
  bool activate(uint32_t window) {
    const xcb_atom_t active = x11Atom(c_, "_NET_ACTIVE_WINDOW");
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = active;
    message.data.data32[0] = 2;  // a pager: obeyed without focus-stealing prevention
    message.data.data32[1] = XCB_CURRENT_TIME;
    // The message goes to the root window with the substructure masks because that is where a
    // window manager listens for such requests.
    xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    // xcb buffers requests, so the message is pushed out before the wait begins.
    xcb_flush(c_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // The window manager is free to ignore the request, so only the property counts as proof. It
    // is read about every 20 ms, at most some 50 times; a window that is already active can
    // succeed on the first read.
    while (std::chrono::steady_clock::now() < deadline) {
      auto now = x11Cardinals(c_, root_, active, XCB_ATOM_WINDOW);
      if (now && !now->empty() && now->front() == window) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
};

class LinuxDesktopApps : public DesktopApps {
 public:
  bool running(const std::string& bundle) override { return !processesOf(desktopAppExecutables(bundle)).empty(); }

  bool runningWithPrefix(const std::string& prefix) override {
    // Processes without a readable name are skipped, since their empty name would match an empty
    // prefix.
    for (const auto& [pid, exe] : ownProcesses())
      if (!exe.empty() && bundleOfExecutable(exe).starts_with(prefix)) return true;
    return false;
  }

  bool activate(const std::string& bundle) override {
    X11Session x;
    if (!x.ok()) return false;
    // Processes without a listed window are passed over. The first one with a window decides the
    // result: if its activation fails, no later process is tried.
    for (int32_t pid : processesOf(desktopAppExecutables(bundle)))
      if (auto window = x.topmostOf(pid)) return x.activate(*window);
    return false;
  }

  bool activatePid(int32_t pid) override {
    X11Session x;
    if (!x.ok()) return false;
    auto window = x.topmostOf(pid);
    return window && x.activate(*window);
  }

  std::optional<int32_t> windowOwner(const std::vector<int32_t>& pids) override {
    X11Session x;
    if (!x.ok()) return std::nullopt;
    // The owners are collected once, so the server is not asked again for each pid.
    std::vector<int32_t> owners;
    for (uint32_t window : x.stacking()) owners.push_back(x.pidOf(window));
    // The order of `pids` decides, not the stacking: for {7, 5} with windows of both, 7 is
    // returned. Pid 0 is left out because pidOf gives 0 for windows without an owner.
    for (int32_t pid : pids)
      if (pid > 0 && std::find(owners.begin(), owners.end(), pid) != owners.end()) return pid;
    return std::nullopt;
  }

  std::vector<uint32_t> windowsOf(int32_t pid) override {
    X11Session x;
    std::vector<uint32_t> out;
    if (!x.ok()) return out;
    for (uint32_t window : x.stacking())
      if (x.pidOf(window) == pid) out.push_back(window);
    return out;
  }

  std::optional<uint32_t> ownedWindowHolding(int32_t pid, uint32_t window) override {
    X11Session x;
    // Without the pid check, pid 0 would match a window that names no owner.
    if (!x.ok() || pid <= 0) return std::nullopt;
    auto client = x.clientHolding(window);
    if (!client || x.pidOf(*client) != pid) return std::nullopt;
    return client;
  }

  bool activateWindow(uint32_t window) override {
    X11Session x;
    return x.ok() && window && x.activate(window);
  }

  bool raiseWindow(int32_t pid, const std::string& title) override {
    // topmostOf takes an empty title as "any window", so it is refused here.
    if (title.empty()) return false;
    X11Session x;
    if (!x.ok()) return false;
    auto window = x.topmostOf(pid, title);
    return window && x.activate(*window);
  }

  std::optional<std::string> bundleOf(int32_t pid) override {
    const auto exe = exeName(pid);
    if (exe.empty()) return std::nullopt;
    const auto bundle = bundleOfExecutable(exe);
    // An unchanged name means that the table has no entry for it.
    return bundle != exe ? std::optional(bundle) : std::nullopt;
  }

  std::optional<ActiveWindow> activeWindow() override {
    X11Session x;
    if (!x.ok()) return std::nullopt;
    auto window = x.active();
    if (!window) return std::nullopt;
    ActiveWindow out;
    out.pid = x.pidOf(*window);
    // Without an owner the executable stays empty, but the title and window are still reported.
    if (out.pid > 0) out.executable = exeName(out.pid);
    out.title = x.titleOf(*window);
    out.window = *window;
    return out;
  }
};

class NoScriptRunner : public ScriptRunner {
 public:
  std::optional<std::string> run(const std::string&, const std::vector<std::string>&, double,
                                 const std::optional<std::vector<std::string>>&) override {
    return std::nullopt;
  }
};

class NoAccessibilityTree : public AccessibilityTree {
 public:
  bool available() override { return false; }
};

}  // namespace

std::vector<std::string> desktopAppExecutables(const std::string& bundle) {
  for (const auto& [id, names] : bundleTable())
    if (id == bundle) return names;
  // A list holding an empty name would match processes whose executable could not be read, so an
  // empty identifier gives no names at all.
  if (bundle.empty()) return {};
  return {bundle};
}

std::unique_ptr<DesktopApps> makeDesktopApps() { return std::make_unique<LinuxDesktopApps>(); }
std::unique_ptr<ScriptRunner> makeScriptRunner() { return std::make_unique<NoScriptRunner>(); }
std::unique_ptr<AccessibilityTree> makeAccessibilityTree() { return std::make_unique<NoAccessibilityTree>(); }

}  // namespace nimbar
