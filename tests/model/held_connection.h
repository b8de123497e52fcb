#pragma once

#include <memory>
#include <optional>
#include <string>

namespace nimbar {
class AgentReplyChannel;
}

namespace nimbar::test {

// A held hook connection over a socket pair: the channel the hub makes of
// it, and the hook's end, which reads the answer or goes away.
class HeldConnection {
 public:
  HeldConnection();
  ~HeldConnection();
  HeldConnection(const HeldConnection&) = delete;
  HeldConnection& operator=(const HeldConnection&) = delete;

  std::shared_ptr<AgentReplyChannel> channel;

  // Waits (running the event loop) until the channel closes the connection:
  // the bytes written ("" when closed without data), or none while it is
  // still open after `timeoutMs`.
  std::optional<std::string> answer(int timeoutMs = 5000);
  // The hook goes away: its end closes.
  void hangUp();

 private:
  int peer_ = -1;
  bool ended_ = false;
  std::string received_;
};

}  // namespace nimbar::test
