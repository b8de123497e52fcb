#pragma once

#include "onboarding/onboarding_agents.h"
#include "onboarding/onboarding_step.h"

#include <functional>
#include <memory>
#include <set>
#include <vector>
#include <string>

namespace nimbar {

class DefaultsStore;
class NimbarOnboardingHost;
class NimbarScheduler;
class NimbarWorkItem;

// Where the flow keeps its state between launches.
struct NimbarOnboardingStores {
  DefaultsStore* standard = nullptr;  // written outside preview mode
  DefaultsStore* preview = nullptr;   // read (never written) in preview mode
};

// The first-run flow's controller: the whole state its views draw, and the
// actions that change it. Main thread only. Everything outside its own
// state goes through the host, so it runs without any window.
class NimbarOnboarding {
 public:
  static constexpr const char* progressKey = "ZarnNimbar.onboarding.v2.step";
  static constexpr const char* finishedKey = "ZarnNimbar.onboarding.v1.finished";
  static constexpr const char* legacyProgressKey = "ZarnNimbar.onboarding.v1.step";

  NimbarOnboarding(NimbarOnboardingHost& host, NimbarOnboardingStores stores, NimbarScheduler& clock,
                   bool preview);
  ~NimbarOnboarding();
  NimbarOnboarding(const NimbarOnboarding&) = delete;
  NimbarOnboarding& operator=(const NimbarOnboarding&) = delete;

  // The process's controller, made on first use with a neutral host, the
  // shared defaults store and the system clock.
  static NimbarOnboarding& shared();
  void setHost(NimbarOnboardingHost& host) { host_ = &host; }
  // Preview mode: the tour is shown without touching the user's setup.
  void setPreview(bool preview) { preview_ = preview; }

  bool shouldStart() const;
  void installEvents();
  void show(bool force, bool companion);
  void start();
  void go(NimbarOnboardingStep step, bool animated);
  void next();
  void back();
  void skipDemo() { go(NimbarOnboardingStep::connect, true); }
  void togglePause();
  void setScene(int n);
  void finish();

  // The demo's callbacks.
  void demoResolved();
  void demoSizeChanged();
  void setDemoHovered(bool hovered);

  // The first-session check reports the session it found.
  void setFirstSession(const AgentSession& session);

  bool preview() const { return preview_; }
  // The steps this tour shows, in order: the access step is left out where
  // it would be passed over (access already trusted).
  std::vector<NimbarOnboardingStep> shownSteps() const;
  // The clock of the scene, the ticker and the windows' motions.
  NimbarScheduler& clock() const { return clock_; }
  NimbarOnboardingStep step() const { return step_; }
  int scene() const { return scene_; }
  bool paused() const { return paused_; }
  double sceneProgress() const { return sceneProgress_; }
  double sceneSeconds() const;
  bool keepAwake() const { return keepAwake_; }
  bool accessGranted() const { return accessGranted_; }
  void setNimbarRevealed(bool on) { nimbarRevealed_ = on; }
  bool tickerRunning() const;
  // Seconds since step first was last entered.
  double secondsInFirst() const;
  std::string demoTitle() const;
  std::string demoSubtitle() const;

  // Told after every change of the published state.
  void onChange(std::function<void()> observer) { changed_ = std::move(observer); }

  // The access step: the check, the request (Linux has no settings pane to
  // open, so it only marks the request), the reset (no system entry to
  // reset: it asks again) and the return to the application, which marks a
  // request still not granted as stale.
  void checkAccess();
  void requestAccess();
  void resetAccess();
  void applicationBecameActive();
  bool accessRequested() const { return accessRequested_; }
  bool accessStale() const { return accessStale_; }
  // The backdrop shows on every step but first, and not on access between
  // the request and the grant.
  bool backdropWanted() const;

  // The connect step's agents.
  void refreshAgents();
  const std::vector<NimbarOnboardingAgent>& agents() const { return agents_; }
  bool hooksConnected() const;
  std::vector<NimbarOnboardingAgent> selectedPending() const;
  NimbarOnboardingAgentState agentState(const NimbarOnboardingAgent& agent) const;
  void toggle(const NimbarOnboardingAgent& agent);
  // Draws "Connecting…" first and installs on the next turn of the main loop.
  void connect();
  bool connecting() const { return connecting_; }
  bool connectedOnce() const { return connectedOnce_; }
  const std::string& connectError() const { return connectError_; }
  const std::set<std::string>& skipped() const { return skipped_; }
  void setKeepAwake(bool on);
  const std::optional<AgentSession>& firstSession() const { return firstSession_; }

 private:
  void enter(NimbarOnboardingStep step);
  void startTicker();
  void stopTicker();
  void scheduleTick(std::weak_ptr<bool> alive);
  void tick();
  void tickDemo(double dt);
  void tickAccess();
  void tickFirst();
  void dropDemo();
  void announce();
  void resetStored();
  std::optional<NimbarOnboardingStep> savedStep();
  bool demoJump(const AgentSession& session);
  void setAgents(std::vector<NimbarOnboardingAgent> agents);
  void setConnecting(bool on);
  void setConnectError(std::string text);
  void runConnect();
  void checkFirstSession();

  NimbarOnboardingHost* host_;
  NimbarOnboardingStores stores_;
  NimbarScheduler& clock_;
  bool preview_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  NimbarOnboardingStep step_ = NimbarOnboardingStep::welcome;
  int scene_ = 0;
  bool paused_ = false;
  bool demoHovered_ = false;
  bool keepAwake_ = true;
  bool accessGranted_ = false;
  bool accessRequested_ = false;
  bool accessStale_ = false;
  std::optional<AgentSession> firstSession_;
  std::vector<NimbarOnboardingAgent> agents_;
  std::vector<NimbarOnboardingAgent> previewAgents_ = nimbarOnboardingPreviewAgents();
  std::set<std::string> skipped_;
  bool connecting_ = false;
  bool connectedOnce_ = false;
  std::string connectError_;
  std::shared_ptr<NimbarWorkItem> connectRun_;
  double sceneProgress_ = 0;

  bool nimbarRevealed_ = false;
  double lastNimbarBottom_ = 0;
  std::shared_ptr<NimbarWorkItem> ticker_;
  double sceneElapsed_ = 0;
  double lastTick_ = 0;
  double lastAccessCheck_ = 0;
  double firstSince_ = 0;
  std::function<void()> changed_;
};

}  // namespace nimbar
