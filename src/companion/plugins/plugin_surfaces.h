#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbar {

class SessionWatch;

struct PluginSurfaceAction {
  std::string command;  // opaque, sent back when pressed
  std::string label;
  bool operator==(const PluginSurfaceAction&) const = default;
};

struct PluginProjection {
  std::string surface;
  std::string title;
  std::string text;
  std::optional<double> deadline;  // ms since 1970; a countdown when set
  std::vector<PluginSurfaceAction> actions;
  bool operator==(const PluginProjection&) const = default;
};

struct PluginSurfaceCard {
  std::string id;
  std::string instance;
  uint64_t workspaceEpoch = 0;
  uint64_t revision = 0;
  PluginProjection projection;
  std::string key() const { return id + ":" + projection.surface; }
  bool operator==(const PluginSurfaceCard&) const = default;
};

// The host's cards: a JSON array of card objects, decoded strictly. Any
// missing key, wrong type, or an epoch or revision that is not a
// non-negative integer within 64 bits rejects the whole list.
std::optional<std::vector<PluginSurfaceCard>> decodePluginCards(std::string_view json);

// The JSON a pressed button sends: the card's id, instance, epoch,
// revision and surface, and the action's command.
std::string pluginActionJson(const PluginSurfaceCard& card, const std::string& command);

// A countdown to `deadlineMs` at `nowMs`: whole seconds rounded up, never
// below 0, as "%02d:%02d" (minutes grow past two digits).
std::string pluginCountdownText(double deadlineMs, double nowMs);

using PluginSurfaceCallback = void (*)(const char* json);
using PluginPowerCallback = void (*)(bool sleeping);

// The cards of every surface, on the main thread.
class PluginSurfaceModel : public QObject {
  Q_OBJECT
 public:
  static PluginSurfaceModel& shared();

  const std::vector<PluginSurfaceCard>& cards() const { return cards_; }
  // The cards of one surface, in order.
  std::vector<PluginSurfaceCard> cards(const std::string& surface) const;
  void setCards(std::vector<PluginSurfaceCard> cards);
  // Hands the pressed action to the installed callback; dropped without one.
  void send(const PluginSurfaceCard& card, const std::string& command) const;

 signals:
  void changed();

 private:
  std::vector<PluginSurfaceCard> cards_;
};

// Stores the host's callback for pressed actions (replacing an earlier one).
void pluginSurfacesInstall(PluginSurfaceCallback callback);
// Replaces every card; text that does not decode keeps the cards as they
// were. Main thread.
void pluginSurfacesUpdate(const char* json);
// Called after every accepted update (the panel re-measures).
void setPluginSurfacesChanged(std::function<void()> changed);

// Installs the sleep and wake notices once: `sleeping` true before the
// system sleeps, false after it wakes. The first install stays in force.
// `watch` makes the session watch (default: the desktop's).
void pluginPowerInstall(PluginPowerCallback callback,
                        std::function<std::unique_ptr<SessionWatch>()> watch = {});

}  // namespace nimbar
