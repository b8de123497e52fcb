#pragma once

#include "onboarding/panel_onboarding_host.h"

#include <QPointer>

class QScreen;
class QWidget;

namespace nimbar {

class NimbarAuxiliaryWindow;
class NimbarOnboarding;
class NimbarOnboardingView;
class NimbarOnboardingBackdrop;

// The flow's card window on top of the real panel's host parts: a frameless
// window that stays on top, hosts the step's view, takes Return and Escape,
// and sits centred under the panel at the top of the screen, as wide as the
// step's card. Placement requests made in one turn of the main loop are run
// once, on the next turn.
class NimbarOnboardingWindows : public PanelOnboardingHost {
 public:
  explicit NimbarOnboardingWindows(NimbarOnboarding& flow);
  ~NimbarOnboardingWindows() override;

  bool windowVisible() override;
  void frontWindow() override;
  void buildWindow() override;
  void teardownWindows() override;
  void activate() override;
  void layout(bool animated) override;
  void relayout() override;
  // Shows the full-screen sky behind the card on every step but the first
  // session's.
  void updateBackdrop(bool animated) override;

  NimbarOnboardingView* view() const { return view_; }
  NimbarOnboardingBackdrop* backdrop() const;
  QWidget* window() const;
  // The window's frame for a step's card of height `cardHeight` on a screen.
  static QRect placement(const QRect& screen, int step, int cardHeight, double panelBottom);

 private:
  NimbarOnboarding& flow_;
  QPointer<NimbarAuxiliaryWindow> window_;
  NimbarOnboardingView* view_ = nullptr;
  QPointer<NimbarOnboardingBackdrop> backdrop_;
  bool relayoutPlanned_ = false;
};

// Gives the process's flow its windows (the exported entries call it).
void nimbarUseOnboardingWindows();

}  // namespace nimbar
