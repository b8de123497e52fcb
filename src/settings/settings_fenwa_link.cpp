/*
 * Turns the state of the companion application into settings rows: a note saying where it stands
 * and a button for the next step. The state comes from the shared link's callback or else from the
 * model, nimbarFenwaActionFor picks an action from it, and the button sends that action through
 * the link when pressed. A row reads the state once, while it is built.
 */
#include "settings/settings_fenwa_link.h"

#include "core/language.h"
#include "model/nimbar_model.h"
#include "settings/settings_blocks.h"

#include <QAbstractButton>

namespace nimbar {

NimbarSettingsFenwaLink& nimbarSettingsFenwaLink() {
  static NimbarSettingsFenwaLink link;
  return link;
}

NimbarFenwaState nimbarFenwaState(NimbarModel* model) {
  auto& link = nimbarSettingsFenwaLink();
  // A filled callback replaces the model's flags entirely, and it is called even with a null
  // model.
  if (link.state) return link.state(model);
  NimbarFenwaState state;
  if (model) {
    state.installed = *model->fenwaInstalled;
    // Connected counts only for an installed application. canInstall and canUpdate stay false on
    // this path, so it leads to open or download, or to no action when connected.
    state.connected = state.installed && *model->fenwaConnected;
    state.running = state.connected;
  }
  return state;
}

std::optional<NimbarFenwaAction> nimbarFenwaActionFor(const NimbarFenwaState& state) {
  // The order decides: an installed application with an update gets update, not open.
  if (state.connected) return std::nullopt;
  if (state.canUpdate) return NimbarFenwaAction::update;
  if (state.canInstall) return NimbarFenwaAction::install;
  if (state.installed) return NimbarFenwaAction::open;
  return NimbarFenwaAction::download;
}

QString nimbarFenwaActionTitle(NimbarFenwaAction action, bool busy) {
  if (busy) return LQ("正在安装…", "Installing…");
  switch (action) {
    case NimbarFenwaAction::install: return LQ("安装 Fenwa", "Install Fenwa");
    case NimbarFenwaAction::update: return LQ("更新 Fenwa", "Update Fenwa");
    case NimbarFenwaAction::open: return LQ("打开 Fenwa", "Open Fenwa");
    case NimbarFenwaAction::download: break;
  }
  return LQ("下载 Fenwa", "Download Fenwa");
}

QAbstractButton* nimbarFenwaActionButton(const NimbarFenwaState& state, const QString& objectName) {
  const auto action = nimbarFenwaActionFor(state);
  if (!action) return nullptr;
  auto* button = nimbarSettingsAction(nimbarFenwaActionTitle(*action, state.busy), [chosen = *action] {
    // perform is looked up at the press, so it may be filled after the button was built.
    if (auto& perform = nimbarSettingsFenwaLink().perform) perform(chosen);
  });
  button->setObjectName(objectName);
  button->setEnabled(!state.busy);
  return button;
}

NimbarSettingsRow* nimbarFenwaStatusRow(NimbarModel* model, const QString& label) {
  const auto state = nimbarFenwaState(model);
  QString note;
  // An error comes before all else, so it shows even when the state says connected.
  if (!state.error.empty()) note = QString::fromStdString(state.error);
  else if (state.connected)
    note = LQ("已连接：地图、专注、记录和日程可以读写 Fenwa 的任务和笔记",
              "Connected: Map, Focus, Journal and Calendar can use Fenwa's tasks and notes");
  else if (state.installed && state.running) note = LQ("正在连接…", "Connecting…");
  else if (state.installed) note = LQ("已安装，未运行", "Installed, not running");
  else
    note = LQ("未安装。Nimbar 可以单独使用；需要 Fenwa 的设置会置灰",
              "Not installed. The nimbar works on its own; settings that need Fenwa are greyed out");
  return new NimbarSettingsRow(label, note, nimbarFenwaActionButton(state, "nimbar-settings-fenwa"));
}

NimbarSettingsRow* nimbarSettingsFenwaNotice(NimbarModel* model, const QString& text) {
  auto* row = new NimbarSettingsRow(LQ("需要 Fenwa", "Needs Fenwa"), text,
                                    nimbarFenwaActionButton(nimbarFenwaState(model), "nimbar-settings-fenwa-notice"));
  row->setObjectName("nimbar-settings-fenwa-notice-row");
  return row;
}

}  // namespace nimbar
