/*
 * Keeps the one process-wide settings opener, empty until something assigns it.
 */
#include "panel/settings_link.h"

namespace nimbar {

std::function<void(const std::string&)>& nimbarSettingsOpener() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

}  // namespace nimbar
