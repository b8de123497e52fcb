#pragma once

#include "core/fd/unique_fd.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace nimbar {

// One ordinary instance per user: an exclusive, non-blocking flock on
// ~/.zarn-nimbar/app.lock, held until the process ends (the system drops it
// on exit, also after a crash). The file stays empty and is never deleted.
class NimbarInstanceLock {
 public:
  NimbarInstanceLock() = default;
  ~NimbarInstanceLock();
  NimbarInstanceLock(const NimbarInstanceLock&) = delete;
  NimbarInstanceLock& operator=(const NimbarInstanceLock&) = delete;

  // What a try to take the lock found: taken (this object holds the lock
  // afterwards, also when it already held it), held by another process, or
  // a folder or file that cannot be made, so no instance can hold it. A
  // missing folder is created with mode 0700 (folders that exist keep
  // theirs), the file with mode 0600.
  enum class Outcome { taken, heldElsewhere, unavailable };
  Outcome acquire(const std::filesystem::path& file);
  int descriptor() const { return descriptor_.get(); }

 private:
  UniqueFd descriptor_;
};

// ~/.zarn-nimbar/app.lock for a home folder.
std::filesystem::path nimbarAppLockPath(const std::filesystem::path& home);

// ~/.zarn-nimbar/app.sock: where the running instance hears a second launch.
std::filesystem::path nimbarReopenSocketPath(const std::filesystem::path& home);

// The running instance's end of the hand-over: a Unix socket (mode 0600 in
// the private folder) on which each later launch sends its arguments. Only
// the holder of the lock listens, so a socket file found there is one an
// earlier instance left behind and is replaced. A peer of another user is
// refused. Peers are read without blocking, each on its own notifier, so a
// slow or silent peer never holds the main loop: a peer whose whole message
// has not arrived within `peerTime` is hung up, as are the oldest waiting
// peers beyond a few at once. Only arguments a launch can carry are taken
// (nimbarReopenArgument); any other list is refused with a log line. Out of
// descriptors it waits a moment between tries to accept, rather than spin.
class NimbarReopenListener {
 public:
  using Handler = std::function<void(std::vector<std::string> args)>;

  static constexpr std::chrono::milliseconds kPeerTime{1000};
  // Peers being read at once; a newer one hangs up the oldest.
  static constexpr size_t kPeersAtOnce = 8;

  explicit NimbarReopenListener(std::chrono::milliseconds peerTime = kPeerTime);
  ~NimbarReopenListener();
  NimbarReopenListener(const NimbarReopenListener&) = delete;
  NimbarReopenListener& operator=(const NimbarReopenListener&) = delete;

  // Listens on `path` and calls `reopened` on the main loop (a Qt
  // application must exist) for each launch heard. False when the socket
  // cannot be made; the path is then left alone.
  bool listen(const std::filesystem::path& path, Handler reopened);

  // Peers connected and not yet answered or hung up.
  size_t peersWaiting() const { return peers_.size(); }
  // Out of descriptors: accepts that failed for want of one, and waits
  // between tries that ran out. A listener that waits fails about once a
  // wait; one that spins fails far more often.
  uint64_t acceptsRefused() const { return refused_; }
  uint64_t acceptWaits() const { return waited_; }

 private:
  struct Peer;

  void accept();
  void read(Peer* peer);
  void drop(Peer* peer);
  void finish(Peer* peer);

  std::chrono::milliseconds peerTime_;
  UniqueFd socket_;
  std::filesystem::path path_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::vector<std::unique_ptr<Peer>> peers_;  // oldest first
  Handler reopened_;
  uint64_t refused_ = 0;
  uint64_t waited_ = 0;
};

// A later launch's end: sends `args` to the instance listening on `path`
// and waits for it to take them. Only the arguments a launch can carry are
// sent; the rest (Qt's own, say) stay with this process. The running instance may still be
// starting, so a socket that is not there yet or refuses is tried again
// until `wait` has passed. True once the instance answered.
bool nimbarHandOverLaunch(const std::filesystem::path& path, const std::vector<std::string>& args,
                          std::chrono::milliseconds wait);

}  // namespace nimbar
