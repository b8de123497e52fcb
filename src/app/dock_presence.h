#pragma once

#include "platform/activation.h"

#include <QObject>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace nimbar {

// Accessory: only the panel is up. Regular: an ordinary window is open.
enum class NimbarActivationPolicy { accessory, regular };

// One of the application's windows as the policy sees it.
struct NimbarDockWindow {
  bool auxiliary = false;
  bool titled = false;
  bool visible = false;
  bool miniaturized = false;
  bool excluded = false;  // the window that is closing
};

// What a policy update does: the new policy, and whether the application
// the user came from gets the keyboard back.
struct NimbarDockStep {
  NimbarActivationPolicy policy = NimbarActivationPolicy::accessory;
  bool reactivatePrevious = false;
  bool operator==(const NimbarDockStep&) const = default;
};

// Regular while an auxiliary, titled window that is not excluded shows or
// sits minimised; none when that is already the current policy. Falling
// back to accessory while the application is active re-activates the
// previous application when there is one that still runs.
std::optional<NimbarDockStep> nimbarDockUpdate(const std::vector<NimbarDockWindow>& windows,
                                               NimbarActivationPolicy current, bool applicationActive,
                                               bool previousAlive);

// Follows the auxiliary windows. There is no Dock here and task-bar entries
// follow the windows by themselves, so the policy is only kept; what it
// still does is hand the keyboard back to the application the user came
// from when the last ordinary window closes.
class NimbarDockPresence : public QObject {
 public:
  // `applicationActive` tells whether one of our windows has the keyboard
  // (default: Qt's application state).
  explicit NimbarDockPresence(Activation& activation, std::function<bool()> applicationActive = {},
                              QObject* parent = nullptr);
  ~NimbarDockPresence() override;

  // Starts following the windows, once.
  void install();
  NimbarActivationPolicy policy() const { return policy_; }
  const std::optional<ActiveWindow>& previous() const { return previous_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void update(const QWidget* excluded);
  void rememberPrevious();
  bool isOurs(const ActiveWindow& window) const;

  Activation& activation_;
  std::function<bool()> applicationActive_;
  NimbarActivationPolicy policy_ = NimbarActivationPolicy::accessory;
  std::optional<ActiveWindow> previous_;
  bool installed_ = false;
};

}  // namespace nimbar
