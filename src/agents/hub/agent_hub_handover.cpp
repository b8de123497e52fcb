// What the hub hands to the main thread, in the order it accepted the
// connections: batches while the main thread keeps up, held-back hand-overs
// (bounded, droppable events dropped whole) while it is behind.
#include "agents/hub/agent_hub.h"

#include "agents/hub/envelope.h"
#include "core/log.h"
#include "core/main_queue.h"
#include "core/serial_queue.h"

#include <QTimer>

#include <algorithm>
#include <poll.h>

namespace nimbar {

namespace {

// What events are dropped with under pressure: their agent tool's session.
std::string sessionGroup(std::string_view source, std::string_view session) {
  std::string group = "s";
  group.append(source).push_back('\0');
  group.append(session);
  return group;
}

// The source and the payload's session id of an envelope's bytes, read up to
// where both have been seen (the hook script writes them before the rest of
// the payload), without building the value.
class SessionScan : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::string> source, session;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool string(string_t& text) override {
    if (depth_ == 1 && key_ == "source" && !source) source = text;
    if (depth_ == 2 && inPayload_ && (key_ == "session_id" || key_ == "sessionId") && !session) session = text;
    return value();
  }
  bool start_object(std::size_t) override { return open(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (depth_ <= 2) key_ = name;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Goes on until both are known.
  bool value() { return !(source && session); }
  bool open() {
    if (depth_ == 1) inPayload_ = key_ == "payload";
    ++depth_;
    return true;
  }
  bool close() {
    if (--depth_ == 1) inPayload_ = false;
    return value();
  }
  int depth_ = 0;
  bool inPayload_ = false;
  std::string key_;
};

std::string sessionGroupOfBytes(std::string_view bytes) {
  SessionScan scan;
  nlohmann::json::sax_parse(bytes, &scan);
  if (!scan.session) return {};
  return sessionGroup(scan.source.value_or("claude"), *scan.session);
}

std::string sessionGroupOf(const nlohmann::json& envelope) {
  const auto payload = envelope.find("payload");
  if (payload == envelope.end() || !payload->is_object()) return {};
  const auto session = payload->find("session_id");
  if (session == payload->end() || !session->is_string()) return {};
  return sessionGroup(agentEnvelopeSource(envelope), session->get_ref<const std::string&>());
}

std::string connectionGroup(std::uint64_t age) { return "c" + std::to_string(age); }

std::size_t countedBytes(std::size_t bytes) { return std::max(bytes, AgentHub::kHeldBackEntryBytes); }

std::string sizeText(std::size_t bytes) {
  return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes >> 10) + " KiB";
}

}  // namespace

// Only what is held back is told apart by session: while nothing is, an
// event goes as it came.
void AgentHub::deliver(Envelope envelope, std::size_t bytes, Turn turn) {
  std::string group = holdsBack() ? sessionGroupOf(envelope) : std::string();
  handOver([weak = weak_from_this(), envelope = std::move(envelope)]() mutable {
    auto self = weak.lock();
    if (self && self->onEvent) self->onEvent(std::move(envelope));
  }, bytes, std::move(turn), std::move(group));
}

// Parsed and prepared on the main thread: bytes that are no object, a
// duplicate firing or a refused session id deliver nothing, as on the queue.
void AgentHub::deliverBytes(std::string bytes, Turn turn) {
  const std::size_t size = bytes.size();
  std::string group = holdsBack() ? sessionGroupOfBytes(bytes) : std::string();
  handOver([weak = weak_from_this(), bytes = std::move(bytes)] {
    auto self = weak.lock();
    if (!self || !self->onEvent) return;
    auto envelope = agentEnvelopeObject(bytes);
    if (!envelope) return;
    auto prepared = agentPreparedEnvelope(std::move(*envelope));
    if (prepared) self->onEvent(std::move(*prepared));
  }, size, std::move(turn), std::move(group));
}

// Goes into this pass's batch, or waits its turn behind what is held back.
// A batch with a held request in it goes at the end of the pass.
void AgentHub::handOver(Work work, std::size_t bytes, Turn turn, std::string group) {
  if (holdsBack()) {
    holdBack(std::move(work), bytes, std::move(turn), std::move(group));
    return;
  }
  turn.sender.reset();  // it needs no answer
  handOvers_.push_back(std::move(work));
  handOverBytes_ += bytes;
  urgentHandOver_ = urgentHandOver_ || turn.urgent;
  if (handOverBytes_ >= kHandOverBytes) flushHandOvers();
}

bool AgentHub::holdsBack() const { return pausedForMain_ || !heldBack_.empty(); }

// A held request that would wait behind what is held back is taken only
// within the bound of what is never dropped.
bool AgentHub::roomToHoldBack(std::size_t bytes) const {
  return !holdsBack() || heldBackKept_ + countedBytes(bytes) <= limits_.heldBackKeptBytes;
}

void AgentHub::holdBack(Work work, std::size_t bytes, Turn turn, std::string group) {
  const HeldBackKey key(turn.age, ++heldBackArrivals_);
  auto& entry = heldBack_[key];
  entry.work = std::move(work);
  entry.bytes = bytes;
  entry.counted = countedBytes(bytes);
  heldBackBytes_ += entry.counted;
  // A guard's or gate's event past the bound of what is never dropped
  // waits as any other event; a request never comes here past it.
  if (!turn.droppable && !turn.urgent && heldBackKept_ + entry.counted > limits_.heldBackKeptBytes) {
    turn.droppable = true;
    logOnce(logHub(), "held-back-kept",
            "agent socket: requests, guards' and gates' events waiting for the main thread fill " +
                sizeText(limits_.heldBackKeptBytes) + "; more guards' and gates' events may be dropped");
  }
  if (turn.droppable) {
    entry.group = group.empty() ? connectionGroup(turn.age) : std::move(group);
    joinGroup(key, entry);
  } else {
    heldBackKept_ += entry.counted;
  }
  // A sender on a descriptor past the ceiling is let go at once.
  if (turn.sender && turn.sender.get() < ceiling_) {
    entry.sender = std::move(turn.sender);
    heldBackSenders_.insert(key);
    sweepLeftSenders();
  }
  boundHeldBack();
}

void AgentHub::joinGroup(const HeldBackKey& key, const HeldBack& entry) {
  auto& group = heldBackGroups_[entry.group];
  if (!group.entries.empty()) heldBackWeights_.erase({group.bytes, *group.entries.rbegin()});
  group.entries.insert(key);
  group.bytes += entry.counted;
  heldBackWeights_.insert({group.bytes, *group.entries.rbegin()});
}

void AgentHub::leaveGroup(const HeldBackKey& key, const HeldBack& entry) {
  auto it = heldBackGroups_.find(entry.group);
  auto& group = it->second;
  heldBackWeights_.erase({group.bytes, *group.entries.rbegin()});
  group.entries.erase(key);
  group.bytes -= entry.counted;
  if (group.entries.empty())
    heldBackGroups_.erase(it);
  else
    heldBackWeights_.insert({group.bytes, *group.entries.rbegin()});
}

// What the tallies keep of an entry taken out of heldBack_.
void AgentHub::forgetHeldBack(const HeldBackKey& key, const HeldBack& entry) {
  heldBackBytes_ -= entry.counted;
  if (entry.group.empty())
    heldBackKept_ -= entry.counted;
  else
    leaveGroup(key, entry);
  heldBackSenders_.erase(key);
}

// Past the bound the session (or connection) holding the most bytes gives
// way, its oldest event first, whole: what a flood holds goes before a
// quiet session's lone event. A request, or a guard's or gate's event
// within their own bound, stays.
void AgentHub::boundHeldBack() {
  while (heldBackBytes_ > limits_.heldBackBytes && !heldBackWeights_.empty()) {
    const auto& heaviest = heldBackGroups_.at(heldBack_.at(heldBackWeights_.rbegin()->second).group);
    const HeldBackKey oldest = *heaviest.entries.begin();
    dropHeldBack(oldest);
  }
}

void AgentHub::dropHeldBack(const HeldBackKey& key) {
  auto node = heldBack_.extract(key);
  forgetHeldBack(key, node.mapped());
  releasedBytes_ += node.mapped().bytes;
  const std::uint64_t dropped = ++droppedEvents_;
  // Said at the first drop, then at every doubling.
  if (dropped >= 2 * droppedReported_ || droppedReported_ == 0) {
    droppedReported_ = dropped;
    logLine(logHub(), "agent socket: the main thread is behind and what waits for it fills " +
                          sizeText(limits_.heldBackBytes) + "; " + std::to_string(dropped) +
                          " events dropped so far, of the sessions holding the most first");
  }
}

// Lets go of the oldest held-back sender still connected; its event waits
// on. False when there is none.
bool AgentHub::releaseHeldBackSender() {
  if (heldBackSenders_.empty()) return false;
  const auto key = *heldBackSenders_.begin();
  heldBackSenders_.erase(heldBackSenders_.begin());
  heldBack_.at(key).sender.reset();
  return true;
}

// While senders are held back, those that left are looked for every
// kSweepMs, also when no pass runs.
void AgentHub::sweepLeftSenders() {
  if (!sweep_) {
    sweep_ = std::make_unique<QTimer>();
    sweep_->setInterval(kSweepMs);
    QObject::connect(sweep_.get(), &QTimer::timeout, sweep_.get(), [this] { closeLeftSenders(true); });
  }
  if (!sweep_->isActive()) sweep_->start();
}

// Closes the connections of held-back senders that have left (closed their
// end completely), keeping their events: checked at most every kSweepMs.
void AgentHub::closeLeftSenders(bool now) {
  if (heldBackSenders_.empty()) {
    if (sweep_) sweep_->stop();
    return;
  }
  const std::int64_t at = nowMs();
  if (!now && at - sendersCheckedMs_ < kSweepMs) return;
  sendersCheckedMs_ = at;
  std::vector<pollfd> fds;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> keys;
  fds.reserve(heldBackSenders_.size());
  for (const auto& key : heldBackSenders_) {
    fds.push_back({heldBack_.at(key).sender.get(), 0, 0});
    keys.push_back(key);
  }
  if (::poll(fds.data(), fds.size(), 0) <= 0) return;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (!(fds[i].revents & (POLLHUP | POLLERR | POLLNVAL))) continue;
    heldBackSenders_.erase(keys[i]);
    heldBack_.at(keys[i]).sender.reset();
  }
}

