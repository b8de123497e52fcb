#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QThread>

#include <mutex>

namespace nimbar::test {

// The watcher of a tray host (a panel that shows the items), on a connection
// and a thread of its own as the desktop's would be: Qt asks it while the
// application waits. It says a host is there and records the items that
// register.
class FakeWatcher : public QDBusVirtualObject {
 public:
  FakeWatcher();
  ~FakeWatcher() override;
  bool start();
  QStringList registered() const;

  QString introspect(const QString&) const override;
  // Runs on the watcher's thread.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  static QString connectionName();
  QVariant property(const QString& name) const;

  QThread thread_;
  QDBusConnection bus_;
  mutable std::mutex mutex_;
  QStringList items_;
};

}  // namespace nimbar::test
