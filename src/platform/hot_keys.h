#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace nimbar {

// Global hot keys: key combinations the application receives while another
// application has the keyboard. Keys are given as the stored virtual key
// codes with hot-key modifier masks (core/hotkey.h; Ctrl plays Command, Alt
// Option, Super Control).
//
// On X11 each key is grabbed on the root window (with the NumLock and
// CapsLock variants), the grab is checked so a refusal is known at once, and
// presses arrive through a native event filter. On a Wayland session the
// user's own shortcut goes through the desktop's GlobalShortcuts portal, and
// the passing keys through the X11 grab on Xwayland, which sees them only
// while an X11 window has the keyboard. Elsewhere nothing can be grabbed.
class HotKeys {
 public:
  virtual ~HotKeys() = default;

  virtual bool available() const = 0;
  // Runs on the main thread with the id of a pressed hot key.
  virtual void setHandler(std::function<void(uint32_t id)> pressed) = 0;
  // Grabs the key under `id`, replacing what `id` held; false when the
  // desktop refused it (another client holds it) or cannot grab at all.
  virtual bool registerKey(uint32_t id, uint32_t keyCode, uint32_t modifiers) = 0;
  virtual void unregisterKey(uint32_t id) = 0;
  virtual bool registered(uint32_t id) const = 0;

  // The user's own shortcut (the one the settings record) under `id`, shown
  // to the desktop with `description`. Where the desktop keeps shortcuts
  // itself (the portal) it may ask the user first and answer later: true
  // then means asked, and a refusal arrives through the refused handler.
  // Elsewhere the same as registerKey.
  virtual bool registerShortcut(uint32_t id, uint32_t keyCode, uint32_t modifiers, const std::string& description) {
    (void)description;
    return registerKey(id, keyCode, modifiers);
  }
  // Runs on the main thread with the id of a shortcut the desktop turned
  // down after registerShortcut had asked for it. The id stays registered,
  // so unrelated changes do not ask the user again; another key does.
  virtual void setRefusedHandler(std::function<void(uint32_t id)> refused) { (void)refused; }
};

std::unique_ptr<HotKeys> makeHotKeys();

}  // namespace nimbar
