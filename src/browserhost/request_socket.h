#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace nimbar {

class FrameWriter;

// Writes `content` to `path` with mode 0600, replacing the file in one step
// (readers never see half of it); false on failure.
bool writePrivateFile(const std::string& path, const std::string& content);

// The host's request socket: the application connects, sends one JSON
// object and a newline, and gets one line back (or none) before the host
// closes the connection. "status" is answered at once; "focus" goes to the
// extension as a frame and is answered with the extension's "focus_result",
// or a time-out after 2 s.
class BrowserRequestServer {
 public:
  static constexpr std::chrono::milliseconds focusTimeout{2000};
  static constexpr std::chrono::milliseconds receiveTimeout{1000};
  static constexpr size_t requestLimit = 65'536;

  // `status` is the whole answer to a "status" request.
  BrowserRequestServer(std::string socketPath, nlohmann::json status, FrameWriter& extension);
  BrowserRequestServer(const BrowserRequestServer&) = delete;
  BrowserRequestServer& operator=(const BrowserRequestServer&) = delete;

  // Creates the folder (0700) and the socket (0600, never wider, not even
  // while it is made); false when it cannot be opened.
  bool listen();
  // Serves clients on a detached thread; the server must live as long as
  // the process.
  void startAccepting();
  // Answers the open focus request `id` and closes its connection; does
  // nothing when it was answered or timed out already, or never issued.
  void replyFocus(int64_t id, const nlohmann::json& reply);

 private:
  struct FocusTimer;
  struct PendingFocus {
    int fd;
    std::shared_ptr<FocusTimer> timer;
  };

  void acceptLoop();
  void handleClient(int fd);
  void startFocus(int fd, const nlohmann::json& request);
  void runTimeout(int64_t id, std::shared_ptr<FocusTimer> timer);

  std::string socketPath_;
  nlohmann::json status_;
  FrameWriter& extension_;
  int listener_ = -1;
  std::mutex pendingLock_;
  std::map<int64_t, PendingFocus> pendingFocus_;
  int64_t nextFocusId_ = 1;
};

// The first non-empty line of what a client sent: read until a newline,
// 65,536 bytes, the end of the stream or a second without data.
std::optional<std::string> readRequestLine(int fd);

}  // namespace nimbar
