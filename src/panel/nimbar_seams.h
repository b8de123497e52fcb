#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace nimbar {

class NimbarController;

// One seam of the running composition, by a dotted name:
// "model.hooks.<field>", "controller.hooks.<field>", "intake.<field>",
// "intake.services.<field>", "list.<field>", "measures.<field>" (what the
// bar and the panel's size read), "sessions.<field>" (the process's agent
// session seams), "views.<slot>" and "views.tabs.<index>" (each tab the bar
// can show).
struct NimbarSeam {
  std::string name;
  bool filled = false;
  std::type_index type;
  void* slot;  // the std::function that holds the work; null: read only (a view)
};

// Every seam of the controller's composition, in a stable order. A field
// added to one of the seam structs and not listed here stops the build.
std::vector<NimbarSeam> nimbarSeams(NimbarController& controller);

// The answer to the preferences request {"seams": true}: every seam's name
// and whether it is filled, {"seams": [{"name": ..., "filled": ...}, ...]},
// in the walk's order. Null for any other request. The host reads the walk
// of the real composition through it (ZarnNimbar --print-seams).
std::optional<std::string> nimbarSeamsAnswer(NimbarController& controller, std::string_view request);

// Puts `work` into the seam called `name` in place of what the composition
// put there (a test's fake). False when no seam has that name and type,
// or the seam is a view (made once, when the panel was built).
template <class Sig>
bool swapNimbarSeam(NimbarController& controller, std::string_view name, std::function<Sig> work) {
  for (auto& seam : nimbarSeams(controller)) {
    if (seam.name != name || !seam.slot || seam.type != std::type_index(typeid(std::function<Sig>))) continue;
    *static_cast<std::function<Sig>*>(seam.slot) = std::move(work);
    return true;
  }
  return false;
}

}  // namespace nimbar
