#pragma once

#include "core/snapshot.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QVBoxLayout;

namespace nimbar {

class DurationChips;
class FocusSegments;
class NimbarClock;
class NimbarModel;

// What the focus tab takes from elsewhere: the task finder and the capture
// field (their own views), and where a task would fit in today's calendar.
// An empty maker draws nothing; without calendarPreview the starting-step
// card shows no calendar slot.
struct FocusViewLinks {
  std::function<QWidget*(NimbarModel&, QWidget*)> taskFinder;
  std::function<QWidget*(NimbarModel&, QWidget*)> captureField;
  std::function<std::optional<std::string>(const NimbarTask&)> calendarPreview;
};

// One state of the focus tab. Its children share the tab's 12-point
// spacing. refreshTick() follows a tick (clock, remaining time, progress)
// in place.
class FocusStateView : public QWidget {
  Q_OBJECT
 public:
  explicit FocusStateView(NimbarModel& model, QWidget* parent = nullptr);
  virtual void refreshTick() {}

 protected:
  NimbarModel& model_;
  QVBoxLayout* stack_;
};

// A focus round or a break in progress: clock, texts, progress, controls
// and, in a focus round, the task finder.
class FocusRoundView : public FocusStateView {
  Q_OBJECT
 public:
  FocusRoundView(NimbarModel& model, const NimbarTimer& timer, const FocusViewLinks& links, QWidget* parent = nullptr);
  void refreshTick() override;

 private:
  QWidget* clockRow();
  QWidget* controlRow();
  double elapsedMs() const;

  NimbarTimer timer_;
  NimbarClock* clock_ = nullptr;
  QLabel* focused_ = nullptr;
  DurationChips* chips_ = nullptr;
  FocusSegments* segments_ = nullptr;
};

// A round just ended: what, how long, a journal note, the next step.
class FocusResultView : public FocusStateView {
  Q_OBJECT
 public:
  explicit FocusResultView(NimbarModel& model, QWidget* parent = nullptr);

 private:
  QWidget* nextRow();
};

// The tab at rest: today's focus (or the first-task field), free focus
// with the durations, and the selected task's row.
class FocusPickView : public FocusStateView {
  Q_OBJECT
 public:
  explicit FocusPickView(NimbarModel& model, QWidget* parent = nullptr);
  void refreshTick() override;

 private:
  QWidget* todayRow();
  void addFirstTaskField();
  QWidget* selectedRow(const NimbarTask& task);

  NimbarClock* clock_ = nullptr;
};

// The confirmed task, ready to start.
class FocusReadyCard : public FocusStateView {
  Q_OBJECT
 public:
  FocusReadyCard(NimbarModel& model, const NimbarTask& task, QWidget* parent = nullptr);

 private:
  QWidget* stepRow(const NimbarTask& task);
  QWidget* startRow();
};

// The starting-step card: the steps to begin with and a slot in today's
// calendar.
class FocusStepCard : public QWidget {
  Q_OBJECT
 public:
  FocusStepCard(NimbarModel& model, const NimbarTask& task, const FocusViewLinks& links, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void addSlot(QVBoxLayout* stack, const NimbarTask& task, const std::string& slot);

  NimbarModel& model_;
};

// The swap panel: other open tasks, free focus, or a new task.
class FocusSwapPanel : public FocusStateView {
  Q_OBJECT
 public:
  explicit FocusSwapPanel(NimbarModel& model, QWidget* parent = nullptr);
};

// Which state view the tab shows.
enum class FocusState { Swap, Round, Result, Ready, Pick };
FocusState focusState(const NimbarModel& model);

// The focus tab: the "nimbar" plug-in cards, then the swap panel alone, or
// one state view, the starting-step card and the capture field. Disabled
// while an action waits for its acknowledgement. A tick or typing in a
// bound field updates in place; other changes rebuild the state part.
class FocusTab : public QWidget {
  Q_OBJECT
 public:
  FocusTab(NimbarModel& model, FocusViewLinks links, QWidget* parent = nullptr);

  FocusState state() const { return state_; }
  // Times the state part was built (tests and benchmarks read it).
  int builds() const { return builds_; }
  // Builds the state part now when a change asked for it.
  void settle();

 private:
  void changed(const char* field);
  void rebuild();
  void placeCards();
  void dim(bool on);

  NimbarModel& model_;
  FocusViewLinks links_;
  QVBoxLayout* stack_;
  QWidget* cards_ = nullptr;
  bool cardsLight_ = false;
  QWidget* part_ = nullptr;
  FocusStateView* view_ = nullptr;
  FocusState state_ = FocusState::Pick;
  bool dirty_ = false;
  bool focusCustom_ = false;
  int builds_ = 0;
};

}  // namespace nimbar
