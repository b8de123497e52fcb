#include "platform/hot_keys_linux.h"

#include "platform/hot_keys_portal.h"
#include "platform/key_layer.h"
#include "platform/qt_x11_p.h"
#include "platform/wayland_session.h"

#include <QCoreApplication>

#include <xcb/xcb_keysyms.h>
#include <X11/keysym.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <utility>

namespace nimbar {

namespace {

// Waits until the server has carried out what this connection sent, so a
// released key is free for other clients the moment this returns.
void syncWithServer(xcb_connection_t* connection) {
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}


// Lock modifiers a press may carry on top of the grabbed ones.
constexpr std::array<uint16_t, 4> kLockVariants = {
    0, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK};
constexpr uint16_t kModifierBits = 0xFF;  // Shift, Lock, Control, Mod1 to Mod5
constexpr uint16_t kLockBits = XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK;

// Ctrl plays Command, Alt Option, Super Control.
uint16_t xModifiers(uint32_t modifiers) {
  uint16_t mask = 0;
  if (modifiers & hotKeyCommand) mask |= XCB_MOD_MASK_CONTROL;
  if (modifiers & hotKeyOption) mask |= XCB_MOD_MASK_1;
  if (modifiers & hotKeyControl) mask |= XCB_MOD_MASK_4;
  if (modifiers & hotKeyShift) mask |= XCB_MOD_MASK_SHIFT;
  return mask;
}

using KeyPair = std::pair<int, uint32_t>;  // (Qt key, X keysym)

constexpr std::array kSpecialKeys = {
    KeyPair{Qt::Key_Return, XK_Return},     KeyPair{Qt::Key_Enter, XK_KP_Enter},
    KeyPair{Qt::Key_Tab, XK_Tab},           KeyPair{Qt::Key_Backspace, XK_BackSpace},
    KeyPair{Qt::Key_Escape, XK_Escape},     KeyPair{Qt::Key_Delete, XK_Delete},
    KeyPair{Qt::Key_Home, XK_Home},         KeyPair{Qt::Key_End, XK_End},
    KeyPair{Qt::Key_PageUp, XK_Prior},      KeyPair{Qt::Key_PageDown, XK_Next},
    KeyPair{Qt::Key_Left, XK_Left},         KeyPair{Qt::Key_Right, XK_Right},
    KeyPair{Qt::Key_Up, XK_Up},             KeyPair{Qt::Key_Down, XK_Down},
};

std::optional<uint32_t> keysymForQtKey(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return XK_a + static_cast<uint32_t>(key - Qt::Key_A);
  if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) return static_cast<uint32_t>(key);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return XK_F1 + static_cast<uint32_t>(key - Qt::Key_F1);
  for (auto [qt, sym] : kSpecialKeys)
    if (qt == key) return sym;
  return std::nullopt;
}

// The X key of a stored key code in the current keyboard map; 0 when the map
// has no key for it.
uint8_t xKeycode(xcb_connection_t* connection, uint32_t keyCode) {
  auto sym = nimbarKeysymForKeyCode(keyCode);
  if (!sym) return 0;
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
  if (!symbols) return 0;
  xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, *sym);
  const uint8_t code = codes ? codes[0] : 0;
  std::free(codes);
  xcb_key_symbols_free(symbols);
  return code == XCB_NO_SYMBOL ? 0 : code;
}

// The Qt key of an unshifted X keysym; none for keys the stored codes lack.
std::optional<int> qtKeyForKeysym(uint32_t sym) {
  if (sym >= XK_a && sym <= XK_z) return Qt::Key_A + static_cast<int>(sym - XK_a);
  if (sym >= XK_space && sym <= XK_asciitilde) return static_cast<int>(sym);
  if (sym >= XK_F1 && sym <= XK_F12) return Qt::Key_F1 + static_cast<int>(sym - XK_F1);
  for (auto [qt, special] : kSpecialKeys)
    if (special == sym) return qt;
  return std::nullopt;
}

}  // namespace

std::optional<uint32_t> nimbarKeysymForKeyCode(uint32_t keyCode) {
  auto qtKey = keyCode <= 127 ? qtKeyForStoredCode(static_cast<int>(keyCode)) : std::nullopt;
  return qtKey ? keysymForQtKey(*qtKey) : std::nullopt;
}

// On a Wayland session X11 grabs see keys only while an X11 window has the
// keyboard: the user's shortcut goes to the desktop's portal instead.
std::unique_ptr<HotKeys> makeHotKeys() {
  if (nimbarWaylandSession()) return std::make_unique<PortalHotKeys>(std::make_unique<X11HotKeys>());
  return std::make_unique<X11HotKeys>();
}

