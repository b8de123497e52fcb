/*
 * Holds the process-wide controller pointer without owning it, and finds the controller for a
 * model: its own host first, then the registered one.
 */
#include "model/model_links.h"

#include "model/nimbar_model.h"

namespace nimbar {

namespace {
NimbarControllerLink* gController = nullptr;
}

NimbarControllerLink* nimbarController() { return gController; }

void setNimbarController(NimbarControllerLink* controller) { gController = controller; }

NimbarControllerLink* nimbarControllerOf(const NimbarModel* model) {
  if (model && model->host) return model->host;
  // A controller registered for another model is not returned here.
  return gController && gController->model() == model ? gController : nullptr;
}

NimbarControllerLink* nimbarHostOf(const NimbarModel* model) {
  if (model && model->host) return model->host;
  return gController;
}

}  // namespace nimbar
