/*
 * Runs the first-run tour as a state machine over welcome, demo, connect, access and first. show()
 * prepares the windows and enters the opening step; later step changes go through go(), which
 * saves the progress, stops the ticker, lets enter() set up the step and then lays out the card. A
 * ticker that books itself again every 0.05 seconds advances the demo scenes, polls for access and
 * looks for a first session. Views learn of changes through announce(), and finish() takes the
 * windows down and records the tour as done.
 */
#include "onboarding/nimbar_onboarding.h"

#include "agents/record/agent_session.h"
#include "core/defaults_store.h"
#include "model/scheduler.h"
#include "onboarding/onboarding_host.h"
#include "panel/onboarding_hooks.h"

#include <algorithm>
#include <cmath>

namespace nimbar {

namespace {

constexpr double tickSeconds = 0.05;
constexpr double stepToneHz = 523.25;
constexpr double stepToneVolume = 0.16;

}  // namespace

NimbarOnboarding::NimbarOnboarding(NimbarOnboardingHost& host, NimbarOnboardingStores stores,
                                   NimbarScheduler& clock, bool preview)
    : host_(&host), stores_(stores), clock_(clock), preview_(preview) {
  lastTick_ = firstSince_ = clock_.uptime();
}

NimbarOnboarding::~NimbarOnboarding() {
  // The ticker's callback holds a plain `this`, so it must not outlive the controller.
  stopTicker();
  if (connectRun_) connectRun_->cancel();
}

bool NimbarOnboarding::shouldStart() const {
  if (preview_) return true;
  return !stores_.standard->boolean(finishedKey).value_or(false);
}

double NimbarOnboarding::sceneSeconds() const { return nimbarOnboardingSceneSeconds(scene_); }

bool NimbarOnboarding::tickerRunning() const { return ticker_ && !ticker_->cancelled(); }

double NimbarOnboarding::secondsInFirst() const { return clock_.uptime() - firstSince_; }

void NimbarOnboarding::announce() {
  if (changed_) changed_();
}

void NimbarOnboarding::installEvents() {
  // The hooks below sit in slots outside this object and stay set when it is destroyed. The
  // expired pointer then makes them do nothing, or answer false for the jump.
  std::weak_ptr<bool> alive = alive_;
  nimbarOnboardingEvent() = [this, alive](const std::string& name) {
    if (alive.expired() || name != "onboarding-companion") return;
    // Not forced, so outside preview a finished tour stays closed.
    show(false, true);
  };
  nimbarOnboardingDemoJump() = [this, alive](const AgentSession& session) {
    return !alive.expired() && demoJump(session);
  };
  // The About page's "Meet Zarn Nimbar".
  nimbarOnboardingShowHook() = [this, alive](bool force, bool companion) {
    if (!alive.expired()) show(force, companion);
  };
}

// The hook answers "handled" only while the demo shows, so after the tour a
// real session whose id happens to start with "demo-" still jumps.
bool NimbarOnboarding::demoJump(const AgentSession& session) {
  if (!session.id.starts_with("demo-") || !host_->hasDemo()) return false;
  // Only a click in the last scene moves the tour on. In earlier scenes the click is still
  // reported as handled, so no real jump is tried for a demo session.
  if (step_ == NimbarOnboardingStep::demo && scene_ == 3) go(NimbarOnboardingStep::connect, true);
  return true;
}

void NimbarOnboarding::resetStored() {
  if (preview_) return;
  stores_.standard->set(finishedKey, false);
  stores_.standard->set(progressKey, 0);
}

std::optional<NimbarOnboardingStep> NimbarOnboarding::savedStep() {
  DefaultsStore* store = preview_ ? stores_.preview : stores_.standard;
  if (!store) return std::nullopt;
  if (!preview_ && store->contains(legacyProgressKey)) store->remove(legacyProgressKey);
  const auto value = store->value(progressKey);
  // A missing or non-integer value counts as 0.
  const int raw = value && value->is_number_integer() ? value->get<int>() : 0;
  return nimbarOnboardingStepFrom(raw);
}

void NimbarOnboarding::show(bool force, bool companion) {
  if (!force && !preview_ && stores_.standard->boolean(finishedKey).value_or(false)) return;
  // An unforced call on an open tour only brings its window forward and keeps the current step; a
  // forced one rebuilds everything.
  if (host_->windowVisible() && !force) {
    host_->frontWindow();
    return;
  }
  host_->teardownWindows();
  // Must come before savedStep(), which would otherwise read the old progress.
  if (force) resetStored();
  const auto saved = savedStep();
  installEvents();
  if (!host_->observersInstalled()) host_->installObservers();
  refreshAgents();
  keepAwake_ = host_->hasPanel() ? host_->keepAwakePreference() : true;
  host_->buildWindow();
  if (host_->hasPanel()) host_->setPractice(true);
  NimbarOnboardingStep first = NimbarOnboardingStep::welcome;
  // The companion entry goes straight to the demo, even over a saved step. Saved progress is used
  // only by an unforced start outside preview; all other starts begin at welcome.
  if (companion) first = NimbarOnboardingStep::demo;
  else if (!force && saved && !preview_) first = *saved;
  go(first, false);
  host_->activate();
  host_->frontWindow();
}

void NimbarOnboarding::start() {
  host_->playOpening();
  go(NimbarOnboardingStep::demo, true);
}

std::vector<NimbarOnboardingStep> NimbarOnboarding::shownSteps() const {
  std::vector<NimbarOnboardingStep> steps;
  for (int i = 0; i < nimbarOnboardingStepCount; ++i) steps.push_back(static_cast<NimbarOnboardingStep>(i));
  // The access step stays listed while it is the current one, even once trusted, so the list does
  // not lose the step being shown.
  const bool passedOver = !preview_ && step_ != NimbarOnboardingStep::access && host_->accessTrusted();
  if (passedOver) std::erase(steps, NimbarOnboardingStep::access);
  return steps;
}

void NimbarOnboarding::go(NimbarOnboardingStep step, bool animated) {
  // Redirected before anything is stored, so the saved progress names the step really entered.
  // Callers such as next() can ask for access without checking the trust themselves.
  if (step == NimbarOnboardingStep::access && !preview_ && host_->accessTrusted())
    step = NimbarOnboardingStep::first;
  step_ = step;
  if (!preview_) stores_.standard->set(progressKey, static_cast<int>(step));
  // Stopped before enter(), which starts a new ticker for demo, access and first. Welcome and
  // connect run without one.
  stopTicker();
  enter(step);
  if (step != NimbarOnboardingStep::welcome) {
    host_->playTone(stepToneHz, false, stepToneVolume);
  }
  // The views show the new step before the card is measured for its place.
  announce();
  host_->updateBackdrop(animated);
  host_->layout(animated);
}

void NimbarOnboarding::dropDemo() {
  if (host_->hasDemo()) host_->closeDemo();
}

void NimbarOnboarding::enter(NimbarOnboardingStep step) {
  switch (step) {
    case NimbarOnboardingStep::welcome:
      dropDemo();
      host_->showRealNimbar(false);
      return;
    case NimbarOnboardingStep::demo:
      host_->showRealNimbar(false);
      if (!host_->hasDemo()) host_->openDemo();
      paused_ = false;
      // Follows openDemo(), because setScene() presents the scene only when a demo exists.
      setScene(0);
      host_->showDemo();
      startTicker();
      return;
    case NimbarOnboardingStep::connect:
      dropDemo();
      host_->showRealNimbar(true);
      refreshAgents();
      return;
    case NimbarOnboardingStep::access:
      dropDemo();
      host_->showRealNimbar(true);
      checkAccess();
      startTicker();
      return;
    case NimbarOnboardingStep::first:
      dropDemo();
      host_->showRealNimbar(true);
      // Forgetting the earlier session makes tickFirst() search again each time this step is
      // entered.
      firstSession_.reset();
      firstSince_ = clock_.uptime();
      startTicker();
      return;
  }
}

void NimbarOnboarding::next() {
  switch (step_) {
    case NimbarOnboardingStep::welcome: return go(NimbarOnboardingStep::demo, true);
    case NimbarOnboardingStep::demo:
      if (scene_ >= 3) return go(NimbarOnboardingStep::connect, true);
      return setScene(scene_ + 1);
    case NimbarOnboardingStep::connect: return go(NimbarOnboardingStep::access, true);
    case NimbarOnboardingStep::access: return go(NimbarOnboardingStep::first, true);
    case NimbarOnboardingStep::first: return finish();
  }
}

void NimbarOnboarding::back() {
  switch (step_) {
    case NimbarOnboardingStep::welcome: return;
    case NimbarOnboardingStep::demo:
      if (scene_ > 0) return setScene(scene_ - 1);
      return go(NimbarOnboardingStep::welcome, true);
    case NimbarOnboardingStep::connect: return go(NimbarOnboardingStep::demo, true);
    case NimbarOnboardingStep::access:
    // Back from first skips access: once access is trusted, go() would send that request straight
    // forward to first again.
    case NimbarOnboardingStep::first: return go(NimbarOnboardingStep::connect, true);
  }
}

void NimbarOnboarding::togglePause() {
  paused_ = !paused_;
  announce();
}

void NimbarOnboarding::setScene(int n) {
  // Scenes run from 0 to 3. The elapsed time restarts with each scene, but a pause set by the user
  // stays in force.
  scene_ = std::clamp(n, 0, 3);
  sceneElapsed_ = 0;
  sceneProgress_ = 0;
  if (host_->hasDemo()) host_->presentScene(scene_);
  // The card shows the new scene's texts before it is measured for its
  // height: the last scene's wrap to more lines.
  announce();
  if (step_ == NimbarOnboardingStep::demo) host_->layout(true);
}

void NimbarOnboarding::demoResolved() {
  // Answering in scenes 0 to 2 moves on early; the last scene waits for a click or next().
  if (step_ == NimbarOnboardingStep::demo && scene_ <= 2) setScene(scene_ + 1);
}

void NimbarOnboarding::demoSizeChanged() { host_->layout(true); }

void NimbarOnboarding::setDemoHovered(bool hovered) {
  demoHovered_ = hovered;
  announce();
}

void NimbarOnboarding::setFirstSession(const AgentSession& session) {
  // The same session reported again refreshes its data without a new layout.
  const bool differs = !firstSession_ || firstSession_->id != session.id;
  firstSession_ = session;
  if (differs) host_->relayout();
  announce();
}

void NimbarOnboarding::checkAccess() {
  const bool granted = !preview_ && host_->accessTrusted();
  // Only a change goes further, so the repeated polling does not lay out the window or pull it
  // forward each time. A withdrawn grant counts as a change too.
  if (granted == accessGranted_) return;
  accessGranted_ = granted;
  host_->relayout();
  host_->updateBackdrop(true);
  if (granted) {
    host_->activate();
    host_->frontWindow();
  }
  announce();
}

void NimbarOnboarding::requestAccess() {
  if (!accessRequested_) host_->relayout();
  accessRequested_ = true;
  // After the flag is set, because backdropWanted() reads it.
  host_->updateBackdrop(true);
  announce();
}

void NimbarOnboarding::resetAccess() {
  if (accessStale_) host_->relayout();
  accessStale_ = false;
  requestAccess();
}

void NimbarOnboarding::applicationBecameActive() {
  if (step_ != NimbarOnboardingStep::access) return;
  // Checked first, so a grant given while the user was away is noticed before the request could be
  // marked stale.
  checkAccess();
  if (!accessRequested_ || accessGranted_ || accessStale_) return;
  accessStale_ = true;
  host_->relayout();
  announce();
}

bool NimbarOnboarding::backdropWanted() const {
  if (step_ == NimbarOnboardingStep::first) return false;
  return step_ != NimbarOnboardingStep::access || !accessRequested_ || accessGranted_;
}

void NimbarOnboarding::stopTicker() {
  if (ticker_) ticker_->cancel();
  ticker_.reset();
}

void NimbarOnboarding::startTicker() {
  stopTicker();
  // Restarted here so that the first tick does not count the time spent before this step.
  lastTick_ = clock_.uptime();
  lastAccessCheck_ = lastTick_;
  scheduleTick(alive_);
}

void NimbarOnboarding::scheduleTick(std::weak_ptr<bool> alive) {
  ticker_ = clock_.after(tickSeconds, [this, alive] {
    if (alive.expired() || !tickerRunning()) return;
    // The next tick is booked before tick() runs, because tick() may change the step and stop the
    // ticker. Booking afterwards would bring a stopped ticker back, or add a second one beside
    // that of the new step.
    scheduleTick(alive);
    tick();
  });
}

void NimbarOnboarding::tick() {
  const double now = clock_.uptime();
  // Measured rather than assumed to be 0.05, so late ticks do not slow the scenes down.
  const double dt = now - lastTick_;
  lastTick_ = now;
  switch (step_) {
    case NimbarOnboardingStep::demo: return tickDemo(dt);
    case NimbarOnboardingStep::access: return tickAccess();
    case NimbarOnboardingStep::first: return tickFirst();
    default: return;
  }
}

void NimbarOnboarding::tickDemo(double dt) {
  // The last scene shows full progress and does not move on by itself.
  if (scene_ == 3) {
    sceneProgress_ = 1;
    return;
  }
  // tick() has already moved lastTick_, so the time spent paused or hovered is dropped and the
  // scene resumes where it was.
  if (paused_ || demoHovered_) return;
  sceneElapsed_ += dt;
  sceneProgress_ = std::min(sceneElapsed_ / sceneSeconds(), 1.0);
  // Many small additions can end a hair below the full length; the tolerance saves waiting for one
  // more tick. setScene() announces the change itself, hence the return.
  if (sceneElapsed_ >= sceneSeconds() - 1e-9) return setScene(scene_ + 1);
  announce();
}

// Checked when a whole second has passed, so a late timer never skips a check.
void NimbarOnboarding::tickAccess() {
  const double now = clock_.uptime();
  if (now - lastAccessCheck_ < 1.0 - 1e-9) return;
  lastAccessCheck_ = now;
  checkAccess();
}

void NimbarOnboarding::tickFirst() {
  const double bottom = host_->realNimbarBottom();
  // The card is placed again only when the nimbar's lower edge has moved by more than 1 since the
  // last layout, not on each tick.
  if (std::fabs(bottom - lastNimbarBottom_) > 1) {
    lastNimbarBottom_ = bottom;
    host_->layout(true);
  }
  if (!firstSession_) checkFirstSession();
}

void NimbarOnboarding::finish() {
  stopTicker();
  host_->stopCues();
  host_->stopOpening();
  host_->teardownWindows();
  if (host_->hasPanel()) host_->setPractice(false);
  // The panel is collapsed only if it was marked as revealed during the tour.
  if (nimbarRevealed_) {
    host_->collapsePanel();
    nimbarRevealed_ = false;
  }
  // Only the jump hook is removed. The other two stay, so the tour can be opened again later.
  nimbarOnboardingDemoJump() = nullptr;
  // A preview quits here, before the finished mark and the progress in the standard store are
  // touched.
  if (preview_) {
    setNimbarOnboardingSuppressGreeting(false);
    host_->quit();
    return;
  }
  stores_.standard->set(finishedKey, true);
  stores_.standard->remove(progressKey);
  setNimbarOnboardingSuppressGreeting(false);
}

}  // namespace nimbar
