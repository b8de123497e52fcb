/*
 * Registers the maker of the focus tab, which joins the model, the borrowed views and the calendar
 * lookup.
 */
#include "panel/focus/focus_views_install.h"

#include "model/nimbar_model.h"
#include "panel/focus/focus_views.h"
#include "panel/nimbar_install.h"
#include "panel/view_slots.h"
#include "model/tabs.h"

namespace nimbar {

// Copies both makers out of `views` at once, so they must be set before this call; later changes
// to them do not reach the tab.
void nimbarUseFocusViews(NimbarViewSlots& views) {
  // The tab takes the task finder and the capture field from `views`.
  views.tabs[nimbarFocusTab] = [taskFinder = views.taskFinder, captureField = views.captureField](NimbarModel& model,
                                                                                      QWidget* parent) -> QWidget* {
    auto calendarPreview = [&model](const NimbarTask& task) { return model.calendarPreview(task); };
    return new FocusTab(model, FocusViewLinks{taskFinder, captureField, calendarPreview}, parent);
  };
}

}  // namespace nimbar
