#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>

namespace nimbar {


// Where the companion application stands, as the settings rows read it.
struct NimbarFenwaStatus {
  bool installed = false;
  bool running = false;
  bool canInstall = false;
  bool canUpdate = false;
  bool operator==(const NimbarFenwaStatus&) const = default;
};

enum class NimbarFenwaAction { none, install, update, open, download };

// None while the link is up; else update, install, open or download.
NimbarFenwaAction fenwaAction(const NimbarFenwaStatus& status, bool connected);
QString fenwaActionTitle(NimbarFenwaAction action, bool busy);

// The companion's state the rows follow. The companion link fills it and
// its `perform` hook; until then a download opens the download page and
// the other actions do nothing. Main thread only.
class NimbarFenwaState : public QObject {
  Q_OBJECT
 public:
  static NimbarFenwaState& shared();
  using QObject::QObject;

  const NimbarFenwaStatus& status() const { return status_; }
  bool connected() const { return connected_; }
  bool busy() const { return busy_; }
  const QString& error() const { return error_; }
  // Sets all four and signals when one of them changed.
  void set(const NimbarFenwaStatus& status, bool connected, bool busy, const QString& error);

  void perform(NimbarFenwaAction action);
  std::function<void(NimbarFenwaAction)> performHook;

 signals:
  void changed();

 private:
  NimbarFenwaStatus status_;
  bool connected_ = false;
  bool busy_ = false;
  QString error_;
};

// The status row's note for the state.
QString nimbarFenwaStatusText(const NimbarFenwaState& fenwa);

// "Needs Fenwa" with the page's explanation and the action button.
QWidget* nimbarSettingsFenwaNotice(const QString& text);
// The companion's state with the action button; labelled "Fenwa" by default.
QWidget* nimbarFenwaStatusRow(const QString& label = QStringLiteral("Fenwa"));

}  // namespace nimbar
