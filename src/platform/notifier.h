#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace nimbar {

// Desktop notifications for agent notices.
//
// The Linux notifier talks to org.freedesktop.Notifications on the session
// bus: asynchronous calls with a 2 s limit, so a missing or silent server
// never holds the caller; the first failure is logged once, the notice is
// dropped. Linux asks no permission.
class NimbarNotifier {
 public:
  virtual ~NimbarNotifier() = default;

  // Posts one notification at once: title and body cut to their first 400
  // characters; the desktop's message sound when `sound`, else none. A
  // notification with a session opens it when clicked.
  virtual void post(const std::string& title, const std::string& body, const std::string& session, bool sound) = 0;
  // Runs on the main thread with {"agentSession": id} when the user clicks a
  // notification that carries a session.
  virtual void setClickHandler(std::function<void(const nlohmann::json& userInfo)> handler) = 0;
};

std::unique_ptr<NimbarNotifier> makeNimbarNotifier();
// The process's notifier, made on first use (main thread).
NimbarNotifier& nimbarNotifier();

// The first `limit` characters (code points) of UTF-8 text.
std::string nimbarNoticeCut(const std::string& text, int limit = 400);

}  // namespace nimbar
