#pragma once

#include "panel/view_slots.h"

#include <QWidget>

class QHBoxLayout;

namespace nimbar {

class NimbarModel;
class NimbarMap;
class NimbarStepChooser;
struct NimbarTask;

// The map tab: the completion strip with its undo (after the host confirmed
// a completion), the task map with the step chooser laid over it, and the
// next-task bar offering the recommended task (take it, skip it) or a free
// focus round.
class NimbarMapTab : public QWidget {
  Q_OBJECT
 public:
  explicit NimbarMapTab(NimbarModel& model, QWidget* parent = nullptr);

  NimbarMap* map() const { return map_; }
  NimbarStepChooser* chooser() const { return chooser_; }
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void buildStrip();
  void buildBar();
  void buildTaskBar(const NimbarTask& task);
  QWidget* detailLine(const NimbarTask& task);
  void openJournal(const std::string& taskId);

  NimbarModel& model_;
  QWidget* strip_;
  QHBoxLayout* stripRow_;
  QWidget* area_;
  NimbarMap* map_;
  NimbarStepChooser* chooser_;
  QWidget* bar_;
  QHBoxLayout* barRow_;
};

// Tab 0's height at the panel's font size, with or without the strip.
double nimbarMapTabHeight(bool strip);

// Fills the map tab's view.
void nimbarUseMapViews(NimbarViewSlots& views);

}  // namespace nimbar
