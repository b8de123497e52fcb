#pragma once

#include "core/owned_thread.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace nimbar {

// Delivers envelopes to the agent socket, one fresh connection each, in the
// order they were queued, on one thread of its own ("zarn.nimbar.bridge.send").
// An envelope that cannot be delivered (no application, a refused or stuck
// connection) is dropped without retry.
class AgentDelivery {
 public:
  // A stuck application holds a delivery at most this long.
  static constexpr std::chrono::milliseconds sendTimeout{2000};

  explicit AgentDelivery(std::string agentSocket);
  ~AgentDelivery();  // finishes what is queued
  AgentDelivery(const AgentDelivery&) = delete;
  AgentDelivery& operator=(const AgentDelivery&) = delete;

  // Queues one envelope as a line of compact JSON; returns at once.
  void send(const nlohmann::json& envelope);
  // Returns once every delivery queued before it has finished.
  void drain();

 private:
  void run();
  void deliver(const std::string& line) const;

  std::string agentSocket_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  OwnedThread thread_;
};

}  // namespace nimbar
