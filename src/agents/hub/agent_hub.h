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
#include <set>
#include <utility>
#include <string>
#include <unordered_map>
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
// Three things it keeps, each under its own bound:
//  - Unfinished envelopes: connections are read side by side without
//    blocking the queue, each with its own buffer, a 1 s silence limit and an
//    8 MiB cap, so one silent or huge sender never delays another's answer.
//    Their bytes together stay within kUnfinishedBytesCap: past it the
//    connection holding the most gives way, one whose first bytes name an
//    event (or no mode yet) before any whose first bytes name a guard, gate
//    or held request; of those, which give way only when nothing else is
//    left, the oldest goes first: a sender that never finishes outlasts
//    every one that does.
//  - A gate that cannot be read whole (past the cap, silent, giving way to
//    the bound or at the descriptor ceiling) is never let through with
//    nothing: when its first bytes name mode "gate" and a gate source and
//    the danger guard is on, it gets the gate's deny with the reason, and
//    the log says which limit it met. Past the cap, silent or giving way to
//    the bound, what its sender still writes is read and let go (within the
//    silence limit, up to kCap bytes), so that a sender still writing reads
//    its answer instead of meeting a closed connection.
//  - Held requests ("wait", and a gate's dangerous call): each keeps its
//    connection, a watch on its peer and one on each of its processes while
//    the user takes. One is taken only while the descriptors open (the hub
//    keeps its own count of what it holds, and counts the rest of the
//    process at most once a second) stay two reserves below the limit. Past
//    that a permission request is answered with nothing (the agent asks in
//    its terminal) and a gated call is denied with the gate's deny and a
//    reason; neither is let through unasked.
//  - Held-back hand-overs: what goes to the main thread keeps the order in
//    which the connections were accepted. When the main thread falls behind
//    (kMainBacklog envelopes or kMainBacklogBytes handed over and not yet
//    taken) every hand-over waits, in that order, until it has caught up
//    halfway: events, guards' and gates' events, held requests, status
//    lines; then they go a part at a time as the main thread takes them,
//    what comes new behind them. Guards and gates are answered at once all
//    the same, and every connection is still read to its end, so no sender
//    is cut off. An event's sender is held back too: its connection stays
//    open while the event waits, unless the sender left (its descriptor is
//    closed then, within kSweepMs) or the descriptor is needed (near the
//    limit the oldest held-back senders are let go first). The waiting
//    bytes stay within kHeldBackBytesCap (each entry counted at least
//    kHeldBackEntryBytes): past it events and status lines are dropped
//    whole, counted and logged, those of the session (or, without one, the
//    connection) holding the most bytes first, its oldest first; a quiet
//    session's lone event goes last. Held requests, guards' and gates'
//    events are never dropped for it, and have a bound of their own within
//    it, kHeldBackKeptBytesCap: past that a guard's or gate's event (its
//    answer already went) waits as any other event does, and a request is
//    answered at once as when no descriptor is left for it.
// Accepting returns to the queue's event loop every kAcceptsPerPass
// connections, so hang-ups of held requests' senders are handled during a
// flood. Near the descriptor limit, for a connection accepted past the
// ceiling, the hub lets go of the oldest held-back sender, else of a denied
// gate's sender whose rest it reads, else closes the oldest connection still
// being read (one whose first bytes name a guard, gate or request last).
// When none is left to let go, it reads the new connection all the same,
// past the ceiling, and waits before accepting again.
class AgentHub : public std::enable_shared_from_this<AgentHub> {
 public:
  using Envelope = nlohmann::json;

  // How much may wait for the main thread; the constants below, unless a
  // test asks for less.
  struct Limits {
    std::size_t mainBacklog;
    std::size_t mainBacklogBytes;
    std::size_t heldBackBytes;
    std::size_t heldBackKeptBytes;
  };

  // `queue`: the serial queue it serves on; by default one of its own.
  static std::shared_ptr<AgentHub> create(std::filesystem::path home, std::shared_ptr<SerialQueue> queue = nullptr);
  static std::shared_ptr<AgentHub> create(std::filesystem::path home, std::shared_ptr<SerialQueue> queue,
                                          Limits limits);
  ~AgentHub();

  AgentHub(const AgentHub&) = delete;
  AgentHub& operator=(const AgentHub&) = delete;

