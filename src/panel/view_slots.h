#pragma once

#include <functional>
#include <map>

class QWidget;

namespace nimbar {

class NimbarModel;
class NimbarShellState;

// Makes one view over the model, as a child of `parent`.
using NimbarViewMaker = std::function<QWidget*(NimbarModel& model, QWidget* parent)>;

// The views the panel is built from. Each subsystem fills the slots of the
// views it draws; an empty slot draws nothing and takes no room (a tab
// without its view says that this version lacks it).
struct NimbarViewSlots {
  // The root of the view tree; without it the window draws the plain body.
  std::function<QWidget*(NimbarModel&, NimbarShellState&, const NimbarViewSlots&, QWidget* parent)> root;
  // The expanded content of a tab, by tab index (0 map ... 8 git).
  std::map<int, NimbarViewMaker> tabs;
  // The notice that a tab needs the companion app.
  NimbarViewMaker companionNotice;
  // The header's usage meters, launch and clean-up buttons, keep-awake button.
  NimbarViewMaker meters;
  // The open quota's detail in place of the header's tab hint (it hides
  // itself while no detail is open).
  NimbarViewMaker quotaDetail;
  NimbarViewMaker launchButtons;
  NimbarViewMaker keepAwakeButton;
  // The collapsed bar's keep-awake cup, and the row under the bar while a
  // calendar event is near.
  NimbarViewMaker coffeeCup;
  NimbarViewMaker eventPeek;
  // The focus tab's task finder (shown in a focus round) and its capture
  // field (under every state but the swap panel).
  NimbarViewMaker taskFinder;
  NimbarViewMaker captureField;
};

}  // namespace nimbar
