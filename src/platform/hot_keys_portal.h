#pragma once

#include "platform/hot_keys.h"

#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <map>
#include <optional>

namespace nimbar {

// The user's global shortcut through the desktop's GlobalShortcuts portal
// (org.freedesktop.portal.GlobalShortcuts), for Wayland sessions. One portal
// session holds the shortcuts, each bound under the name "hot-key-<id>" with
// the recorded key as its preferred trigger; the portal's Activated signal
// presses it. A portal session binds only once, so a changed key closes it
// and binds a new one. Changes wait for the event loop's next turn, so
// releasing and taking the same key again (every preferences change does)
// asks nothing of the portal, and the user sees no new dialog. The passing
// keys (registerKey) go to `passing`.
class PortalHotKeys : public QObject, public HotKeys {
  Q_OBJECT
 public:
  explicit PortalHotKeys(std::unique_ptr<HotKeys> passing,
                         QString service = QStringLiteral("org.freedesktop.portal.Desktop"));
  ~PortalHotKeys() override;

  // Whether the portal offers global shortcuts; asked once.
  bool available() const override;
  void setHandler(std::function<void(uint32_t id)> pressed) override;
  bool registerKey(uint32_t id, uint32_t keyCode, uint32_t modifiers) override;
  void unregisterKey(uint32_t id) override;
  bool registered(uint32_t id) const override;
  bool registerShortcut(uint32_t id, uint32_t keyCode, uint32_t modifiers, const std::string& description) override;
  void setRefusedHandler(std::function<void(uint32_t id)> refused) override;

 private slots:
  void onActivated(const QDBusMessage& signal);
  void onResponse(uint response, const QVariantMap& results);

 private:
  struct Shortcut {
    uint32_t keyCode = 0;
    uint32_t modifiers = 0;
    std::string description;
    bool operator==(const Shortcut&) const = default;
  };
  enum class Step { idle, creating, binding };

  void scheduleSync();
  void sync();
  void closeSession();
  void ask(const char* method, const QList<QVariant>& arguments, const QString& token);
  void watchRequest(const QString& path);
  void sessionCreated(uint response, const QVariantMap& results);
  void shortcutsBound(uint response, const QVariantMap& results);
  void refuse(const std::map<uint32_t, Shortcut>& shortcuts);

  std::unique_ptr<HotKeys> passing_;
  QString service_;
  std::function<void(uint32_t)> pressed_;
  std::function<void(uint32_t)> refused_;
  std::map<uint32_t, Shortcut> wanted_;  // as registered
  std::map<uint32_t, Shortcut> asked_;   // as last asked of the portal
  QString session_;                      // the portal session; empty without one
  QString request_;                      // the request whose Response is awaited
  Step step_ = Step::idle;
  bool syncQueued_ = false;
  mutable std::optional<bool> available_;
};

// The portal's trigger text for a stored key (the XDG shortcuts format): the
// modifiers (CTRL for Command, ALT for Option, LOGO for Control, SHIFT) and
// the key's keysym name, joined by "+" ("ALT+space", "CTRL+SHIFT+k"); empty
// for a key without a name.
std::string nimbarPortalTrigger(uint32_t keyCode, uint32_t modifiers);

}  // namespace nimbar