  // Callbacks, set on the main thread before start(); each runs on the main
  // thread. A held request whose onRequest is unset (or whose hub is gone by
  // then) is answered with nothing. An event's or a held request's envelope
  // is the one the hub parsed, handed over to be kept or moved from: a large
  // one is never copied on its way to the main thread nor there.
  std::function<void(Envelope)> onEvent;
  std::function<void(Envelope, std::shared_ptr<AgentReplyChannel>)> onRequest;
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
  // The queue it serves on.
  SerialQueue& queue() const { return *queue_; }
  bool dangerGuard() const;
  // Out of descriptors: how many accepts failed for want of one, and how
  // many waits between tries ran out. A hub that waits fails about once a
  // wait; one that spins fails far more often. Any thread.
  struct DescriptorWaits {
    std::uint64_t refused = 0;
    std::uint64_t waited = 0;
  };
  DescriptorWaits descriptorWaits() const;
  // Bytes of unfinished envelopes being read now, over all connections. Any
  // thread.
  std::size_t unfinishedBytes() const { return unfinishedBytes_.load(); }
  static constexpr std::size_t kUnfinishedBytesCap = 16 * AgentEnvelopeBuffer::kCap;
  // Hand-overs held back while the main thread is behind: their bytes as
  // counted against kHeldBackBytesCap, and how many events were dropped for
  // that bound so far. Any thread.
  std::size_t heldBackBytes() const { return heldBackBytes_.load(); }
  std::uint64_t droppedEvents() const { return droppedEvents_.load(); }
  static constexpr std::size_t kHeldBackBytesCap = 128 * 1024 * 1024;
  // Of those, what is never dropped: held requests, guards' and gates'
  // events.
  static constexpr std::size_t kHeldBackKeptBytesCap = 32 * 1024 * 1024;
  static constexpr std::size_t kHeldBackEntryBytes = 1024;
  void setDangerGuard(bool on);  // any thread
  // Envelopes handed to the main thread and not yet taken there, and how
  // many times hand-overs were held back for them. Any thread.
  std::size_t waitingForMain() const { return mainWaiting_.load(); }
  std::uint64_t mainPauses() const { return mainPauses_.load(); }
  static constexpr std::size_t kMainBacklog = 4096;
  static constexpr std::size_t kMainBacklogBytes = 64 * 1024 * 1024;

 private:
  struct Reader;
  using Work = std::function<void()>;
  // A hand-over waiting its turn while the main thread is behind, by
  // (accept order, arrival).
  using HeldBackKey = std::pair<std::uint64_t, std::uint64_t>;
  struct HeldBack {
    Work work;
    std::size_t bytes = 0;    // the envelope's, as the main thread's backlog counts them
    std::size_t counted = 0;  // in heldBackBytes_
    UniqueFd sender;          // an event's sender, still connected
    // Empty for what is never dropped; else the session or connection it
    // is dropped with (see heldBackGroups_).
    std::string group;
  };
  // The droppable hand-overs held back of one session (or connection).
  struct HeldBackGroup {
    std::set<HeldBackKey> entries;
    std::size_t bytes = 0;
  };
  static std::int64_t nowMs();  // a steady clock's milliseconds
  // The limits that may end a connection before its envelope is whole,
  // and the reserve that may keep a whole gate from being held.
  enum class Limit { reserve, heldBack, sizeCap, silence, unfinishedBytes, descriptorCeiling };
  struct ReadResult {
    bool done = false;   // the connection needs no more reading
    bool heard = false;  // bytes arrived
    std::optional<AgentEnvelopeRead> value;
  };
  // What a hand-over carries besides its work: where it stands in the order
  // of acceptance, and for an event, whether it may be dropped and its
  // sender's connection, held back with it.
  struct Turn {
    std::uint64_t age = 0;
    bool droppable = false;
    UniqueFd sender;
    bool urgent = false;  // a held request: its batch goes at the end of the pass
  };

  AgentHub(std::filesystem::path home, std::shared_ptr<SerialQueue> queue, Limits limits);

