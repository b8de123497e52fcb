/*
 * Passes the core's release-check starter on as a start-up step.
 */
#include "app/update_schedule.h"

namespace nimbar {

void nimbarAddUpdateSchedule(NimbarAppServices& services, const NimbarPanelCore& core) {
  if (core.startUpdates) services.startUpdateSchedule = core.startUpdates;
}

}  // namespace nimbar
