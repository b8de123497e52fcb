#pragma once

#include "model/compact_presentation.h"
#include "sound/cue_synth.h"

#include <QPointF>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace nimbar {

class NimbarModel;
class NimbarMenuBar;

// What the panel model and its views ask of the controller that owns them.
// The application frame implements it and registers the one controller of
// the process with setNimbarController(); each request does nothing until
// the controller implements it.
class NimbarControllerLink {
 public:
  virtual ~NimbarControllerLink() = default;

  // The model the controller owns.
  virtual const NimbarModel* model() const = 0;

  virtual void updateAgentJumpKey() {}
  virtual void updatePopupEscapeKey() {}
  // Cancels the pending hover and leave work.
  virtual void cancelInteractionWork() {}
  virtual void armHoverCooldown() {}
  virtual void focusHoveredMap() {}
  // Greets the user; with `once` only the first time it gets through.
  virtual void greet(bool once) { (void)once; }
  // The preferences changed: re-apply what the controller derives from them.
  virtual void preferencesChanged() {}
  // Previews of the sounds for the settings: the "done" cue, or one tone.
  virtual void playPreviewCue() {}
  virtual void playPreviewTone(double hertz) { (void)hertz; }
  // One cue or tone, when the silence rules let it sound (a preview ignores
  // the sound switches, never a sleeping or hidden screen or volume 0).
  virtual void playCue(NimbarCue cue, bool preview) { (void)cue, (void)preview; }
  virtual void playTone(double hertz, bool preview) { (void)hertz, (void)preview; }
  // Stops the cues and the sound-pack file that play.
  virtual void stopSounds() {}

  // Panel geometry the views read: the notch of the panel's screen (0 on
  // screens without one), the notch the collapsed bar leaves free, and the
  // bar's height.
  virtual double notchWidth() const { return 0; }
  virtual double compactNotchWidth() const { return 0; }
  virtual double compactHeight() const { return 30; }
  // What the collapsed bar shows; none when the controller cannot tell.
  virtual std::optional<NimbarCompactPresentation> collapsedPresentation() { return std::nullopt; }
  // The pointer entered (true) or left the panel body.
  virtual void hover(bool inside) { (void)inside; }
  // Collapses the panel and asks the host for the settings window.
  virtual void showSettings() {}
  // Gives up handing activation back to the application that had it, so
  // an application opened from the panel keeps the front.
  virtual void relinquishGestureActivation() {}
  // The screens sleep, the session is locked or a full-screen window covers
  // the panel's screen.
  virtual bool obscured() const { return false; }
  // The pointer is over the visible panel body.
  virtual bool pointerInsideBody() const { return false; }
  // Captures the whole screen into the journal entry being written.
  virtual void captureScreenIntoJournal() {}
};

// The controller of the process, or null before install and after destroy.
NimbarControllerLink* nimbarController();
void setNimbarController(NimbarControllerLink* controller);

// The controller when it exists and owns `model`, else null.
NimbarControllerLink* nimbarControllerOf(const NimbarModel* model);
// The controller that hosts `model`, else the controller of the process
// (views of a model no controller owns, such as a demonstration, read the
// process's panel geometry); null when there is none.
NimbarControllerLink* nimbarHostOf(const NimbarModel* model);

// Work the model hands to features built around it. Each hook is filled by
// the feature that owns the work; an empty hook does nothing (or answers
// false / none).
struct NimbarModelHooks {
  // The desktop's alert sound (a refused tab drop).
  std::function<void()> alertSound;
  // The menu-bar icon manager whose icon drags get the first chance at a
  // left-button event (NimbarModel::menuBarDragEvent); none: no such drags.
  std::function<NimbarMenuBar*()> menuBar;

  // Desktop.
  // True while the screen is being shared or recorded.
  std::function<bool()> screenWatched;
  // The interface-language override: true English, false Chinese, none automatic.
  std::function<std::optional<bool>()> languageOverride;
};

}  // namespace nimbar
