/*
 * Registers two lambdas, so no widget is built here: each panel is made when its slot is called,
 * while the settings window is one shared instance.
 */
#include "tabs/cat/cat_views.h"

#include "cat/cat_settings_cat.h"
#include "panel/nimbar_install.h"
#include "panel/view_slots.h"
#include "tabs/cat/cat_panel.h"
#include "tabs/cat/cat_settings_window.h"
#include "model/tabs.h"

namespace nimbar {

void nimbarUseCatViews(NimbarViewSlots& views) {
  views.tabs[nimbarCatTab] = [](NimbarModel& model, QWidget* parent) -> QWidget* { return new CatPanel(model, parent); };
  catSettingsOpener() = [](CatSettingsCat cat) { CatSettingsWindow::shared().show(cat); };
}

}  // namespace nimbar
