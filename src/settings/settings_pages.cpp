/*
 * Maps a settings section to a newly requested page widget, passing the model on to the page's own
 * function.
 */
#include "settings/settings_pages.h"

#include "settings/settings_about_page.h"
#include "settings/settings_appearance_page.h"
#include "settings/settings_general_page.h"
#include "settings/settings_pages_two.h"
#include "settings/settings_shortcuts_page.h"
#include "settings/settings_sound_page.h"

namespace nimbar {

QWidget* nimbarSettingsPage(NimbarSettingsSection section, NimbarModel* model) {
  using S = NimbarSettingsSection;
  switch (section) {
    case S::general: return nimbarGeneralPage(model);
    case S::appearance: return nimbarAppearancePage(model);
    case S::sound: return nimbarSoundPage(model);
    case S::shortcuts: return nimbarShortcutsPage(model);
    case S::about: return nimbarAboutPage(model);
    // Sections not listed above go to the second dispatcher. The default also keeps the compiler
    // from warning about a new section, so one added to the enum has to be handled there or get a
    // case here.
    default: return nimbarSettingsPageTwo(section, model);
  }
}

}  // namespace nimbar
