#pragma once

#include "agents/hub/envelope_buffer.h"
#include "core/paths.h"
#include "core/fd/unique_fd.h"

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace nimbar {

class AgentReplyChannel;
class SerialQueue;

// The agent socket server on <home>/.zarn-nimbar/agents.sock. It reads one
// JSON envelope per connection on its serial queue "zarn.nimbar.agents",
// answers the modes that need an immediate answer ("guard", "gate") and
// hands events, held requests and status lines to the main thread. An event
// it has nothing to answer or route for goes there as its bytes and is
// parsed there, which keeps the queue free for the next hook.
//
// Connections are read side by side without blocking the queue: each keeps
// its own buffer, a 1 s silence limit and an 8 MiB cap, so one silent or huge
// sender never delays another's answer. All unfinished envelopes together
// hold at most kHeldBytesCap: past it the connections holding the most are
// refused, so that one sender's bytes never refuse another's small envelope.
// The hub keeps no connection on a descriptor near the process's limit: there
// it closes the oldest connection still being read instead, so that the rest
// of the program always finds descriptors for its event loops and files. A
// held request, which keeps its connection and its watches while the user
// takes, is taken only further below the limit: past that the request is
// answered at once with nothing, as when approvals in the panel are off.
// When the main thread falls behind (kMainBacklog envelopes or
// kMainBacklogBytes handed over and not yet taken) the hub holds the senders
// of events back until it has caught up halfway: it still accepts and reads
// every connection far enough to tell its mode, answers guards, gates and
// held requests as ever, and leaves an event's connection open and unread
// meanwhile. Nothing accepted is dropped.
class AgentHub : public std::enable_shared_from_this<AgentHub> {
 public:
  using Envelope = nlohmann::json;

  // `queue`: the serial queue it serves on; by default one of its own.
  static std::shared_ptr<AgentHub> create(std::filesystem::path home, std::shared_ptr<SerialQueue> queue = nullptr);
  ~AgentHub();

  AgentHub(const AgentHub&) = delete;
  AgentHub& operator=(const AgentHub&) = delete;

  // Callbacks, set on the main thread before start(); each runs on the main
  // thread. A held request whose onRequest is unset (or whose hub is gone by
  // then) is answered with nothing. An event's envelope is handed over to be
  // kept or moved from: a large one is never copied on the main thread.
  std::function<void(Envelope)> onEvent;
  std::function<void(const Envelope&, std::shared_ptr<AgentReplyChannel>)> onRequest;
  std::function<void(const Envelope&)> onStatusLine;

  // The three below return at once: the work runs on the hub's queue, after
  // what is queued there (a large envelope being read, say), so the main
  // thread never waits for it. `done`, when given, runs on the main thread
  // once the work is done.
  //
  // Binds and listens unless already listening; failures leave the hub not
  // listening. `done` gets whether the hub listens.
  void start(std::function<void(bool listening)> done = nullptr);
  // Stops listening; removes the socket and pid files only while this hub
  // still owns the socket path.
  void stop(std::function<void()> done = nullptr);
  // Takes the socket path back when it was lost to a process that is gone
  // (judged by agents.pid). `done` gets true only when it restarted the
  // listener.
  void ensureListening(std::function<void(bool restarted)> done = nullptr);

  // Whether the hub listens, as its queue last published it. Any thread.
  bool listening() const { return listening_.load(); }
  // Whether the socket path holds the socket this hub bound. Any thread.
  bool ownsSocket() const;
  std::filesystem::path socketPath() const;
  std::filesystem::path pidPath() const;
  const std::filesystem::path& home() const { return home_; }
  bool dangerGuard() const;
  // Out of descriptors: how many accepts failed for want of one, and how
  // many waits between tries ran out. A hub that waits fails about once a
  // wait; one that spins fails far more often. Any thread.
  struct DescriptorWaits {
    std::uint64_t refused = 0;
    std::uint64_t waited = 0;
  };
  DescriptorWaits descriptorWaits() const;
  // Bytes of unfinished envelopes held now, over all connections. Any thread.
  std::size_t heldBytes() const { return heldBytes_.load(); }
  static constexpr std::size_t kHeldBytesCap = 16 * AgentEnvelopeBuffer::kCap;
  void setDangerGuard(bool on);  // any thread
  // Envelopes handed to the main thread and not yet taken there, and how
  // many times events were held back for them. Any thread.
  std::size_t waitingForMain() const { return mainWaiting_.load(); }
  std::uint64_t mainPauses() const { return mainPauses_.load(); }
  static constexpr std::size_t kMainBacklog = 4096;
  static constexpr std::size_t kMainBacklogBytes = 64 * 1024 * 1024;

 private:
  struct Reader;
  struct ReadResult {
    bool done = false;   // the connection needs no more reading
    bool heard = false;  // bytes arrived
    std::optional<AgentEnvelopeRead> value;
    bool heldBack = false;  // an event, left unread while the main thread is behind
  };

  AgentHub(std::filesystem::path home, std::shared_ptr<SerialQueue> queue);

  // On the queue.
  void startListening();
  void stopListening(bool removeFiles);
  bool takeSocketBack();  // what ensureListening asks
  void acceptAll();
  void pauseAccepting();
  bool keepsDescriptorFree(UniqueFd& connection);
  void beginReading(UniqueFd connection);
  void watch(Reader& reader);
  bool holdsBack(int connection) const;
  bool heldBack(int connection, const std::optional<AgentEnvelopeRead>& whole) const;
  void park(Reader& reader);
  void recount(Reader& reader);
  void readAvailable(int connection);
  void boundHeldBytes();
  void dropReader(int connection);
  void giveMemoryBack();
  ReadResult readPieces(int connection, AgentEnvelopeBuffer& buffer);
  void endReading(int connection, std::optional<AgentEnvelopeRead> envelope);
  // `bytes`: how many the envelope took to read.
  void finishReading(UniqueFd connection, std::optional<AgentEnvelopeRead> envelope, std::size_t bytes);
  void dispatch(UniqueFd connection, Envelope envelope, std::size_t bytes);
  void hold(UniqueFd connection, const Envelope& envelope, std::vector<pid_t> pids, std::size_t bytes);
  bool roomToHold(int connection, std::size_t processes) const;
  void deliver(Envelope envelope, std::size_t bytes);
  void deliverBytes(std::string bytes);
  void handOver(std::function<void()> work, std::size_t bytes = 0);
  void flushHandOvers();
  void mainTook(std::size_t envelopes, std::size_t bytes);  // on the main thread
  bool mainBehind(std::size_t part) const;
  void resumeReading();
  void endPass();  // what every pass over the sockets ends with
  void flushSoon();

  const std::filesystem::path home_;
  std::shared_ptr<SerialQueue> queue_;
  mutable std::mutex flagLock_;
  bool guardOn_ = true;
  // Touched on the queue only.
  UniqueFd fd_;  // the listening socket
  // Published for any thread: whether fd_ is open, and the inode of the
  // socket file it bound (0: none).
  std::atomic<bool> listening_{false};
  std::atomic<std::uint64_t> boundInode_{0};
  std::unique_ptr<QSocketNotifier> source_;
  bool descriptorsReported_ = false;
  std::atomic<std::uint64_t> refused_{0};
  std::atomic<std::uint64_t> waited_{0};
  int ceiling_ = INT_MAX;  // the lowest descriptor to keep no connection on
  std::map<int, std::unique_ptr<Reader>> readers_;  // by connection descriptor
  std::map<std::uint64_t, int> readersByAge_;       // connection being read, by accept order
  std::map<std::uint64_t, int> parked_;             // event held back, by accept order
  std::uint64_t accepted_ = 0;
  std::atomic<std::size_t> heldBytes_{0};
  std::size_t releasedBytes_ = 0;  // let go since memory was last given back
  // What one pass over the sockets hands to the main thread, in order, to
  // go there together: a flood of hooks wakes the main thread once a pass,
  // not once an envelope.
  std::vector<std::function<void()>> handOvers_;
  std::size_t handOverBytes_ = 0;
  // A held request goes at once; events alone wait up to kEventGatherMs
  // for the next passes', so a run of hooks (each answered already, as a
  // guard is) wakes the main thread once, not once a connection.
  bool urgentHandOver_ = false;
  std::unique_ptr<QTimer> gather_;
  std::atomic<std::size_t> mainWaiting_{0};
  std::atomic<std::size_t> mainWaitingBytes_{0};
  std::atomic<std::uint64_t> mainPauses_{0};
  std::atomic<bool> pausedForMain_{false};
  std::atomic<bool> resumeAsked_{false};
  static constexpr int kEventGatherMs = 2;
  static constexpr std::size_t kHandOverBatch = 32;
  // A batch goes once its envelopes' bytes reach this, so one turn of the
  // main thread's loop never takes many large envelopes at once.
  static constexpr std::size_t kHandOverBytes = 1024 * 1024;
};

}  // namespace nimbar
