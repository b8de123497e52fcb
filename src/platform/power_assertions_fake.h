#pragma once

#include "platform/power_assertions.h"

#include <map>
#include <string>
#include <vector>

namespace nimbar {

// Power holds that tests script and inspect. A hold is answered inside
// `take` unless `answerLater` is set; then `answerAll` answers the holds
// still waiting.
class FakePowerAssertions : public PowerAssertions {
 public:
  uint32_t take(Hold hold, std::function<void(bool granted)> answered) override;
  void release(uint32_t handle) override;
  void watchChanges(std::function<void()> changed) override;

  // Refuses (false) or grants (true, the default) each kind of hold.
  std::map<Hold, bool> grants{{Hold::System, true}, {Hold::Display, true}, {Hold::Lid, true}};
  bool answerLater = false;
  void answerAll();
  // Every call in order: "take system", "release display", ...
  std::vector<std::string> calls;
  // The holds granted and not yet released.
  int held(Hold hold) const;
  bool watching() const { return static_cast<bool>(changed_); }
  // Runs the change handler (a wake, a new power source).
  void fireChange();

  static const char* name(Hold hold);

 private:
  void answer(uint32_t handle, Hold hold, std::function<void(bool)> answered);

  uint32_t next_ = 1;
  std::map<uint32_t, Hold> holds_;
  std::map<uint32_t, std::pair<Hold, std::function<void(bool)>>> waiting_;
  std::function<void()> changed_;
};

}  // namespace nimbar