X11HotKeys::X11HotKeys() {
  if (!qtX11()) return;
  app_ = QCoreApplication::instance();
  app_->installNativeEventFilter(this);
}

X11HotKeys::~X11HotKeys() {
  // Qt's connection goes away with the application: nothing to release then.
  if (!app_) return;
  for (const auto& [id, held] : grabs_) ungrab(held);
  app_->removeNativeEventFilter(this);
}

bool X11HotKeys::available() const { return app_ && qtX11(); }

void X11HotKeys::setHandler(std::function<void(uint32_t id)> pressed) { pressed_ = std::move(pressed); }

bool X11HotKeys::registerKey(uint32_t id, uint32_t keyCode, uint32_t modifiers) {
  if (auto it = grabs_.find(id); it != grabs_.end()) {
    if (it->second.keyCode == keyCode && it->second.modifiers == modifiers) return true;
    unregisterKey(id);
  }
  auto x = available() ? qtX11() : std::nullopt;
  if (!x) return false;
  Grab wanted{keyCode, modifiers, xKeycode(x->connection, keyCode), xModifiers(modifiers)};
  if (wanted.keycode == 0 || heldByAnother(id, wanted) || !grab(wanted)) return false;
  grabs_[id] = wanted;
  return true;
}

void X11HotKeys::unregisterKey(uint32_t id) {
  auto it = grabs_.find(id);
  if (it == grabs_.end()) return;
  if (available()) ungrab(it->second);
  grabs_.erase(it);
}

bool X11HotKeys::registered(uint32_t id) const { return grabs_.count(id) > 0; }

// Two ids on one key would share one X grab, and releasing one would silently
// release the other: the second is refused instead.
bool X11HotKeys::heldByAnother(uint32_t id, const Grab& wanted) const {
  for (const auto& [other, held] : grabs_)
    if (other != id && held.keycode == wanted.keycode && held.mask == wanted.mask) return true;
  return false;
}

// Grabs every lock variant; when X refuses one (BadAccess: another client
// holds it), the variants already taken are given back.
bool X11HotKeys::grab(const Grab& wanted) {
  auto x = qtX11();
  std::array<xcb_void_cookie_t, kLockVariants.size()> cookies{};
  for (size_t i = 0; i < kLockVariants.size(); ++i)
    cookies[i] = xcb_grab_key_checked(x->connection, 0, x->root, wanted.mask | kLockVariants[i],
                                      wanted.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  std::vector<uint16_t> taken;
  bool refused = false;
  for (size_t i = 0; i < kLockVariants.size(); ++i) {
    if (xcb_generic_error_t* error = xcb_request_check(x->connection, cookies[i])) {
      refused = true;
      std::free(error);
    } else {
      taken.push_back(kLockVariants[i]);
    }
  }
  if (!refused) return true;
  for (uint16_t variant : taken) xcb_ungrab_key(x->connection, wanted.keycode, x->root, wanted.mask | variant);
  syncWithServer(x->connection);
  return false;
}

void X11HotKeys::ungrab(const Grab& held) {
  auto x = qtX11();
  if (!x) return;
  for (uint16_t variant : kLockVariants) xcb_ungrab_key(x->connection, held.keycode, x->root, held.mask | variant);
  syncWithServer(x->connection);
}

bool X11HotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (grabs_.empty() || eventType != "xcb_generic_event_t") return false;
  auto* event = static_cast<xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7F) != XCB_KEY_PRESS) return false;
  auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
  if (press->event != press->root) return false;
  const uint16_t mask = press->state & kModifierBits & ~kLockBits;
  for (const auto& [id, held] : grabs_) {
    if (held.keycode != press->detail || held.mask != mask) continue;
    // The handler runs after this event, so it may grab and ungrab freely.
    QMetaObject::invokeMethod(this, [this, id = id] { deliver(id); }, Qt::QueuedConnection);
    return true;
  }
  return false;
}

void X11HotKeys::deliver(uint32_t id) {
  if (registered(id) && pressed_) pressed_(id);
}

std::optional<int> storedKeyCodeForX11Key(uint32_t keycode) {
  auto x = qtX11();
  if (!x || keycode == 0 || keycode > 255) return std::nullopt;
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(x->connection);
  if (!symbols) return std::nullopt;
  // Column 0 is the key without Shift: Shift+1 counts as the 1 key.
  const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols, static_cast<xcb_keycode_t>(keycode), 0);
  xcb_key_symbols_free(symbols);
  const auto qtKey = qtKeyForKeysym(sym);
  return qtKey ? storedKeyCode(*qtKey) : std::nullopt;
}

}  // namespace nimbar
