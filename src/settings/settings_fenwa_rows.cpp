/*
 * Draws the settings rows that show the companion's state and offer an action for it. A change in
 * the panel's `NimbarFenwa` reaches the shared `NimbarFenwaState` through set(), whose changed()
 * signal is tied to the row builders, and these read the state afresh whenever they run. Clicks
 * travel back through perform() and performHook to the panel's object.
 */
#include "settings/settings_fenwa_rows.h"

#include "core/language.h"
#include "settings/settings_blocks.h"
#include "settings/settings_controls.h"
#include "settings/settings_links.h"

#include <QDesktopServices>
#include <QUrl>

namespace nimbar {
namespace {

QAbstractButton* actionButton(const QString& objectName) {
  auto& fenwa = NimbarFenwaState::shared();
  const auto action = fenwaAction(fenwa.status(), fenwa.connected());
  // A state with no action to offer gives the row a null control.
  if (!action) return nullptr;
  // The action chosen when the row was drawn runs on the click.
  auto* button = nimbarSettingsAction(QString::fromStdString(fenwaActionTitle(*action, fenwa.busy())),
                                      [action = *action] { NimbarFenwaState::shared().perform(action); });
  button->setObjectName(objectName);
  // perform() refuses while busy too, so a click that comes before the button is redrawn does
  // nothing.
  button->setEnabled(!fenwa.busy());
  return button;
}

}  // namespace

NimbarFenwaState& NimbarFenwaState::shared() {
  // Lives as long as the process and follows the panel's one picture of the
  // companion; its actions go there too.
  static auto* state = [] {
    auto* s = new NimbarFenwaState;
    auto& fenwa = NimbarFenwa::shared();
    auto follow = [s, &fenwa] {
      s->set(fenwa.status(), fenwa.connected(), fenwa.busy(),
             QString::fromStdString(fenwa.status().error.value_or("")));
    };
    QObject::connect(&fenwa, &NimbarFenwa::changed, s, follow);
    // Copies the current state at once; without it the rows would see the defaults, not connected
    // and not busy, until the next change.
    follow();
    s->performHook = [&fenwa](FenwaAction action) { fenwa.perform(action); };
    return s;
  }();
  return *state;
}

void NimbarFenwaState::set(const CompanionStatus& status, bool connected, bool busy, const QString& error) {
  // A report that changes nothing ends here, so repeated signals from the panel don't rebuild the
  // rows.
  if (status == status_ && connected == connected_ && busy == busy_ && error == error_) return;
  status_ = status;
  connected_ = connected;
  busy_ = busy;
  error_ = error;
  emit changed();
}

void NimbarFenwaState::perform(FenwaAction action) {
  if (busy_) return;
  if (performHook) return performHook(action);
  if (action == FenwaAction::download) QDesktopServices::openUrl(nimbarSettingsLinks().fenwaDownload);
}

QString nimbarFenwaStatusText(const NimbarFenwaState& fenwa) {
  // The order decides the text: an error hides even a live connection, and connected is tested
  // before installed and running.
  if (!fenwa.error().isEmpty()) return fenwa.error();
  if (fenwa.connected())
    return LQ("已连接：地图、专注、记录和日程可以读写 Fenwa 的任务和笔记",
              "Connected: Map, Focus, Journal and Calendar can use Fenwa's tasks and notes");
  if (fenwa.status().installed && fenwa.status().running) return LQ("正在连接…", "Connecting…");
  if (fenwa.status().installed) return LQ("已安装，未运行", "Installed, not running");
  return LQ("未安装。Nimbar可以单独使用；需要 Fenwa 的设置会置灰",
            "Not installed. The nimbar works on its own; settings that need Fenwa are greyed out");
}

QWidget* nimbarSettingsFenwaNotice(const QString& text) {
  // `text` is captured by value because the builder can run again long after this call has
  // returned.
  auto* notice = new NimbarSettingsRedrawn(&NimbarFenwaState::shared(), &NimbarFenwaState::changed, [text] {
    return new NimbarSettingsRow(LQ("需要 Fenwa", "Needs Fenwa"), text,
                                 actionButton("nimbar-settings-fenwa-notice"));
  });
  notice->setObjectName("nimbar-settings-fenwa-notice-row");
  return notice;
}

QWidget* nimbarFenwaStatusRow(const QString& label) {
  return new NimbarSettingsRedrawn(&NimbarFenwaState::shared(), &NimbarFenwaState::changed, [label] {
    return new NimbarSettingsRow(label, nimbarFenwaStatusText(NimbarFenwaState::shared()),
                                 actionButton("nimbar-settings-fenwa"));
  });
}

}  // namespace nimbar
