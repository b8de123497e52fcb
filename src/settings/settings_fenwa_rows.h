#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include "companion/fenwa/companion.h"
#include "companion/fenwa/nimbar_fenwa.h"

#include <functional>

namespace nimbar {


// The companion's state the rows follow. The shared one follows the panel's
// `NimbarFenwa` and hands it the actions; without a hook a download opens
// the download page and the other actions do nothing. Main thread only.
class NimbarFenwaState : public QObject {
  Q_OBJECT
 public:
  static NimbarFenwaState& shared();
  using QObject::QObject;

  const CompanionStatus& status() const { return status_; }
  bool connected() const { return connected_; }
  bool busy() const { return busy_; }
  const QString& error() const { return error_; }
  // Sets all four and signals when one of them changed.
  void set(const CompanionStatus& status, bool connected, bool busy, const QString& error);

  void perform(FenwaAction action);
  std::function<void(FenwaAction)> performHook;

 signals:
  void changed();

 private:
  CompanionStatus status_;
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
