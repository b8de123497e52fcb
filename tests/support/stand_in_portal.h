#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <mutex>
#include <vector>

namespace nimbar::test {

// A stand-in for the desktop's GlobalShortcuts portal
// (org.freedesktop.portal.Desktop at /org/freedesktop/portal/desktop) on a
// bus of the test's choosing, with a connection and a thread of its own as
// the desktop's would be: a program may wait for its answers. It creates
// sessions, binds what it is asked to (or turns every binding down), answers
// through the Request objects' Response signals, records what it was asked,
// and sends Activated when the test presses a shortcut.
class StandInPortal : public QDBusVirtualObject {
 public:
  struct Shortcut {
    QString name;  // the shortcut's id
    QString description;
    QString preferredTrigger;  // "" when none was given
  };
  struct Binding {
    QString session;
    std::vector<Shortcut> shortcuts;
  };

  // On the bus at `address`; the session bus when it is empty.
  explicit StandInPortal(const QString& address = {});
  ~StandInPortal() override;
  // Takes the portal's name; false when the bus or the name is not there.
  bool start();

  std::vector<Binding> bindings() const;
  QStringList closedSessions() const;
  int sessionsCreated() const;
  // From now on, every BindShortcuts is answered as cancelled by the user.
  void turnDownBindings(bool on) { turnDown_ = on; }
  // Sends Activated for the shortcut `name` of the last bound session.
  bool activate(const QString& name);

  QString introspect(const QString& path) const override;
  // Runs on the portal's thread.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  void createSession(const QDBusMessage& message, const QDBusConnection& connection);
  void bindShortcuts(const QDBusMessage& message, const QDBusConnection& connection);
  void respond(const QDBusMessage& call, const QDBusConnection& connection, const QString& token, uint response,
               const QVariantMap& results);

  QString connectionName_;
  QThread thread_;
  QDBusConnection bus_;
  std::atomic<bool> turnDown_ = false;
  mutable std::mutex mutex_;
  std::vector<Binding> bindings_;
  QStringList closed_;
  int created_ = 0;
};

}  // namespace nimbar::test
