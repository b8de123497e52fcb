#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace nimbar {

// The sections of the settings window, in sidebar order.
enum class NimbarSettingsSection {
  general,
  integrations,
  notifications,
  appearance,
  sound,
  usage,
  shortcuts,
  ssh,
  coffee,
  git,
  fenwa,
  about,
};

// The anchor of the top of every page.
inline constexpr const char* nimbarSettingsTopAnchor = "nimbar-settings-top";

// All twelve sections in order.
const std::vector<NimbarSettingsSection>& nimbarSettingsSections();
// The four sidebar groups, built on first use.
const std::vector<std::vector<NimbarSettingsSection>>& nimbarSettingsGroups();

// The raw value ("general", ...), also the section's id.
QString nimbarSettingsSectionId(NimbarSettingsSection section);
// The section whose raw value equals `raw` exactly.
std::optional<NimbarSettingsSection> nimbarSettingsSectionFrom(const QString& raw);

// Texts in the current interface language, produced on every call.
QString nimbarSettingsSectionTitle(NimbarSettingsSection section);
QString nimbarSettingsSectionSummary(NimbarSettingsSection section);
QStringList nimbarSettingsSectionKeywords(NimbarSettingsSection section);
QStringList nimbarSettingsSectionOutline(NimbarSettingsSection section);
QString nimbarSettingsSectionSymbol(NimbarSettingsSection section);
// 0xRRGGBB.
std::uint32_t nimbarSettingsSectionTint(NimbarSettingsSection section);

// The sidebar's search test: the trimmed query (spaces and tabs) is blank,
// or the title or a keyword contains it, ignoring case.
bool nimbarSettingsSectionMatches(NimbarSettingsSection section, const QString& query);
// Outline rows show under the selected section only, when it has an
// outline and the search is blank.
bool nimbarSettingsOutlineShown(NimbarSettingsSection section, NimbarSettingsSection current, const QString& query);
// The query trimmed of spaces and tabs only.
QString nimbarSettingsTrimmedQuery(const QString& query);

// Anchor positions reported by titled groups: anchor id to offset. The
// later report of an id wins.
using NimbarSettingsAnchors = std::map<QString, double>;
void nimbarSettingsReduceAnchors(NimbarSettingsAnchors& value, const NimbarSettingsAnchors& next);

// The outline entry currently at the top of the pane.
class NimbarSettingsOutlineFocus : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  const std::optional<QString>& current() const { return current_; }
  // Publishes only a real change.
  void setCurrent(const std::optional<QString>& value);

 signals:
  void currentChanged();

 private:
  std::optional<QString> current_;
};

}  // namespace nimbar
