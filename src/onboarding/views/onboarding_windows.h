#pragma once

#include "onboarding/panel_onboarding_host.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class QScreen;
class QWidget;

namespace nimbar {

class AudioOutput;
class NimbarAudio;
class NimbarTween;
class NimbarAuxiliaryWindow;
class NimbarOnboarding;
class NimbarOnboardingView;
class NimbarOnboardingBackdrop;
class NimbarOnboardingDemo;

// The flow's card window on top of the real panel's host parts: a frameless
// window that stays on top, hosts the step's view, takes Return and Escape,
// and sits centred under the panel at the top of the screen, as wide as the
// step's card. Placement requests made in one turn of the main loop are run
// once, on the next turn. The card slides to a new place, the backdrop and
// the real panel fade in and out, on the flow's clock; with reduce motion
// everything changes at once. Without a compositor the fades do not show:
// the backdrop is opaque and the real panel is unmapped when its fade ends.
class NimbarOnboardingWindows : public PanelOnboardingHost {
 public:
  explicit NimbarOnboardingWindows(NimbarOnboarding& flow);
  ~NimbarOnboardingWindows() override;
  // Drops the demo and the windows while the application still runs: the
  // demo's last changes reach views that need it.
  void release();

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
  bool hasDemo() override { return demo_ != nullptr; }
  void openDemo() override;
  void showDemo() override;
  void presentScene(int scene) override;
  void closeDemo() override;
  NimbarOnboardingDemo* demo() const { return demo_.get(); }

  // The opening tune (our own start-up jingle, at most once a tour) and
  // the step tones, through the panel's player, or one of our own without
  // a panel; silent while the preferences turn sound off.
  void playOpening() override;
  void stopOpening() override;
  void playTone(double hz, bool pixel, double volume) override;
  void stopCues() override;

  // Preview mode ends the process when the tour ends.
  void quit() override;

  // The desktop's reduce-motion wish, read each time (tests replace it).
  std::function<bool()> reducesMotion;
  // Where the opening tune plays: a player of its own, so the step tones
  // do not cut it off (the platform's output when empty).
  std::function<std::unique_ptr<AudioOutput>()> openingOutput;
  // The application came to the front or went to the background: the
  // opening tune comes back up or dims while the card window exists.
  void applicationActivated(bool active);
  // Where the motions stand: the backdrop's and the real panel's opacity,
  // the opening tune's level (0 when none plays).
  double backdropOpacity() const;
  double nimbarOpacity() const;
  double openingLevel() const;

  NimbarOnboardingView* view() const { return view_; }
  NimbarOnboardingBackdrop* backdrop() const;
  QWidget* window() const;
  void showRealNimbar(bool shown) override;
  double realNimbarBottom() override;

  // The window's frame for a step's card of height `cardHeight` on a
  // screen, `bottom` points below the screen's top edge of the panel above
  // it (the demo panel on the demo step, else the real one).
  static QRect placement(const QRect& screen, int step, int cardHeight, double bottom);
  // How far below the screen's top the real panel's body ends: `body` is
  // the body's target frame while the panel shows, `topInset` the room the
  // desktop's top bar takes.
  static double nimbarBottom(const std::optional<QRect>& screen, int topInset, const std::optional<QRectF>& body);
  // The screen under the pointer, else the primary one.
  static QScreen* flowScreen();
  // That screen's frame; empty without a screen.
  static QRect screenFrame();

 private:
  void dressWindow(QWidget& window);
  // A screen's size or place changed, or a screen came or went.
  void watchScreen(QScreen* screen);
  void screensChanged();
  void stackWindows();
  void orderFront();
  void shapeWindow(int step, QSize size);
  void fitView(QSize size);
  void setFrame(const QRect& frame);
  void slideTo(const QRect& frame);
  void buildBackdrop();
  void fadeMusic(double level, double seconds);
  double demoHeight() const;
  bool soundAllowed() const;
  NimbarAudio* audio();

  NimbarOnboarding& flow_;
  QPointer<NimbarAuxiliaryWindow> window_;
  NimbarOnboardingView* view_ = nullptr;
  QPointer<NimbarOnboardingBackdrop> backdrop_;
  // The sky inside the card window on the welcome step, without a compositor.
  QPointer<NimbarOnboardingBackdrop> sky_;
  bool relayoutPlanned_ = false;
  // The context of this object's own queued work: going with it, it takes
  // what is still queued along.
  QObject alive_;
  QMetaObject::Connection quitting_;  // releases the windows when the application quits
  bool nimbarHidden_ = false;
  std::unique_ptr<NimbarOnboardingDemo> demo_;
  std::unique_ptr<NimbarAudio> ownAudio_;
  bool openingPlayed_ = false;
  // The opening tune's own player, kept until its fade-out has ended.
  std::shared_ptr<NimbarAudio> music_;
  std::unique_ptr<NimbarTween> musicFade_, backdropFade_, panelFade_, slide_;
  QRect slideFrom_, slideTo_;
};

// Gives the process's flow its windows (the exported entries call it).
void nimbarUseOnboardingWindows();

}  // namespace nimbar
