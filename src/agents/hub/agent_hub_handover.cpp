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

void AgentHub::deliver(Envelope envelope, std::size_t bytes, Turn turn) {
  handOver([weak = weak_from_this(), envelope = std::move(envelope)]() mutable {
    auto self = weak.lock();
    if (self && self->onEvent) self->onEvent(std::move(envelope));
  }, bytes, std::move(turn));
}

// Parsed and prepared on the main thread: bytes that are no object, a
// duplicate firing or a refused session id deliver nothing, as on the queue.
void AgentHub::deliverBytes(std::string bytes, Turn turn) {
  const std::size_t size = bytes.size();
  handOver([weak = weak_from_this(), bytes = std::move(bytes)] {
    auto self = weak.lock();
    if (!self || !self->onEvent) return;
    auto envelope = agentEnvelopeObject(bytes);
    if (!envelope) return;
    auto prepared = agentPreparedEnvelope(std::move(*envelope));
    if (prepared) self->onEvent(std::move(*prepared));
  }, size, std::move(turn));
}

// Goes into this pass's batch, or waits its turn behind what is held back.
// A batch with a held request in it goes at the end of the pass.
void AgentHub::handOver(Work work, std::size_t bytes, Turn turn) {
  if (pausedForMain_ || !heldBack_.empty()) {
    holdBack(std::move(work), bytes, std::move(turn));
    return;
  }
  turn.sender.reset();  // it needs no answer
  handOvers_.push_back(std::move(work));
  handOverBytes_ += bytes;
  urgentHandOver_ = urgentHandOver_ || turn.urgent;
  if (handOverBytes_ >= kHandOverBytes) flushHandOvers();
}

void AgentHub::holdBack(Work work, std::size_t bytes, Turn turn) {
  const std::pair key(turn.age, ++heldBackArrivals_);
  auto& entry = heldBack_[key];
  entry.work = std::move(work);
  entry.bytes = bytes;
  entry.counted = std::max(bytes, kHeldBackEntryBytes);
  heldBackBytes_ += entry.counted;
  if (turn.droppable) heldBackDroppable_.insert(key);
  // A sender on a descriptor past the ceiling is let go at once.
  if (turn.sender && turn.sender.get() < ceiling_) {
    entry.sender = std::move(turn.sender);
    heldBackSenders_.insert(key);
    sweepLeftSenders();
  }
  boundHeldBack();
}

// Past the bound the newest droppable events go, whole; a request, or a
// guard's or gate's event, stays.
void AgentHub::boundHeldBack() {
  while (heldBackBytes_ > kHeldBackBytesCap && !heldBackDroppable_.empty()) {
    const auto key = *heldBackDroppable_.rbegin();
    heldBackDroppable_.erase(key);
    heldBackSenders_.erase(key);
    auto it = heldBack_.find(key);
    heldBackBytes_ -= it->second.counted;
    releasedBytes_ += it->second.bytes;
    heldBack_.erase(it);
    const std::uint64_t dropped = ++droppedEvents_;
    // Said at the first drop, then at every doubling.
    if (dropped >= 2 * droppedReported_ || droppedReported_ == 0) {
      droppedReported_ = dropped;
      logLine(logHub(), "agent socket: the main thread is behind and the events waiting for it fill " +
                            std::to_string(kHeldBackBytesCap >> 20) + " MiB; " + std::to_string(dropped) +
                            " events dropped so far");
    }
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
  return mainWaiting_ >= kMainBacklog / part || mainWaitingBytes_ >= kMainBacklogBytes / part;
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
    return mainWaiting_ + handOvers_.size() < kMainBacklog / kResumePart &&
           mainWaitingBytes_ + handOverBytes_ < kMainBacklogBytes / kResumePart;
  };
  while (!heldBack_.empty() && (roomLeft() || (mainWaiting_ == 0 && handOvers_.empty()))) {
    auto node = heldBack_.extract(heldBack_.begin());
    const auto key = node.key();
    HeldBack& entry = node.mapped();
    heldBackBytes_ -= entry.counted;
    heldBackDroppable_.erase(key);
    heldBackSenders_.erase(key);
    entry.sender.reset();
    handOvers_.push_back(std::move(entry.work));
    handOverBytes_ += entry.bytes;
    if (handOvers_.size() >= kHandOverBatch || handOverBytes_ >= kHandOverBytes) flushHandOvers();
  }
  flushHandOvers();
  endPass();
}

}  // namespace nimbar
