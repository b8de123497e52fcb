#pragma once

#include "companion/link/fenwa_bridge.h"
#include "temp_home.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace nimbar::test {

// A temporary home with the stand-in companion installed through a desktop
// entry in its XDG data folder, and a link whose hooks record what arrives.
class LinkFixture {
 public:
  LinkFixture();
  ~LinkFixture();

  std::filesystem::path installedProgram() const { return home / "opt/Fenwa/Fenwa"; }
  std::filesystem::path control() const { return controlDir; }
  // Points the desktop entry at `program`.
  void installAt(const std::filesystem::path& program);
  std::string socketPath() const;

  // Starts `program` (default: the installed stand-in) listening on `path`
  // (default: the link's socket path), waits until it listens.
  void startCompanion(const std::filesystem::path& program = {}, const std::string& path = {},
                      const std::vector<std::string>& prefix = {});
  void makeBridge();
  void send(const std::string& bytes);  // waits until the companion wrote it
  void command(const std::string& word);
  std::string readLog() const;
  std::vector<nlohmann::json> readLines() const;
  int accepts() const;

  TempHome home;
  FenwaBridgeHooks hooks;
  std::unique_ptr<FenwaBridge> bridge;
  std::vector<std::string> updates, plugins, acks, opened, notices;
  std::vector<bool> links;
  std::atomic<int> pathAsked{0};
  std::string pathOverride;
  std::filesystem::path controlDir;  // non-empty: the path the link uses
  std::vector<pid_t> children;
  // Verdicts of the peer check (reader thread), in order.
  std::vector<std::string> peerVerdicts();
  void onMainRecord(const std::string& text);

 private:
  std::mutex peersLock;
  std::vector<std::string> peers;
};

}  // namespace nimbar::test
