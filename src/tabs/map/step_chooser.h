#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace nimbar {

class NimbarModel;
struct NimbarTask;

// One step of the chooser: a square marker (filled in the task's colour
// when it is the chosen step) and the step's text. A click chooses it, a
// double click starts a focus round from it. Screen readers see a button
// with the actions "Press" and "DoubleClick".
class NimbarEntryStep : public QWidget {
  Q_OBJECT
 public:
  NimbarEntryStep(const QString& text, bool current, QColor color, QColor fg, std::function<void()> select,
                  std::function<void()> start, QWidget* parent = nullptr);
  bool current() const { return current_; }
  void setCurrent(bool current);
  void choose() const { select_(); }
  void startHere() const { start_(); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QString text_;
  bool current_;
  QColor color_, fg_;
  std::function<void()> select_, start_;
};

// The step chooser laid over the map while the selected task's steps are
// open: a back control with the project, the step counter, the title and
// facts, and one row per step.
class NimbarStepChooser : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarStepChooser(NimbarModel& model, QWidget* parent = nullptr);
  // Rebuilds the rows from the model's selected task.
  void rebuild();
  // Marks the chosen step and counts it, rows left in place.
  void showStep();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbarModel& model_;
  QVBoxLayout* column_;
  QLabel* counter_ = nullptr;
  std::vector<NimbarEntryStep*> rows_;
  int stepCount_ = 0;
};

// The steps of a task as the chooser and the bar list them: its steps, or
// the one starter step when it has none.
QStringList nimbarEntrySteps(const NimbarTask& task);
// The gray of secondary texts on the map tab.
QColor nimbarMapDetailColor(bool light);

void nimbarUseStepAccessible();

}  // namespace nimbar
