#pragma once

#include "release_fixture.h"
#include "temp_home.h"

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace nimbar::test {

// An installed test tree (the stand-in program as ZarnNimbar) under a
// temporary home, a staged newer one beside it, and a private restart
// folder holding the tests' build of the helper.
class HelperScene {
 public:
  HelperScene(const std::string& installedVersion = "1.0.0",
              const std::string& stagedVersion = "1.1.0");
  ~HelperScene();

  const std::filesystem::path& home() const { return home_.path(); }
  std::filesystem::path installed() const { return home_ / "apps" / "ZarnNimbar"; }
  std::filesystem::path staging() const { return staging_; }
  std::filesystem::path staged() const { return staging_ / "ZarnNimbar"; }
  std::filesystem::path restart() const { return restart_; }
  std::filesystem::path marker() const { return restart_ / "ready"; }
  const ReleaseKey& key() const { return key_; }

  // Starts the installed program; its pid once it has recorded its start.
  pid_t startInstalled();
  // The helper copy run with these arguments (after the program path) and
  // extra environment, its standard error to `errors`; its pid.
  pid_t startHelper(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& extraEnv = {},
                    const std::filesystem::path& errors = "/dev/null");
  std::vector<std::string> goodArguments(pid_t pid) const;

  // Waits for a child and gives its exit status (-1 when killed).
  static int waitExit(pid_t pid);
  // "<version> <pid>" lines of every start so far.
  std::vector<std::pair<std::string, pid_t>> starts() const;
  // Waits until there are `count` starts.
  bool waitStarts(std::size_t count) const;
  std::string installedVersion() const;

 private:
  std::map<std::string, std::string> environment() const;

  TempHome home_;
  ReleaseKey key_;
  std::filesystem::path staging_;
  std::filesystem::path restart_;
  std::vector<pid_t> started_;
};

}  // namespace nimbar::test
