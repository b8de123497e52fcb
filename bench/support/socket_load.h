#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace nimbar::bench {

// Connects to a Unix socket, retrying while the listener's queue is full.
int connectTo(const std::filesystem::path& path);
void sendAll(int fd, const std::string& data);
std::string readToEnd(int fd);

// `clients` threads each send `perClient` envelopes, one connection each:
// connect, send, shut the write side, read until the server closes.
// `envelope(client, index)` makes each one.
void runClients(const std::filesystem::path& socket, int clients, int perClient,
                const std::function<std::string(int client, int index)>& envelope);

// A bare single-threaded AF_UNIX server: `serve` handles one connection,
// which is closed after it.
class BareServer {
 public:
  BareServer(const std::filesystem::path& path, std::function<void(int)> serve);
  ~BareServer();
  BareServer(const BareServer&) = delete;
  BareServer& operator=(const BareServer&) = delete;

 private:
  std::filesystem::path path_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace nimbar::bench
