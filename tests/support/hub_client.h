#pragma once

#include <QProcess>

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace nimbar::test {

// A real client process on the agent socket (OpenBSD netcat, or python3 for
// the trickling sender). `how` it talks:
//   send      write, then read the answer until the hub closes
//   halfclose write, shut down the writing side, then read the answer
//   trickle   write, then keep sending one space every 0.2 s, reading nothing
//             (the constructor returns once the first bytes are out)
// Started with posix_spawn rather than QProcess, so the tests that use it
// also run under ThreadSanitizer (see kQProcessSpoilsThreadSanitizer).
class HubClient {
 public:
  HubClient(const std::filesystem::path& socket, const std::string& how, const std::string& data);
  ~HubClient();
  HubClient(const HubClient&) = delete;
  HubClient& operator=(const HubClient&) = delete;

  // Whether the client program started at all.
  bool started() const { return pid_ > 0; }
  // Waits (running the event loop) until the process ends.
  bool finish(int timeoutMs = 10000);
  bool running() const;
  // Kills the process; its connection closes with it.
  void kill();
  qint64 pid() const { return pid_; }
  // What the hub answered (what the client wrote so far).
  std::string answer() const;
  // The client program's exit code and what it wrote on standard error.
  int exitCode() const;
  std::string errors() const;

 private:
  void collect() const;

  pid_t pid_ = -1;
  int output_ = -1;
  int errorOutput_ = -1;
  std::thread writer_;
  mutable int status_ = -1;  // once reaped
  mutable std::string answer_;
  mutable std::string errors_;
};

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizerBuild = true;
#else
inline constexpr bool kThreadSanitizerBuild = false;
#endif

// Under ThreadSanitizer a test that starts programs through QProcess is
// skipped with this reason: Qt vforks, and until the child execs, its libc
// calls run the sanitizer's bookkeeping on this process's own memory, which
// leaves it wrong (it stops watching this thread, then reports races that are
// not there, or dies as after a fork).
inline constexpr const char* kQProcessSpoilsThreadSanitizer =
    "QProcess vforks, and its child's libc calls corrupt ThreadSanitizer's state in this process";
inline constexpr bool kSkipQProcessTests = kThreadSanitizerBuild;

// Under ThreadSanitizer the unoptimised hub reads well under 1 MiB a second
// (every byte it scans is checked): a test that passes a hundred MiB or more
// through it is skipped there with this reason; the address sanitizer's and
// the optimised builds run it.
inline constexpr const char* kTooMuchForThreadSanitizer =
    "passes 100 MiB and more through the hub, which an unoptimised ThreadSanitizer build reads too slowly";
inline constexpr bool kSkipVolumeTests = kThreadSanitizerBuild;

// A descriptor connected to the agent socket from this process, or -1; the
// caller closes it.
int connectToHub(const std::filesystem::path& socket);

// A connection made from this process, for tests that time its pieces or
// open many at once (from any thread). Closed with the object.
class HubConnection {
 public:
  explicit HubConnection(const std::filesystem::path& socket);
  ~HubConnection();
  HubConnection(const HubConnection&) = delete;
  HubConnection& operator=(const HubConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Writes all of `data`; false when the connection failed.
  bool write(std::string_view data);
  // Whether the hub has read every byte written so far.
  bool allRead() const;
  // Shuts down the writing side and reads the answer until the hub closes.
  std::string finish();

 private:
  int fd_ = -1;
};

// Connections made from this process that each write their first bytes
// whole and then never finish: a thread of their own adds one "x" to each
// every 0.2 s, so that none falls silent. Closed with the object.
class TricklingConnections {
 public:
  explicit TricklingConnections(std::filesystem::path socket);
  ~TricklingConnections();
  TricklingConnections(const TricklingConnections&) = delete;
  TricklingConnections& operator=(const TricklingConnections&) = delete;

  // Connects one more and writes `head`; false when that failed.
  bool add(std::string_view head);
  std::size_t size() const;
  // What the hub has written to connection `i` so far, read without
  // waiting, and whether it has closed its side (or the whole connection).
  struct Heard {
    std::string answer;
    bool ended = false;
  };
  Heard heard(std::size_t i);

 private:
  std::filesystem::path socket_;
  mutable std::mutex lock_;
  std::vector<int> fds_;
  std::vector<Heard> heard_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Runs a client to its end and returns the answer.
std::string exchange(const std::filesystem::path& socket, const std::string& how,
                     const std::string& data);

}  // namespace nimbar::test