void AgentHub::flushHandOvers() {
  if (handOvers_.empty()) return;
  const std::size_t count = handOvers_.size();
  const std::size_t bytes = handOverBytes_;
  mainWaiting_ += count;
  mainWaitingBytes_ += bytes;
  onMain([weak = weak_from_this(), batch = std::move(handOvers_), count, bytes] {
    for (const auto& work : batch) work();
    if (auto self = weak.lock()) self->mainTook(count, bytes);
  });
  handOvers_.clear();
  handOverBytes_ = 0;
  urgentHandOver_ = false;
  if (gather_) gather_->stop();
  if (pausedForMain_ || !mainBehind(1)) return;
  pausedForMain_ = true;
  // The main thread may have caught up before it could see the pause.
  if (!mainBehind(2)) {
    pausedForMain_ = false;
    return;
  }
  ++mainPauses_;
  logOnce(logHub(), "main-behind",
          "agent socket: the main thread is behind; what goes to it waits in order, and senders of events "
          "wait until it catches up");
}

// Whether more than 1/part of the main thread's backlog waits there.
bool AgentHub::mainBehind(std::size_t part) const {
  return mainWaiting_ >= limits_.mainBacklog / part || mainWaitingBytes_ >= limits_.mainBacklogBytes / part;
}

// What was held back goes on once the main thread has taken half of what
// waited, and then a part at a time, each as the main thread takes the last.
void AgentHub::mainTook(std::size_t envelopes, std::size_t bytes) {
  mainWaiting_ -= envelopes;
  mainWaitingBytes_ -= bytes;
  const bool due = pausedForMain_ ? !mainBehind(2) : heldBackBytes_ > 0;
  if (!due || resumeAsked_.exchange(true)) return;
  queue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->resumeHandOvers();
  });
}

