#pragma once

#include <nlohmann/json.hpp>

#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace nimbar {

class NimbarModel;
class NimbarSettingsRow;
struct NimbarPreferences;

// A page rebuilt from the model after every change the settings watch
// reports (on a later turn, so no control is deleted inside its own signal).
class NimbarSettingsLivePage : public QWidget {
  Q_OBJECT
 public:
  using Build = std::function<void(QWidget* into, NimbarModel* model)>;
  NimbarSettingsLivePage(NimbarModel* model, Build build, QWidget* parent = nullptr);

 private:
  void rebuild();
  NimbarModel* model_;
  Build build_;
  QWidget* inner_ = nullptr;
};

// The General page.
QWidget* nimbarGeneralPage(NimbarModel* model);

// The idle clean-up choice row.
NimbarSettingsRow* nimbarIdleCleanupRow(std::int64_t minutes);

// The hover tab row's shown entry ("follow", "last" or a tab name) and the
// patch an entry writes.
std::string nimbarHoverTabSelection(const NimbarPreferences& pref, const std::vector<int>& tabs);
nlohmann::json nimbarHoverTabPatch(const std::string& value);

}  // namespace nimbar
