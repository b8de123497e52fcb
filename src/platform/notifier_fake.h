/*
 * Keeps posted notices in memory, in call order, and replays a click through the stored handler on
 * the caller's stack, so a test needs neither a session bus nor an event loop.
 */
#pragma once

#include "platform/notifier.h"

#include <vector>

namespace nimbar {

// A notifier that records the notices; tests click them by hand.
class FakeNimbarNotifier : public NimbarNotifier {
 public:
  struct Notice {
    std::string title, body, session;
    bool sound = false;
  };
  void post(const std::string& title, const std::string& body, const std::string& session, bool sound) override {
    notices.push_back({title, body, session, sound});
  }
  void setClickHandler(std::function<void(const nlohmann::json&)> handler) override { handler_ = std::move(handler); }
  // Does not look in `notices`: an empty or never posted session is passed on too.
  void click(const std::string& session) {
    if (handler_) handler_({{"agentSession", session}});
  }

  std::vector<Notice> notices;

 private:
  std::function<void(const nlohmann::json&)> handler_;
};

}  // namespace nimbar