// What was held back goes on oldest first, each event's sender let go as
// its event goes: no more at once than 1/kResumePart of the main thread's
// backlog (one entry at least when nothing waits there), so that a run of
// large events never takes a whole turn of its loop. Until all of it has
// gone, what comes new waits behind it.
void AgentHub::resumeHandOvers() {
  resumeAsked_ = false;
  if (pausedForMain_ && mainBehind(2)) return;
  pausedForMain_ = false;
  const auto roomLeft = [&] {
    return mainWaiting_ + handOvers_.size() < limits_.mainBacklog / kResumePart &&
           mainWaitingBytes_ + handOverBytes_ < limits_.mainBacklogBytes / kResumePart;
  };
  while (!heldBack_.empty() && (roomLeft() || (mainWaiting_ == 0 && handOvers_.empty()))) {
    auto node = heldBack_.extract(heldBack_.begin());
    HeldBack& entry = node.mapped();
    forgetHeldBack(node.key(), entry);
    entry.sender.reset();
    handOvers_.push_back(std::move(entry.work));
    handOverBytes_ += entry.bytes;
    if (handOvers_.size() >= kHandOverBatch || handOverBytes_ >= kHandOverBytes) flushHandOvers();
  }
  flushHandOvers();
  endPass();
}

}  // namespace nimbar
