#pragma once

#include "platform/hot_keys.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

#include <map>
#include <optional>

class QCoreApplication;

namespace nimbar {

// Key grabs on the root window over Qt's own X connection; presses come back
// through Qt's stream of xcb events. Without X11 nothing is available.
class X11HotKeys : public QObject, public HotKeys, public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  X11HotKeys();
  ~X11HotKeys() override;

  bool available() const override;
  void setHandler(std::function<void(uint32_t id)> pressed) override;
  bool registerKey(uint32_t id, uint32_t keyCode, uint32_t modifiers) override;
  void unregisterKey(uint32_t id) override;
  bool registered(uint32_t id) const override;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  struct Grab {
    uint32_t keyCode = 0;    // as stored
    uint32_t modifiers = 0;  // as stored
    uint8_t keycode = 0;     // the X key
    uint16_t mask = 0;       // the X modifier mask, without NumLock and CapsLock
  };

  bool grab(const Grab& grab);
  void ungrab(const Grab& grab);
  bool heldByAnother(uint32_t id, const Grab& grab) const;
  void deliver(uint32_t id);

  QPointer<QCoreApplication> app_;  // set while the filter is installed
  std::function<void(uint32_t)> pressed_;
  std::map<uint32_t, Grab> grabs_;
};

// The X keysym of a stored key code (its key without Shift); none for a code
// that names no key the hot keys know.
std::optional<uint32_t> nimbarKeysymForKeyCode(uint32_t keyCode);

}  // namespace nimbar
