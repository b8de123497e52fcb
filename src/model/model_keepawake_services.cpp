#include "model/model_keepawake.h"

#include "model/model_services_support.h"
#include "model/nimbar_model.h"

#include <QPointer>

namespace nimbar {

void connectKeepAwakeServices(NimbarModel& model) {
  QPointer<NimbarModel> weak(&model);
  // In the app the running applications are read off the main thread.
  if (model.keepAwake)
    model.keepAwake->readAppsOffMain = [weak](std::function<void()> work) {
      if (weak) services::onGlobal(*weak, std::move(work));
    };
}

}  // namespace nimbar
