#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace nimbar::test {

using nlohmann::json;
using namespace std::chrono_literals;

// How long a test waits for something that should happen at once; only a
// broken host ever reaches it.
inline constexpr auto patience = 10s;

// Stands in for the application: listens on ~/.zarn-nimbar/agents.sock and
// collects the one line each connection sends.
class FakeAgentApp {
 public:
  // With `backlog` 0 and nothing accepted, a second connection cannot get
  // through: an application that has stopped serving its socket.
  explicit FakeAgentApp(const std::filesystem::path& home, int backlog = 128);
  ~FakeAgentApp();
  FakeAgentApp(const FakeAgentApp&) = delete;
  FakeAgentApp& operator=(const FakeAgentApp&) = delete;

  // Waits until `count` envelopes in all have arrived; returns every one so
  // far (fewer when they never come).
  const std::vector<json>& waitFor(size_t count);
  // Takes every connection already made, without waiting (for after the
  // host has exited).
  const std::vector<json>& drain();
  const std::vector<json>& received() const { return received_; }

 private:
  bool acceptOne(int timeoutMs);
  int listener_ = -1;
  std::vector<json> received_;
};

// The real bridge program on pipes, with HOME pointed at a test home.
class BridgeProcess {
 public:
  // Runs `command` (default: the bridge itself) with `args` appended.
  BridgeProcess(const std::filesystem::path& home, std::vector<std::string> args = {},
                std::vector<std::string> command = {});
  ~BridgeProcess();
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  static std::filesystem::path program();

  // False once the program has stopped reading.
  bool writeRaw(const std::string& bytes);
  bool writeFrame(const std::string& body) { return writeRaw(frame(body)); }
  bool writeFrame(const json& message) { return writeFrame(message.dump()); }
  static std::string frame(const std::string& body);
  void closeInput();

  // The next frame on standard output; none when the output ends or is not
  // a whole frame in time.
  std::optional<json> readFrame();
  // Waits for the process to end; its exit status, or -1 when it was killed
  // by a signal or did not end in time.
  int waitExit();
  // Whatever the program wrote after its last frame read (after exit).
  std::string restOfOutput();

  pid_t pid() const { return pid_; }
  // The bridge's own pid, from the info file it publishes (it differs from
  // pid() when a launcher runs in between).
  std::optional<pid_t> hostPid() const;
  // Waits until the host serves its request socket (its info file is
  // written once the socket listens; the socket file alone appears a moment
  // earlier, at bind).
  bool waitUntilServing() const;
  std::filesystem::path socketPath() const;
  std::filesystem::path infoPath() const;

 private:
  std::filesystem::path home_;
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool exited_ = false;
};

// Sends `bytes` to a host's request socket and returns all it answers up to
// closing. With `closeWrite`, the client shuts its sending side after the
// bytes; otherwise it stays silent.
std::optional<std::string> askHost(const std::filesystem::path& socket, const std::string& bytes,
                                   bool closeWrite = false);

// A connected client socket kept open, for requests answered later.
class HostClient {
 public:
  HostClient(const std::filesystem::path& socket, const std::string& bytes);
  ~HostClient();
  // Everything until the host closes.
  std::string answer();

 private:
  int fd_ = -1;
};

// Polls `done` until it holds (true) or patience runs out (false).
bool eventually(const std::function<bool()>& done);

// The JSON object in a file (an empty object when it is missing or holds
// something else).
json readJson(const std::filesystem::path& path);

// Mode bits of a file, or -1.
int modeOf(const std::filesystem::path& path);

}  // namespace nimbar::test
