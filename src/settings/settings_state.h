#pragma once

#include "settings/settings_section.h"

#include <QObject>
#include <QString>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nimbar {

struct NimbarPreferences;

// The one navigation state of the settings window: the shown section, the
// back and forward history, scroll requests, the last refused edit and the
// language revision. It outlives the window so the window reopens where it
// was left. Main thread only.
class NimbarSettingsState : public QObject {
  Q_OBJECT
 public:
  static NimbarSettingsState& shared();
  explicit NimbarSettingsState(QObject* parent = nullptr);

  NimbarSettingsSection section() const { return section_; }
  const std::vector<NimbarSettingsSection>& back() const { return back_; }
  const std::vector<NimbarSettingsSection>& forward() const { return forward_; }
  const std::optional<QString>& target() const { return target_; }
  int scrollRequest() const { return scrollRequest_; }
  const QString& error() const { return error_; }
  int languageRevision() const { return languageRevision_; }
  NimbarSettingsOutlineFocus& outline() { return outline_; }

  const std::optional<QString>& current() const { return outline_.current(); }
  void setCurrent(const std::optional<QString>& value) { outline_.setCurrent(value); }

  void go(NimbarSettingsSection section);
  void goBack();
  void goForward();
  void open(NimbarSettingsSection section, const QString& anchor);
  void setError(const QString& error);
  void bumpLanguageRevision();

 signals:
  void sectionChanged();
  void historyChanged();
  void scrollRequested();
  void errorChanged();
  void languageRevisionChanged();

 private:
  void step(std::vector<NimbarSettingsSection>& from, std::vector<NimbarSettingsSection>& to);

  NimbarSettingsSection section_ = NimbarSettingsSection::general;
  std::vector<NimbarSettingsSection> back_;
  std::vector<NimbarSettingsSection> forward_;
  std::optional<QString> target_;
  int scrollRequest_ = 0;
  QString error_;
  int languageRevision_ = 0;
  NimbarSettingsOutlineFocus outline_;
};

// The anchor whose group top has reached `threshold` points below the top
// of the pane: the greatest offset at most the threshold. On a tie the
// identifier that sorts first wins.
std::optional<QString> nimbarSettingsCurrentAnchor(const NimbarSettingsAnchors& positions, double threshold = 60);

// A plug-in tab the settings can switch off: its section, preference key
// and panel tab.
struct NimbarSettingsPlugin {
  NimbarSettingsSection section;
  const char* key;
  int tab;
};
const std::vector<NimbarSettingsPlugin>& nimbarSettingsPlugins();

// Preference keys of rows that need the companion application.
const std::vector<std::string>& nimbarAgentKeysNeedingFenwa();
// The preferences edited in the settings window, and those that are not.
const std::vector<std::string>& nimbarSettingsWindowKeys();
const std::vector<std::string>& nimbarSettingsInternalKeys();

bool nimbarSettingLocked(const std::string& key, bool fenwaInstalled);
bool nimbarSettingTabLocked(const std::string& tabName, bool fenwaInstalled);
bool nimbarPluginShown(const NimbarPreferences& pref, const std::string& key);
bool nimbarLastPlugin(const NimbarPreferences& pref, const std::string& key);

// Clock times every half hour from `hour`, "%02d:%02d"; count < 0 throws
// std::invalid_argument.
std::vector<std::string> nimbarHalfHours(int hour, int count);

}  // namespace nimbar