  // On the queue.
  void startListening();
  void stopListening(bool removeFiles);
  bool takeSocketBack();  // what ensureListening asks
  void acceptAll();
  void pauseAccepting();
  bool keepsDescriptorFree(UniqueFd& connection);
  bool letOneConnectionGo();
  void beginReading(UniqueFd connection, std::uint64_t age);
  void watch(Reader& reader);
  void fellSilent(int connection);
  void recount(Reader& reader);
  void readAvailable(int connection);
  void boundUnfinishedBytes();
  int readerGivingWay(bool forDescriptor) const;
  void dropReader(int connection);
  bool deniesUnfinishedGate(int connection, AgentEnvelopeBuffer& buffer, Limit limit);
  void denyGate(int connection, const std::string& source, Limit limit);
  void drain(Reader& reader);
  void drainAvailable(Reader& reader);
  void giveMemoryBack();
  ReadResult readPieces(int connection, AgentEnvelopeBuffer& buffer);
  void endReading(int connection, std::optional<AgentEnvelopeRead> envelope);
  // `bytes`: how many the envelope took to read.
  void finishReading(UniqueFd connection, std::optional<AgentEnvelopeRead> envelope, std::size_t bytes,
                     std::uint64_t age);
  void dispatch(UniqueFd connection, Envelope envelope, std::size_t bytes, std::uint64_t age);
  void hold(UniqueFd connection, Envelope envelope, std::vector<pid_t> pids, std::size_t bytes,
            std::uint64_t age);
  bool roomToHold(int connection, std::size_t processes);
  std::size_t openDescriptors(bool fresh);
  void deliver(Envelope envelope, std::size_t bytes, Turn turn);
  void deliverBytes(std::string bytes, Turn turn);
  // `group`: the session a droppable event is dropped with, when it is held
  // back; its connection when empty.
  void handOver(Work work, std::size_t bytes, Turn turn, std::string group = {});
  bool holdsBack() const;
  bool roomToHoldBack(std::size_t bytes) const;  // for a held request
  void holdBack(Work work, std::size_t bytes, Turn turn, std::string group);
  void joinGroup(const HeldBackKey& key, const HeldBack& entry);
  void leaveGroup(const HeldBackKey& key, const HeldBack& entry);
  void forgetHeldBack(const HeldBackKey& key, const HeldBack& entry);
  void boundHeldBack();
  void dropHeldBack(const HeldBackKey& key);
  bool releaseHeldBackSender();
  void sweepLeftSenders();
  void closeLeftSenders(bool now);
  void flushHandOvers();
  void mainTook(std::size_t envelopes, std::size_t bytes);  // on the main thread
  bool mainBehind(std::size_t part) const;
  void resumeHandOvers();
  void endPass();  // what every pass over the sockets ends with
  void flushSoon();

  const std::filesystem::path home_;
  std::shared_ptr<SerialQueue> queue_;
  const Limits limits_;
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
  int ceiling_ = INT_MAX;  // connections accepted at or above it are moved below it when one can go
  std::map<int, std::unique_ptr<Reader>> readers_;  // by connection descriptor
  std::uint64_t accepted_ = 0;
  std::atomic<std::size_t> unfinishedBytes_{0};
  std::size_t releasedBytes_ = 0;  // let go since memory was last given back
  std::map<Limit, std::uint64_t> gatesDenied_;  // by the limit they met
  // Descriptors held by the held requests' channels, kept by the channels;
  // the rest of the process as last counted, and when.
  std::shared_ptr<std::atomic<std::size_t>> requestDescriptors_;
  std::size_t othersOpen_ = 0;
  std::int64_t othersCountedMs_ = -1;
  // Hand-overs held back while the main thread is behind, in order; the
  // keys of those whose sender is still connected.
  std::map<HeldBackKey, HeldBack> heldBack_;
  std::set<HeldBackKey> heldBackSenders_;
  // The droppable ones by session (or connection), and those groups by
  // their bytes, then by their newest entry's key: the last gives way
  // first.
  std::unordered_map<std::string, HeldBackGroup> heldBackGroups_;
  std::set<std::pair<std::size_t, HeldBackKey>> heldBackWeights_;
  std::uint64_t heldBackArrivals_ = 0;
  std::atomic<std::size_t> heldBackBytes_{0};
  std::size_t heldBackKept_ = 0;  // of heldBackBytes_, what is never dropped
  std::atomic<std::uint64_t> droppedEvents_{0};
  std::uint64_t droppedReported_ = 0;
  std::int64_t sendersCheckedMs_ = 0;
  std::unique_ptr<QTimer> sweep_;
  // What one pass over the sockets hands to the main thread, in order, to
  // go there together: a flood of hooks wakes the main thread once a pass,
  // not once an envelope.
  std::vector<Work> handOvers_;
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
  static constexpr int kAcceptsPerPass = 64;
  static constexpr int kSweepMs = 100;
  static constexpr std::size_t kResumePart = 16;
  // Within this many descriptors of the ceiling, held requests count the
  // rest of the process afresh.
  static constexpr std::size_t kNearCeiling = 512;
  // A batch goes once its envelopes' bytes reach this, so one turn of the
  // main thread's loop never takes many large envelopes at once.
  static constexpr std::size_t kHandOverBytes = 1024 * 1024;
};

}  // namespace nimbar
