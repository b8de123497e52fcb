#include "model/model_keepawake.h"

#include "model/model_services_support.h"
#include "model/nimbar_model.h"

#include <QPointer>

namespace nimbar {

void connectKeepAwakeServices(NimbarModel& model) {
  AgentServiceSeams& seams = model.agentIntake.services;
  QPointer<NimbarModel> weak(&model);
  // In the app the running applications are read off the main thread.
  if (model.keepAwake)
    model.keepAwake->readAppsOffMain = [weak](std::function<void()> work) {
      if (weak) services::onGlobal(*weak, std::move(work));
    };
  seams.startKeepAwake = [weak](AgentDate) {
    if (weak) startKeepAwake(*weak);
  };
  seams.updateKeepAwake = [weak](AgentDate) {
    if (weak) keepAwakeTick(*weak);
  };
  seams.stopKeepAwake = [weak] {
    if (weak) stopKeepAwake(*weak);
  };
  // The services count in seconds, keep-awake in milliseconds.
  seams.setManualAwake = [weak](std::optional<AgentDate> until) {
    if (weak) setManualAwake(*weak, until ? std::optional(*until * 1000) : std::nullopt);
  };
}

}  // namespace nimbar
