#include "agents/sources/browser_bridge.h"
#include "agents/sources/browser_manifests.h"
#include "core/browser_bridge_paths.h"

#include "temp_home.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace nimbar;
using nimbar::test::TempHome;
using nimbar::test::writeText;
using nlohmann::json;

namespace {

pid_t finishedPid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// A one-connection server that answers with `pieces`, one write each, then closes.
class PieceServer {
 public:
  PieceServer(const std::filesystem::path& path, std::vector<std::string> pieces) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    thread_ = std::thread([this, pieces = std::move(pieces)] {
      const int fd = ::accept(listener_, nullptr, nullptr);
      char buffer[256];
      received = std::string(buffer, std::max<ssize_t>(0, ::read(fd, buffer, sizeof buffer)));
      for (const auto& piece : pieces) {
        ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ::close(fd);
    });
  }
  ~PieceServer() {
    thread_.join();
    ::close(listener_);
  }
  std::string received;

 private:
  int listener_ = -1;
  std::thread thread_;
};

}  // namespace

TEST(BrowserBridge, ConnectionsDropExitedHosts) {
  TempHome home;
  const auto folder = browserBridgeDirectory(home.path());
  const pid_t gone = finishedPid();
  writeText(folder / (std::to_string(getpid()) + ".json"),
            json{{"pid", getpid()}, {"bundle", "chromium"}, {"extension", "1.2"}}.dump());
  writeText(folder / (std::to_string(gone) + ".json"), json{{"pid", gone}}.dump());
  writeText(folder / (std::to_string(gone) + ".sock"), "");
  writeText(folder / "other.json", json{{"pid", gone}}.dump());  // names another process: kept
  writeText(folder / "broken.json", "{");
  const auto hosts = browserBridgeConnections(home.path());
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0], (BrowserBridgeConnection{getpid(), "chromium",
                                               (folder / (std::to_string(getpid()) + ".sock")).string(), "1.2"}));
  EXPECT_FALSE(std::filesystem::exists(folder / (std::to_string(gone) + ".json")));
  EXPECT_FALSE(std::filesystem::exists(folder / (std::to_string(gone) + ".sock")));
  EXPECT_TRUE(std::filesystem::exists(folder / "other.json"));
  EXPECT_TRUE(std::filesystem::exists(folder / "broken.json"));
}

TEST(BrowserBridge, RequestsReadSplitAndUnterminatedReplies) {
  TempHome home;
  {
    PieceServer server(home / "a.sock", {R"({"ok":)", "true}\n", "ignored"});
    EXPECT_EQ(browserBridgeRequest((home / "a.sock").string(), {{"type", "focus"}}, 3), (json{{"ok", true}}));
    EXPECT_EQ(server.received, "{\"type\":\"focus\"}\n");
  }
  {
    PieceServer server(home / "b.sock", {R"({"ok":false})"});
    EXPECT_EQ(browserBridgeRequest((home / "b.sock").string(), json::object(), 3), (json{{"ok", false}}));
  }
  {
    PieceServer server(home / "c.sock", {"[1]\n"});
    EXPECT_EQ(browserBridgeRequest((home / "c.sock").string(), json::object(), 3), std::nullopt);
  }
  EXPECT_EQ(browserBridgeRequest((home / "missing.sock").string(), json::object(), 1), std::nullopt);
  EXPECT_EQ(browserBridgeRequest("/" + std::string(110, 'x'), json::object(), 1), std::nullopt);
}

