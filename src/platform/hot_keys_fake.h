#pragma once

#include "platform/hot_keys.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace nimbar {

// Hot keys with scripted refusals; records every grab and release.
class FakeHotKeys : public HotKeys {
 public:
  struct Key {
    uint32_t keyCode = 0;
    uint32_t modifiers = 0;
    auto operator<=>(const Key&) const = default;
  };

  bool available() const override { return availableHere; }
  void setHandler(std::function<void(uint32_t id)> pressed) override { pressed_ = std::move(pressed); }
  bool registerKey(uint32_t id, uint32_t keyCode, uint32_t modifiers) override;
  void unregisterKey(uint32_t id) override;
  bool registered(uint32_t id) const override { return keys.count(id) > 0; }
  void setRefusedHandler(std::function<void(uint32_t id)> turnedDown) override { refused_ = std::move(turnedDown); }

  // Presses the key held under `id`, as the desktop would; nothing when unregistered.
  void press(uint32_t id);
  // The desktop turns down the shortcut under `id` after it was asked for.
  void turnDown(uint32_t id);

  bool availableHere = true;
  std::set<Key> refused;            // keys another client holds
  std::map<uint32_t, Key> keys;     // what is grabbed, by id
  std::vector<std::string> calls;   // "register 4 43 256", "unregister 4"; refusals too

 private:
  std::function<void(uint32_t)> pressed_;
  std::function<void(uint32_t)> refused_;
};

}  // namespace nimbar
