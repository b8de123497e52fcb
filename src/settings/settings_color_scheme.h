#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

class QDBusPendingCallWatcher;
class QDBusVariant;

namespace nimbar {

// The desktop's light or dark wish from the settings portal
// ("org.freedesktop.appearance" "color-scheme": 1 dark, 2 light, 0 none).
// Without a portal nothing is known and the palette decides.
class NimbarColorScheme : public QObject {
  Q_OBJECT
 public:
  static NimbarColorScheme& shared();
  explicit NimbarColorScheme(const QString& service = "org.freedesktop.portal.Desktop", QObject* parent = nullptr);

  // True dark, false light, none when the desktop has no wish.
  std::optional<bool> prefersDark() const { return dark_; }

 signals:
  void changed();

 private slots:
  void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  void onRead(QDBusPendingCallWatcher* call);
  void take(std::optional<bool> dark);

  QString service_;
  std::optional<bool> dark_;
};

// The portal's value (possibly wrapped in D-Bus variants) as a wish.
std::optional<bool> nimbarColorSchemeDark(const QVariant& value);

}  // namespace nimbar