TEST(BrowserManifests, InstallCheckAndRemove) {
  TempHome home;
  unsetenv("XDG_CONFIG_HOME");
  const auto helper = home / "bin/zarn-nimbar-bridge";
  BrowserBridgeInstaller none(home.path(), helper.string());
  EXPECT_TRUE(none.browsers().empty());
  EXPECT_FALSE(none.helperAvailable());
  std::filesystem::create_directories(home / ".config/chromium");
  std::filesystem::create_directories(home / ".config/BraveSoftware/Brave-Browser");
  EXPECT_TRUE(none.install().empty());  // no host program: nothing written
  EXPECT_FALSE(none.anyManifest());
  writeText(helper, "#!/bin/sh\n");
  ::chmod(helper.c_str(), 0755);
  BrowserBridgeInstaller installer(home.path(), helper.string());
  const std::vector<std::string> both = {"Chromium", "Brave"};
  EXPECT_EQ(installer.install(), both);
  const auto manifest = installer.manifestURL("chromium");
  EXPECT_EQ(manifest, home / ".config/chromium/NativeMessagingHosts/com.zarnnimbar.bridge.json");
  const json written = json::parse(nimbar::test::readText(manifest));
  EXPECT_EQ(written["path"], helper.string());
  EXPECT_EQ(written["allowed_origins"][0], "chrome-extension://" + browserBridgeExtensionIds()[0] + "/");
  // A second install finds identical bytes and leaves the file alone.
  const auto stamp = std::filesystem::last_write_time(manifest);
  EXPECT_EQ(installer.install(), both);
  EXPECT_EQ(std::filesystem::last_write_time(manifest), stamp);
  EXPECT_EQ(installer.installed(), both);
  // Another copy of the program: not installed until refreshed.
  BrowserBridgeInstaller moved(home.path(), (home / "bin").string() + "/../bin/zarn-nimbar-bridge");
  EXPECT_TRUE(moved.installed().empty());
  std::filesystem::remove_all(home / ".config/BraveSoftware");
  moved.refreshIfInstalled();
  EXPECT_EQ(moved.installed(), (std::vector<std::string>{"Chromium"}));
  installer.uninstall();
  EXPECT_FALSE(installer.anyManifest());
  EXPECT_TRUE(std::filesystem::is_directory(home / ".config/chromium/NativeMessagingHosts"));
}

TEST(BrowserManifests, TestingBuildsAndSandboxedPackagingsGetThemInTheirOwnFolders) {
  TempHome home;
  const char* before = std::getenv("XDG_CONFIG_HOME");
  const std::string kept = before ? before : "";
  const auto config = home / "xdg";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const auto helper = home / "bin/zarn-nimbar-bridge";
  writeText(helper, "#!/bin/sh\n");
  ::chmod(helper.c_str(), 0755);
  struct Case {
    const char* name;
    std::filesystem::path folder;
  };
  const std::vector<Case> cases{
      {"Chrome for Testing", config / "google-chrome-for-testing"},
      {"Chromium (snap)", home / "snap/chromium/common/chromium"},
      {"Brave (snap)", home / "snap/brave/current/.config/BraveSoftware/Brave-Browser"},
      {"Chromium (Flatpak)", home / ".var/app/org.chromium.Chromium/config/chromium"},
      {"Google Chrome (Flatpak)", home / ".var/app/com.google.Chrome/config/google-chrome"},
      {"Brave (Flatpak)", home / ".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser"},
      {"Microsoft Edge (Flatpak)", home / ".var/app/com.microsoft.Edge/config/microsoft-edge"},
  };
  std::vector<std::string> names;
  for (const auto& c : cases) {
    std::filesystem::create_directories(c.folder);
    names.push_back(c.name);
  }
  BrowserBridgeInstaller installer(home.path(), helper.string());
  // Only the browsers whose folder exists; nothing lands in the plain
  // configuration folders of the same browsers.
  EXPECT_EQ(installer.install(), names);
  for (const auto& c : cases) {
    const auto manifest = c.folder / "NativeMessagingHosts/com.zarnnimbar.bridge.json";
    ASSERT_TRUE(std::filesystem::exists(manifest)) << c.name;
    EXPECT_EQ(json::parse(nimbar::test::readText(manifest))["path"], helper.string()) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(config / "chromium"));
  EXPECT_FALSE(std::filesystem::exists(config / "google-chrome"));
  EXPECT_EQ(installer.installed(), names);
  installer.uninstall();
  EXPECT_FALSE(installer.anyManifest());
  if (before) setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}
