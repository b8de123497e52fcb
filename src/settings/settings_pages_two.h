#pragma once

#include "settings/settings_section.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace nimbar {

class NimbarModel;

// The pages of the plug-in, agent, keep-awake and companion sections; null
// for the sections other files build.
QWidget* nimbarSettingsPageTwo(NimbarSettingsSection section, NimbarModel* model);

QWidget* nimbarGitPage(NimbarModel* model);
QWidget* nimbarIntegrationsPage(NimbarModel* model);
QWidget* nimbarNotificationsPage(NimbarModel* model);
QWidget* nimbarUsagePage(NimbarModel* model);
QWidget* nimbarSSHPage(NimbarModel* model);
QWidget* nimbarFenwaPage(NimbarModel* model);
QWidget* nimbarCoffeePage(NimbarModel* model);

// The connected tools' names joined by "、" in Chinese, ", " in English.
QString nimbarConnectedToolsText(const std::vector<std::string>& sources);

// The SSH deploy row's note: "host：state" sorted by host, joined by "；";
// the default sentence when there is none.
QString nimbarSSHDeployNote(const std::vector<std::pair<std::string, std::string>>& states);
// True when the host text has a host that would read as an ssh option
// (a piece beginning with "-").
bool nimbarSSHHostsUnsafe(const std::string& text);

// The weekday list of the companion page (Monday first, Sunday stored as 0).
std::vector<std::pair<int, QString>> nimbarWeekdays();

}  // namespace nimbar
