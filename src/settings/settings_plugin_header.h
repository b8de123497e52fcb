#pragma once

#include "settings/settings_section.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>
#include <string>

class QWidget;

namespace nimbar {

class NimbarModel;
struct NimbarPreferences;

// The collapsed-bar side of a layout name: "left", "right" or "none".
std::string nimbarLayoutSide(const NimbarPreferences& pref, const std::string& name);

// The four-key layout patch that moves `name` to `side` ("left", "right",
// anything else hides it) with the show flags of `pref`; none when that
// side already holds three shown tabs.
std::optional<nlohmann::json> nimbarLayoutPlacingPatch(const NimbarPreferences& pref, const std::string& name,
                                                       const std::string& side);

// The header card of a plug-in page (integrations, coffee, git): the show
// switch, disabled while it is the last plug-in shown, and where the tab
// sits on the collapsed bar. The footer shows only while the plug-in is off.
QWidget* nimbarPluginHeader(NimbarModel* model, NimbarSettingsSection section, const QString& summary);

}  // namespace nimbar
