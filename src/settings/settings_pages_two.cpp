/*
 * Maps seven sections to the functions that build their pages and passes the model through. A null
 * model or a section not listed gives null, which the pane treats as having no page to add under
 * the hero.
 */
#include "settings/settings_pages_two.h"

namespace nimbar {

QWidget* nimbarSettingsPageTwo(NimbarSettingsSection section, NimbarModel* model) {
  if (!model) return nullptr;
  switch (section) {
    case NimbarSettingsSection::integrations: return nimbarIntegrationsPage(model);
    case NimbarSettingsSection::notifications: return nimbarNotificationsPage(model);
    case NimbarSettingsSection::usage: return nimbarUsagePage(model);
    case NimbarSettingsSection::ssh: return nimbarSSHPage(model);
    case NimbarSettingsSection::coffee: return nimbarCoffeePage(model);
    case NimbarSettingsSection::git: return nimbarGitPage(model);
    case NimbarSettingsSection::fenwa: return nimbarFenwaPage(model);
    default: return nullptr;
  }
}

}  // namespace nimbar
