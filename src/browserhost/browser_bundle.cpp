#include "browserhost/browser_bundle.h"

#include <unistd.h>

#include <array>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

namespace nimbar {

namespace {

struct KnownBrowser {
  std::string_view tail;  // the executable's folder and file name
  std::string_view desktopId;
};

// The Chromium browsers of the manifest list that ship for Linux, by where
// their packages install the browser's main executable.
constexpr std::array knownBrowsers{
    KnownBrowser{"chrome/chrome", "google-chrome.desktop"},
    KnownBrowser{"chrome-beta/chrome", "google-chrome-beta.desktop"},
    KnownBrowser{"chrome-unstable/chrome", "google-chrome-unstable.desktop"},
    KnownBrowser{"chromium/chromium", "chromium.desktop"},
    KnownBrowser{"chromium-browser/chromium-browser", "chromium-browser.desktop"},
    KnownBrowser{"msedge/msedge", "microsoft-edge.desktop"},
    KnownBrowser{"msedge-beta/msedge", "microsoft-edge-beta.desktop"},
    KnownBrowser{"msedge-dev/msedge", "microsoft-edge-dev.desktop"},
    KnownBrowser{"brave/brave", "brave-browser.desktop"},
    KnownBrowser{"brave-beta/brave", "brave-browser-beta.desktop"},
    KnownBrowser{"brave-nightly/brave", "brave-browser-nightly.desktop"},
    KnownBrowser{"vivaldi/vivaldi-bin", "vivaldi-stable.desktop"},
    KnownBrowser{"vivaldi-snapshot/vivaldi-bin", "vivaldi-snapshot.desktop"},
    KnownBrowser{"opera/opera", "opera.desktop"},
    KnownBrowser{"opera-beta/opera-beta", "opera-beta.desktop"},
    KnownBrowser{"opera-developer/opera-developer", "opera-developer.desktop"},
};

constexpr int ancestorLimit = 6;

// The executable of a process; a browser updated while it runs shows its
// old path with " (deleted)" appended.
std::string executableOf(const std::filesystem::path& processDir) {
  std::error_code ec;
  std::string path = std::filesystem::read_symlink(processDir / "exe", ec).string();
  constexpr std::string_view deleted = " (deleted)";
  if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
  return path;
}

// The parent pid from /proc/<pid>/stat: the fourth field, counted after the
// command name, which ends at the last ")".
std::optional<pid_t> parentOf(const std::filesystem::path& processDir) {
  std::ifstream in(processDir / "stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string state;
  long parent = 0;
  if (!(fields >> state >> parent)) return std::nullopt;
  return static_cast<pid_t>(parent);
}

}  // namespace

std::string browserDesktopId(const std::string& executable) {
  const std::filesystem::path path(executable);
  const std::string tail = (path.parent_path().filename() / path.filename()).string();
  for (const auto& browser : knownBrowsers) {
    if (tail == browser.tail) return std::string(browser.desktopId);
  }
  return "";
}

std::string browserBundleFrom(pid_t parent, const std::filesystem::path& procRoot) {
  pid_t pid = parent;
  for (int step = 0; step < ancestorLimit && pid > 1; ++step) {
    const auto processDir = procRoot / std::to_string(pid);
    std::string id = browserDesktopId(executableOf(processDir));
    if (!id.empty()) return id;
    const auto next = parentOf(processDir);
    if (!next) break;
    pid = *next;
  }
  return "";
}

std::string browserBundle() { return browserBundleFrom(::getppid()); }

}  // namespace nimbar
