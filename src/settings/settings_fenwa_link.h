#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>

class QAbstractButton;

namespace nimbar {

class NimbarModel;
class NimbarSettingsRow;

// Where the companion application stands, as the settings rows read it.
struct NimbarFenwaState {
  bool installed = false;
  bool running = false;
  bool canInstall = false;
  bool canUpdate = false;
  bool connected = false;
  bool busy = false;
  std::string error;
};

enum class NimbarFenwaAction { install, update, open, download };

// The settings window's link to the companion state. Until the companion
// link fills `state`, the rows read the model's fenwaInstalled and
// fenwaConnected; until it fills `perform`, pressing does nothing. Whoever
// fills it pokes the settings watch when the state changes.
struct NimbarSettingsFenwaLink {
  std::function<NimbarFenwaState(NimbarModel*)> state;
  std::function<void(NimbarFenwaAction)> perform;
};
NimbarSettingsFenwaLink& nimbarSettingsFenwaLink();

NimbarFenwaState nimbarFenwaState(NimbarModel* model);
// None while connected; else update, install, open or download.
std::optional<NimbarFenwaAction> nimbarFenwaActionFor(const NimbarFenwaState& state);
QString nimbarFenwaActionTitle(NimbarFenwaAction action, bool busy);

// The companion rows' button: chosen from the state when built, disabled
// while busy; null when there is nothing to do.
QAbstractButton* nimbarFenwaActionButton(const NimbarFenwaState& state, const QString& objectName);

// The companion status row and the "Needs Fenwa" notice, each with the button.
NimbarSettingsRow* nimbarFenwaStatusRow(NimbarModel* model, const QString& label);
NimbarSettingsRow* nimbarSettingsFenwaNotice(NimbarModel* model, const QString& text);

}  // namespace nimbar
