#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nimbar::test {

// The hook script as it stands in the source tree.
std::filesystem::path hookScriptSource();

// A Unix socket server standing in for the application: it records every
// envelope (one per connection, read up to its final line feed) and answers
// each with `reply` (a line feed is added; an empty reply closes without
// data). A reply of nothing holds the connection open, unanswered, until the
// server goes away.
class EnvelopeServer {
 public:
  using Reply = std::function<std::optional<std::string>(const std::string& envelope)>;
  EnvelopeServer(const std::filesystem::path& socketPath, Reply reply);
  ~EnvelopeServer();
  EnvelopeServer(const EnvelopeServer&) = delete;
  EnvelopeServer& operator=(const EnvelopeServer&) = delete;

  std::vector<std::string> envelopes() const;
  int connections() const;

 private:
  void serve();
  std::string readEnvelope(int fd);

  std::filesystem::path path_;
  Reply reply_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::vector<int> held_;
  mutable std::mutex mutex_;
  std::vector<std::string> envelopes_;
  int connections_ = 0;
  std::thread thread_;
};

// One run of a hook command.
struct HookCall {
  std::vector<std::string> args{};    // after the program
  std::string input{};                // standard input
  std::map<std::string, std::string> env{};  // besides HOME and PATH
  std::string path = "/usr/bin:/bin";
  std::filesystem::path workDir{};    // default: the home folder
  std::string program = "/bin/sh";
};

struct HookOutcome {
  std::string out;
  std::string err;
  int exitCode = -1;
  long long pid = 0;
  std::string tty;  // the terminal the run had, as "pts/N"
};

// Runs the command in a clean environment (HOME = home, nothing else of the
// caller's) with a fresh pseudo-terminal as its controlling terminal. The Qt
// event loop runs while it waits.
HookOutcome runHook(const std::filesystem::path& home, const HookCall& call);

// Runs the hook script itself: /bin/sh <script> args...
HookOutcome runHookScript(const std::filesystem::path& home, const std::filesystem::path& script,
                          HookCall call);

}  // namespace nimbar::test
