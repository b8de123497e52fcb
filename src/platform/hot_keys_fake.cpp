/*
 * Plays the desktop's part in memory: a map holds the grabs, and a log records attempts and
 * releases.
 */
#include "platform/hot_keys_fake.h"

namespace nimbar {

bool FakeHotKeys::registerKey(uint32_t id, uint32_t keyCode, uint32_t modifiers) {
  const Key key{keyCode, modifiers};
  // Repeating a held key succeeds without a log entry.
  if (auto it = keys.find(id); it != keys.end() && it->second == key) return true;
  calls.push_back("register " + std::to_string(id) + " " + std::to_string(keyCode) + " " +
                  std::to_string(modifiers));
  // The old key goes before the refusal check, so a refused replacement leaves the id
  // unregistered.
  keys.erase(id);
  if (!availableHere || refused.count(key)) return false;
  keys[id] = key;
  return true;
}

void FakeHotKeys::unregisterKey(uint32_t id) {
  if (keys.erase(id)) calls.push_back("unregister " + std::to_string(id));
}

void FakeHotKeys::press(uint32_t id) {
  if (registered(id) && pressed_) pressed_(id);
}

void FakeHotKeys::turnDown(uint32_t id) {
  if (registered(id) && refused_) refused_(id);
}

}  // namespace nimbar
