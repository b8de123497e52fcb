/*
 * Turns envelopes into JSON lines and leaves the socket work to one thread, so a slow application
 * does not hold up the caller. send() queues a line and run() takes lines from the front, writing
 * each over its own connection. lock_ guards the queue and both flags, and changed_ signals every
 * change to them.
 */
#include "browserhost/agent_delivery.h"

#include "browserhost/host_io.h"
#include "core/files.h"
#include "core/log.h"

#include <unistd.h>

namespace nimbar {

AgentDelivery::AgentDelivery(std::string agentSocket)
    : agentSocket_(std::move(agentSocket)), thread_("bridge.send", [this] { run(); }) {}

AgentDelivery::~AgentDelivery() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void AgentDelivery::send(const nlohmann::json& envelope) {
  auto line = compactJson(envelope);
  if (!line) return;
  line->push_back('\n');
  {
    std::lock_guard guard(lock_);
    queue_.push_back(std::move(*line));
  }
  changed_.notify_all();
}

void AgentDelivery::drain() {
  std::unique_lock guard(lock_);
  // run() removes a line before delivering it, so an empty queue alone does not mean the last
  // delivery has ended.
  changed_.wait(guard, [this] { return queue_.empty() && !busy_; });
}

void AgentDelivery::run() {
  std::unique_lock guard(lock_);
  for (;;) {
    changed_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
    // Stopping ends the loop only when the queue is empty, so lines already queued are still
    // tried.
    if (queue_.empty()) return;
    std::string line = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    guard.unlock();
    deliver(line);
    guard.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

void AgentDelivery::deliver(const std::string& line) const {
  const auto fd = connectUnix(agentSocket_, sendTimeout);
  if (!fd) {
    logOnce(logBridge(), "deliver", "bridge: agent socket unreachable at " + agentSocket_ + "; chat updates dropped");
    return;
  }
  if (!writeAll(fd.get(), line))
    logOnce(logBridge(), "deliver-write", "bridge: a chat update could not be written to the agent socket");
}

}  // namespace nimbar
