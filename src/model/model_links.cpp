#include "model/model_links.h"

namespace nimbar {

namespace {
NimbarControllerLink* gController = nullptr;
}

NimbarControllerLink* nimbarController() { return gController; }

void setNimbarController(NimbarControllerLink* controller) { gController = controller; }

NimbarControllerLink* nimbarControllerOf(const NimbarModel* model) {
  return gController && gController->model() == model ? gController : nullptr;
}

}  // namespace nimbar
