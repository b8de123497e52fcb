// What the panel's views read of the model besides its fields: colours, the
// collapsed bar's glyph, the timer's share left, and the volume setting.
#include "model/nimbar_model.h"

#include "core/gui/colors.h"
#include "model/compact_presentation.h"
#include "model/model_keepawake.h"

#include <algorithm>
#include <cmath>

namespace nimbar {

QColor NimbarModel::fg() const { return nimbarForeground(nimbarColors(), pref->light); }

QColor NimbarModel::surface() const { return nimbarSurface(nimbarColors(), pref->light); }

QColor NimbarModel::stateColor() const { return nimbarStateColor(nimbarColors(), *phase); }

// Looks for tab 1 on either side of the compact bar; no compact layout counts as not there.
bool NimbarModel::focusOnCompactBar() const {
  const auto tabs = nimbarCompactTabs(visibleTabs(), layout().left, layout().right);
  if (!tabs) return false;
  auto has = [](const std::vector<int>& list) { return std::find(list.begin(), list.end(), 1) != list.end(); };
  return has(tabs->left) || has(tabs->right);
}

std::string NimbarModel::collapsedGlyph() const {
  // With tab 1 already on the bar, the phase is not repeated here.
  if (!snapshot->timer || focusOnCompactBar()) return "bot";
  const std::string& p = *phase;
  if (p == "rest") return "cup";
  if (p == "interrupted") return "pause";
  if (p == "focus") return "clock";
  if (p == "end") return "check";
  return "bot";
}

std::optional<double> NimbarModel::timerLevel() const {
  const auto& timer = snapshot->timer;
  // Written as a negated test so that a NaN duration is refused along with zero and negative ones.
  if (!timer || !(timer->durationMs > 0)) return std::nullopt;
  // With 300000 ms left of 1200000 the level is 0.25; the clamp holds overruns at 0.
  return std::clamp(*remainingMs / timer->durationMs, 0.0, 1.0);
}

std::optional<double> NimbarModel::focusLevel() const {
  if (!snapshot->timer || snapshot->timer->mode != "focus") return std::nullopt;
  return timerLevel();
}

// The qualifier is needed: inside the class, the plain name would find this member, which takes no
// argument.
bool NimbarModel::coffeeBadge() const { return nimbar::coffeeBadge(*this); }

void NimbarModel::setSoundVolume(double value) {
  // clamp would let NaN through.
  if (!std::isfinite(value)) return;
  // Rounding comes before the sound test, so 0.4 becomes 0 and turns sound off.
  const double volume = std::clamp(std::round(value), 0.0, 100.0);
  NimbarPreferences next = *pref;
  next.volume = volume;
  next.sound = volume > 0;
  // One assignment brings in volume and sound together.
  pref = std::move(next);
}

}  // namespace nimbar
