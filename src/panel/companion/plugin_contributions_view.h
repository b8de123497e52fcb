#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QTimer;
class QVBoxLayout;

namespace nimbar {

class NimbarButton;
struct PluginSurfaceCard;

// The plug-in cards of one surface, in order: title, text, a countdown
// refreshed every second when the card has a deadline, and one button per
// action that sends the press to the host.
class PluginContributionsView : public QWidget {
  Q_OBJECT
 public:
  explicit PluginContributionsView(std::string surface, bool light = false, QWidget* parent = nullptr);
  // The clock of the countdowns (ms since 1970); tests fix it.
  void setClock(std::function<double()> nowMs);
  // The countdown texts shown, one per card with a deadline, in order.
  std::vector<QString> countdowns() const;

 private:
  void rebuild();
  void tick();
  QWidget* cardView(const PluginSurfaceCard& card);

  std::string surface_;
  bool light_;
  QVBoxLayout* list_;
  QTimer* timer_;
  std::function<double()> now_;
  std::vector<std::pair<QLabel*, double>> countdowns_;
};

}  // namespace nimbar
