#pragma once

#include "platform/desktop_settings.h"

#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;
class QDBusVariant;
class QVariant;

namespace nimbar {

// Reduce motion from the settings portal on the session bus: on when the
// desktop turns animations off. The first answer is read without blocking
// when the object is made; until it arrives (and with no portal at all)
// nothing is known. Its arrival counts as a change for the watcher.
class LinuxDesktopSettings : public QObject, public DesktopSettings {
  Q_OBJECT
 public:
  // `service` is the portal's bus name (tests pass their own).
  explicit LinuxDesktopSettings(const QString& service = QStringLiteral("org.freedesktop.portal.Desktop"));
  ~LinuxDesktopSettings() override;

  std::optional<bool> reducesMotion() const override { return reduces_; }
  void watch(std::function<void()> changed) override;

 private slots:
  void onRead(QDBusPendingCallWatcher* call);
  void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  void take(std::optional<bool> reduces);

  QString service_;
  bool subscribed_ = false;
  std::optional<bool> reduces_;
  std::function<void()> changed_;
};

// Reduce motion from a value of "enable-animations" as the portal sends it
// (possibly wrapped in variants); none for anything but a boolean.
std::optional<bool> nimbarReducesMotionFrom(const QVariant& enableAnimations);

}  // namespace nimbar
