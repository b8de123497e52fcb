#include "agents/sources/browser_manifests.h"

#include "core/files.h"
#include "core/json/json_read.h"
#include "core/log.h"
#include "core/browser_bridge_paths.h"
#include "core/xdg.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

#include <unistd.h>

#ifndef NIMBAR_BROWSER_EXTENSION_ID
#define NIMBAR_BROWSER_EXTENSION_ID "aaaabbbbccccddddeeeeffffgggghhhh"
#endif
#ifndef NIMBAR_BROWSER_STORE_URL
#define NIMBAR_BROWSER_STORE_URL "https://chromewebstore.google.com/search/Zarn%20Nimbar"
#endif

namespace nimbar {

namespace {

bool executable(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

std::string serialised(const std::string& helper) { return browserBridgeManifest(helper).dump(2) + "\n"; }

}  // namespace

const std::vector<BrowserBridgeTarget>& browserBridgeTargets() {
  static const std::vector<BrowserBridgeTarget> targets = {
      {"Google Chrome", "google-chrome"},
      {"Chrome Beta", "google-chrome-beta"},
      {"Chrome Dev", "google-chrome-unstable"},
      {"Chrome for Testing", "google-chrome-for-testing"},
      {"Chromium", "chromium"},
      {"Microsoft Edge", "microsoft-edge"},
      {"Edge Beta", "microsoft-edge-beta"},
      {"Edge Dev", "microsoft-edge-dev"},
      {"Brave", "BraveSoftware/Brave-Browser"},
      {"Brave Beta", "BraveSoftware/Brave-Browser-Beta"},
      {"Vivaldi", "vivaldi"},
      {"Opera", "opera"},
      // Snap and Flatpak packagings, in their sandboxes' folders.
      {"Chromium (snap)", "snap/chromium/common/chromium", true},
      {"Brave (snap)", "snap/brave/current/.config/BraveSoftware/Brave-Browser", true},
      {"Chromium (Flatpak)", ".var/app/org.chromium.Chromium/config/chromium", true},
      {"Google Chrome (Flatpak)", ".var/app/com.google.Chrome/config/google-chrome", true},
      {"Brave (Flatpak)", ".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser", true},
      {"Microsoft Edge (Flatpak)", ".var/app/com.microsoft.Edge/config/microsoft-edge", true},
  };
  return targets;
}

const std::vector<std::string>& browserBridgeExtensionIds() {
  static const std::vector<std::string> ids = {NIMBAR_BROWSER_EXTENSION_ID};
  return ids;
}

const std::string& browserBridgeStoreURL() {
  static const std::string url = NIMBAR_BROWSER_STORE_URL;
  return url;
}

nlohmann::json browserBridgeManifest(const std::string& helper, const std::vector<std::string>& ids) {
  nlohmann::json origins = nlohmann::json::array();
  for (const auto& id : ids) origins.push_back("chrome-extension://" + id + "/");
  return {{"name", std::string(browserBridgeHostName)},
          {"description", "Zarn Nimbar browser chats bridge"},
          {"path", helper},
          {"type", "stdio"},
          {"allowed_origins", std::move(origins)}};
}

std::string browserBridgeHelperPath() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return (self.parent_path() / "zarn-nimbar-bridge").string();
}

BrowserBridgeInstaller::BrowserBridgeInstaller() : BrowserBridgeInstaller(userHome()) {}

BrowserBridgeInstaller::BrowserBridgeInstaller(std::filesystem::path home, std::string helper)
    : home_(std::move(home)), helper_(std::move(helper)) {}

std::filesystem::path BrowserBridgeInstaller::support() const {
  return xdgConfigHome(home_);
}

std::filesystem::path BrowserBridgeInstaller::manifestURL(const std::string& root) const {
  return manifestURL(BrowserBridgeTarget{"", root});
}

std::filesystem::path BrowserBridgeInstaller::folder(const BrowserBridgeTarget& target) const {
  return (target.underHome ? home_ : support()) / target.root;
}

std::filesystem::path BrowserBridgeInstaller::manifestURL(const BrowserBridgeTarget& target) const {
  return folder(target) / "NativeMessagingHosts" / (std::string(browserBridgeHostName) + ".json");
}

std::vector<BrowserBridgeTarget> BrowserBridgeInstaller::browsers() const {
  std::vector<BrowserBridgeTarget> present;
  std::error_code error;
  for (const auto& target : browserBridgeTargets())
    if (std::filesystem::is_directory(folder(target), error)) present.push_back(target);
  return present;
}

std::vector<std::string> BrowserBridgeInstaller::installed() const {
  std::vector<std::string> names;
  for (const auto& target : browsers()) {
    const auto text = readStoredFile(manifestURL(target));
    const auto manifest = text.state == StoredFile::State::read ? parseJson(text.text) : std::nullopt;
    if (manifest && jsonMemberText(*manifest, "path") == helper_) names.push_back(target.name);
  }
  return names;
}

bool BrowserBridgeInstaller::helperAvailable() const { return executable(helper_); }

bool BrowserBridgeInstaller::anyManifest() const {
  for (const auto& target : browserBridgeTargets())
    if (pathPresence(manifestURL(target)) == PathPresence::present) return true;
  return false;
}

std::vector<std::string> BrowserBridgeInstaller::install() const {
  if (!helperAvailable()) return {};
  const std::string manifest = serialised(helper_);
  std::vector<std::string> names;
  for (const auto& target : browsers()) {
    const auto path = manifestURL(target);
    if (const auto now = readStoredFile(path); now.state != StoredFile::State::read || now.text != manifest) {
      std::error_code error;
      std::filesystem::create_directories(path.parent_path(), error);
      if (error || !writeFileAtomically(path, manifest, FileOwner::otherProgram)) {
        logLine(logHooks(), "browser bridge: cannot write " + path.string() + ": " +
                                (error ? error.message() : std::string("write failed")));
        continue;
      }
    }
    names.push_back(target.name);
  }
  return names;
}

void BrowserBridgeInstaller::uninstall() const {
  std::error_code error;
  for (const auto& target : browserBridgeTargets()) std::filesystem::remove(manifestURL(target), error);
}

void BrowserBridgeInstaller::refreshIfInstalled() const {
  if (anyManifest()) (void)install();
}

}  // namespace nimbar
