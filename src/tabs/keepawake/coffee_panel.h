#pragma once

#include "core/preferences.h"

#include <QAbstractButton>
#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QMenu;
class QTimer;

namespace nimbar {

class NimbarButton;
class NimbarCoffeeCup;
class NimbarModel;

// Layout of the keep-awake tab, in points.
inline constexpr double nimbarCoffeeHeaderHeight = 44;
inline constexpr double nimbarCoffeeRowHeight = 50;
inline constexpr double nimbarCoffeeAutoHeight = 50;
inline constexpr double nimbarCoffeePanelHeight = 230;

// The grey line under the automatic switches: the app list, the battery
// floor, then "More in Settings", joined with " · ".
std::string coffeeRulesSummary(const NimbarPreferences& pref);
// A duration button's label: "15 min", "2 h".
std::string coffeeDurationLabel(int minutes);
// The "Until…" menu: one item per clock choice; each starts a session.
QMenu* coffeeClockMenu(NimbarModel& model, QWidget* parent = nullptr);

// A check-box switch over one preference: pressing it inverts the field,
// stores the preferences and re-evaluates keep-awake at once. Checkable, its
// checked state the preference's.
class CoffeeToggle : public QAbstractButton {
  Q_OBJECT
 public:
  CoffeeToggle(NimbarModel& model, bool NimbarPreferences::*key, QWidget* parent = nullptr);
  void setTitle(const QString& title, const QString& tip);
  bool on() const;
  QSize sizeHint() const override;
  // Takes the checked state from the preference.
  void sync();

 protected:
  void paintEvent(QPaintEvent* event) override;
  // A press changes the preference, not the mark: the mark follows it.
  void nextCheckState() override {}

 private:
  NimbarModel& model_;
  bool NimbarPreferences::*key_;
};

// The keep-awake tab: what keeps the computer awake, every way to start a
// manual session, the two switches for manual sessions, the three of the
// automatic rules and their summary. Holds no state of its own; redraws
// on every model change and every 15 s.
class CoffeePanel : public QWidget {
  Q_OBJECT
 public:
  explicit CoffeePanel(NimbarModel& model, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  // Re-reads the model and the clock.
  void refresh();

 private:
  QWidget* buildHeader();
  QWidget* buildDurations();
  QWidget* buildUntil();
  QWidget* buildAutomatic();
  void refreshChoices();
  void refreshTexts();

  NimbarModel& model_;
  NimbarCoffeeCup* cup_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* detail_ = nullptr;
  NimbarButton* stop_ = nullptr;
  QLabel* durationLabel_ = nullptr;
  QLabel* untilLabel_ = nullptr;
  QLabel* autoLabel_ = nullptr;
  QLabel* summary_ = nullptr;
  std::vector<NimbarButton*> durations_;
  NimbarButton* always_ = nullptr;
  QAbstractButton* clock_ = nullptr;
  NimbarButton* event_ = nullptr;
  NimbarButton* focus_ = nullptr;
  NimbarButton* agents_ = nullptr;
  std::vector<CoffeeToggle*> toggles_;
  QTimer* redraw_ = nullptr;
};

}  // namespace nimbar
