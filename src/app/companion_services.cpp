/*
 * Turns the panel core's function pointers into start-up services, and leaves a service as it was
 * when the core lacks what it needs. The lambdas hold their own copy of the core, so they may run
 * after the caller's is gone.
 */
#include "app/companion_services.h"

#include "app/app_entry.h"
#include "core/json/json_read.h"
#include "platform/window_probe.h"

#include <memory>

namespace nimbar {

void nimbarAddCompanionServices(NimbarAppServices& services, const NimbarPanelCore& core) {
  if (core.companionOutgoing) services.outgoing = core.companionOutgoing;
  if (core.pluginSurfacesInstall && core.pluginOutgoing)
    services.installPluginSurfaces = [core] { core.pluginSurfacesInstall(core.pluginOutgoing); };
  if (core.companionRecordStatus) services.recordCompanionStatus = core.companionRecordStatus;
  if (core.companionStart)
    services.startCompanionLink = [core] { core.companionStart(nimbarAppVersion().c_str()); };
  if (core.companionDefaults && core.freeString) {
    services.companionDefaults = [core]() -> std::optional<nlohmann::json> {
      char* text = core.companionDefaults();
      if (!text) return std::nullopt;
      // The parsed values are a copy, so the core's text can be freed before they are checked. Bad
      // JSON becomes a null value, which fails the object check.
      auto values = parseJson(text).value_or(nlohmann::json());
      core.freeString(text);
      if (!values.is_object()) return std::nullopt;
      return values;
    };
  }
  if (core.companionApplicationsChanged) {
    services.observeApplications = [core] {
      // Kept for the life of the process, as the observer it stands for.
      static std::unique_ptr<WindowProbe> probe = makeWindowProbe();
      probe->watch([core] { core.companionApplicationsChanged(); });
    };
  }
}

}  // namespace nimbar
