#pragma once

#include "core/fd/unique_fd.h"
#include "core/owned_thread.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace nimbar {

class FrameWriter;

// The host's request socket: the application connects, sends one JSON
// object and a newline, and gets one line back (or none) before the host
// closes the connection. "status" is answered at once; "focus" goes to the
// extension as a frame and is answered with the extension's "focus_result",
// or a time-out after 2 s.
class BrowserRequestServer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds focusTimeout{2000};
  static constexpr std::chrono::milliseconds receiveTimeout{1000};
  static constexpr size_t requestLimit = 65'536;

  // `status` is the whole answer to a "status" request.
  BrowserRequestServer(std::string socketPath, nlohmann::json status, FrameWriter& extension);
  // Stops serving: the event loop ends and every open connection closes.
  ~BrowserRequestServer();
  BrowserRequestServer(const BrowserRequestServer&) = delete;
  BrowserRequestServer& operator=(const BrowserRequestServer&) = delete;

  // Creates the folder (0700) and the socket (0600, never wider, not even
  // while it is made); false when it cannot be opened.
  bool listen();
  // Serves every client from one event loop on a thread of its own.
  void startAccepting();
  // Answers the open focus request `id` and closes its connection; does
  // nothing when it was answered or timed out already, or never issued.
  // Any thread.
  void replyFocus(int64_t id, const nlohmann::json& reply);

 private:
  // A client whose request line is still arriving.
  struct Reading {
    std::string bytes;
    Clock::time_point deadline;  // a second after its last data
  };
  struct PendingFocus {
    UniqueFd fd;
    Clock::time_point deadline;
  };

  void serve();
  void acceptClients();
  void readClient(int fd);
  void handleRequest(UniqueFd fd, const std::optional<std::string>& line);
  void startFocus(UniqueFd fd, const nlohmann::json& request);
  void expire(Clock::time_point now);
  int pollTimeoutMs(Clock::time_point now);

  std::string socketPath_;
  nlohmann::json status_;
  FrameWriter& extension_;
  UniqueFd listener_;
  UniqueFd wake_;  // an eventfd that ends the loop
  OwnedThread loop_;
  std::map<int, std::pair<UniqueFd, Reading>> reading_;  // loop thread only
  std::mutex pendingLock_;
  std::map<int64_t, PendingFocus> pendingFocus_;
  int64_t nextFocusId_ = 1;
  std::atomic<bool> stopping_{false};
};

// The first non-empty line of what a client sent, when it holds one.
std::optional<std::string> firstRequestLine(const std::string& bytes);

}  // namespace nimbar
