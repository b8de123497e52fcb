#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// The application's side of browser chats: the running host programs
// (zarn-nimbar-bridge, one per browser with the extension), one request to
// a host, and bringing a chat's tab to the front.

// One running host as its info file ~/.zarn-nimbar/browser/<pid>.json tells.
struct BrowserBridgeConnection {
  int32_t pid = 0;
  std::string bundle;  // the browser's desktop-file id or executable name
  std::string socket;  // <folder>/<pid>.sock
  std::string extensionVersion;

  bool operator==(const BrowserBridgeConnection&) const = default;
};

// Where a web chat lives: the payload of the jump step for its tab.
struct AgentBrowserTab {
  std::string bridge;  // request socket of the host that reported it
  std::optional<int64_t> tab;
  std::optional<int64_t> window;
  std::string url;
  std::string bundle;

  bool operator==(const AgentBrowserTab&) const = default;
};

// The running hosts, info files in name order. The files of a host whose
// process is gone (only files named "<pid>.json" with that pid) are deleted
// with its socket; unreadable files are skipped and kept.
std::vector<BrowserBridgeConnection> browserBridgeConnections(const std::filesystem::path& home);

// Sends one JSON request line to a host's socket and reads one reply line
// (waiting at most `timeout` seconds for each send and receive); none on
// any failure or a reply that is not an object.
std::optional<nlohmann::json> browserBridgeRequest(const std::string& socket, const nlohmann::json& request,
                                                   int timeout);

// What focusing a tab does outside this process, called on the caller's
// (jump) queue: a filler that needs the main thread waits for it there.
// Empty members do nothing.
struct BrowserFocusHooks {
  // Brings the browser's window to the front.
  std::function<void(const std::string& bundle)> activateBrowser;
  // Opens an https address, in the browser of `bundle` when its desktop
  // file is known, else with the default handler. Empty: the built-in
  // opener (the desktop file's Exec as argv, else xdg-open).
  std::function<void(const std::string& url, const std::string& bundle)> openURL;
};
BrowserFocusHooks& browserFocusHooks();

// Brings the chat's tab to the front: asks the hosts listed for `home`
// (the tab's own host first, only when it is one of them; then those of the
// tab's browser) to focus the tab, else opens its https address. Blocks up
// to 3 s per host; never call it on the main thread.
bool focusBrowserTab(const AgentBrowserTab& tab, const std::filesystem::path& home);
bool focusBrowserTab(const AgentBrowserTab& tab);

// Opens `url` through the desktop file "<bundle>.desktop" (its Exec line as
// argv) when there is one, else through xdg-open; detached.
void openURLWithBrowser(const std::string& url, const std::string& bundle);

}  // namespace nimbar
