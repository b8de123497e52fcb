/*
 * Stores the new answer first, then tells the watcher, even when nothing changed.
 */
#include "platform/desktop_settings_fake.h"

namespace nimbar {

void FakeDesktopSettings::change(std::optional<bool> reduces) {
  reduces_ = reduces;
  if (changed_) changed_();
}

}  // namespace nimbar
