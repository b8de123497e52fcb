#pragma once

#include <functional>
#include <memory>

namespace nimbar {

class NimbarScheduler;
class NimbarWorkItem;

// The system's location permission: its current status code and a request
// that answers with a status code once the system decides.
class LocationLayer {
 public:
  virtual ~LocationLayer() = default;
  virtual int status() = 0;
  virtual void request(std::function<void(int status)> answered) = 0;
};

// Location on Linux: the location service decides per request and keeps no
// grant to query, so the status is "cannot be determined" and a request
// answers that at once.
class LinuxLocationLayer : public LocationLayer {
 public:
  int status() override;
  void request(std::function<void(int status)> answered) override;
};

// One location request waiting for its answer. The reply runs at most once:
// with the system's answer, or with the status read when `timeout` seconds
// passed; an answer after that goes to `late` instead.
class LocationPrompt : public std::enable_shared_from_this<LocationPrompt> {
 public:
  using Reply = std::function<void(int status)>;
  LocationPrompt(LocationLayer& layer, Reply reply, Reply late);
  ~LocationPrompt();

  // Asks the system and plans the time-out.
  void start(NimbarScheduler& clock, double timeout);
  void answered(int status);
  // Called when the prompt has answered for good and may go.
  std::function<void(LocationPrompt*)> onDone;

 private:
  void replyOnce(int status);

  LocationLayer& layer_;
  Reply reply_;
  Reply late_;
  std::shared_ptr<NimbarWorkItem> timeout_;
};

}  // namespace nimbar
