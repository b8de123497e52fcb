#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class QProcess;

namespace nimbar::test {

// One agent command-line tool as scripts/setup-realclients left it: the
// program to run, or the reason it is not there.
struct RealCliInstall {
  std::filesystem::path program;
  std::string skipReason;  // empty when `program` can run
};

// Looks the tool ("claude", "codex", "gemini") up in realclients.env of the
// set-up cache.
RealCliInstall findRealCli(const std::string& tool);

// The loopback model server of tests/realclient/fake_model_server.py: asks
// for one shell command, then answers with a short text. Stopped (by its pid)
// when the object goes away.
class FakeModelServer {
 public:
  FakeModelServer(const std::filesystem::path& logFile, const std::string& command,
                  const std::string& text);
  ~FakeModelServer();
  FakeModelServer(const FakeModelServer&) = delete;
  FakeModelServer& operator=(const FakeModelServer&) = delete;

  // 0 when the server did not start; `error()` then says why.
  int port() const { return port_; }
  const std::string& error() const { return error_; }
  std::string baseUrl() const;
  // Every request body received so far, in order.
  std::vector<nlohmann::json> requests() const;

 private:
  QProcess* process_ = nullptr;
  std::filesystem::path log_;
  int port_ = 0;
  std::string error_;
};

struct CliRun {
  bool finished = false;  // false when it had to be killed
  int exitCode = -1;
  std::string output;  // standard output and error, interleaved
};

// Runs `program` in `workDir` with nothing of this process's environment but
// the given variables (HOME, TMPDIR and PATH are always set: HOME to `home`,
// TMPDIR to a private folder inside it), standard input empty. Waits for it
// to end; a run that hangs is killed after a generous limit so the suite
// does not hang with it.
CliRun runCli(const std::filesystem::path& program, const std::vector<std::string>& args,
              const std::filesystem::path& home, const std::filesystem::path& workDir,
              const std::map<std::string, std::string>& env);

// This process's environment with HOME and CODEX_HOME in `home`: what
// Codex's app server runs with when a test asks it to trust our hooks.
std::vector<std::string> codexEnvironment(const std::filesystem::path& home);

}  // namespace nimbar::test
