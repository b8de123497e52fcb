#pragma once

#include <QString>

#include <map>
#include <string>

class QWidget;

namespace nimbar {

// The custom status colours of an `agentStatusColors` text: entries
// "key=#rrggbb" split at ","; keys and values trimmed and lowercased; only
// the six status keys with a valid colour count; a later entry wins.
std::map<std::string, std::string> nimbarStatusColors(const std::string& text);
// The canonical text: one "key=#rrggbb" per custom key in status-key order,
// joined by ","; empty for no custom colour.
std::string nimbarStatusColorsText(const std::map<std::string, std::string>& colors);
// The colour a key shows while it has none of its own ("#8e8e93" for
// unknown keys).
std::string nimbarStatusDefaultColor(const std::string& key);
// A key's row title; the key itself for unknown keys.
QString nimbarStatusColorName(const std::string& key);

// Merges one key's new colour into the live text and gives the patch value.
std::string nimbarStatusColorsWith(const std::string& liveText, const std::string& key, const std::string& color);

// The "Status colours" card for the Appearance page, built from the
// current `agentStatusColors` text (rebuild it when the preferences
// change). Each row's swatch opens the colour wheel in a pop-up that lives
// with the settings view, so a wheel drag survives the page's rebuilds.
QWidget* nimbarStatusColorsGroup(const std::string& text);

// The key whose colour pop-up is open; empty when none.
std::string nimbarStatusColorEditing();
// Closes the pop-up when one is open.
void nimbarCloseStatusColorPopup();
// The open pop-up's wheel, else null.
class NimbarColorWheel;
NimbarColorWheel* nimbarStatusColorWheel();

}  // namespace nimbar
