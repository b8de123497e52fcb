#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace nimbar {

// The native-messaging manifests through which a Chromium browser starts
// the host program zarn-nimbar-bridge for the browser extension.

struct BrowserBridgeTarget {
  std::string name;  // "Google Chrome"
  std::string root;  // the browser's folder below the configuration folder
  // Sandboxed packagings (snap, Flatpak) keep the folder below the home
  // folder instead: root is then relative to the home.
  bool underHome = false;
};

// The supported browsers, in the order they are shown.
const std::vector<BrowserBridgeTarget>& browserBridgeTargets();

// The extensions allowed to start the host and the store page of ours
// (build settings).
const std::vector<std::string>& browserBridgeExtensionIds();
const std::string& browserBridgeStoreURL();

// The manifest for a host program at `helper`.
nlohmann::json browserBridgeManifest(const std::string& helper,
                                     const std::vector<std::string>& ids = browserBridgeExtensionIds());

// The host program beside this process's executable.
std::string browserBridgeHelperPath();

class BrowserBridgeInstaller {
 public:
  // The current user's home and the host program beside the executable.
  BrowserBridgeInstaller();
  BrowserBridgeInstaller(std::filesystem::path home, std::string helper = browserBridgeHelperPath());

  const std::filesystem::path& home() const { return home_; }
  const std::string& helper() const { return helper_; }

  // $XDG_CONFIG_HOME, else <home>/.config.
  std::filesystem::path support() const;
  std::filesystem::path manifestURL(const std::string& root) const;
  // The browser's folder, and its manifest file.
  std::filesystem::path folder(const BrowserBridgeTarget& target) const;
  std::filesystem::path manifestURL(const BrowserBridgeTarget& target) const;

  // The browsers whose folder exists, in table order.
  std::vector<BrowserBridgeTarget> browsers() const;
  // Names of present browsers whose manifest points at `helper`.
  std::vector<std::string> installed() const;
  bool helperAvailable() const;
  // A manifest file exists for any supported browser.
  bool anyManifest() const;
  // Writes the manifest into every present browser (unchanged files are
  // left alone); the names holding it afterwards. Nothing without an
  // executable host program.
  std::vector<std::string> install() const;
  // Removes every manifest; failures are ignored.
  void uninstall() const;
  // install() when any manifest exists (start-up, off the main thread).
  void refreshIfInstalled() const;

 private:
  std::filesystem::path home_;
  std::string helper_;
};

}  // namespace nimbar
