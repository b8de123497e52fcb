#pragma once

#include "onboarding/onboarding_agents.h"

#include <set>
#include <string>
#include <vector>

namespace nimbar {

// Everything the first-run flow does outside its own state: windows, the
// real panel, sounds, the demo and the system's trust query. Every member
// is neutral here (nothing shown, nothing played, nothing trusted), so the
// flow runs without any window; the window layer and the application
// override what they provide.
class NimbarOnboardingHost {
 public:
  virtual ~NimbarOnboardingHost() = default;

  // The flow's card window.
  virtual bool windowVisible() { return false; }
  virtual void frontWindow() {}
  virtual void buildWindow() {}
  // Closes the demo, the backdrop and the window, removes the observers and
  // shows the real panel again.
  virtual void teardownWindows() {}
  virtual void installObservers() {}
  virtual bool observersInstalled() { return false; }
  virtual void activate() {}
  virtual void layout(bool /*animated*/) {}
  virtual void relayout() {}
  virtual void updateBackdrop(bool /*animated*/) {}
  // Bottom edge of the real panel's body, for placement on step first.
  virtual double realNimbarBottom() { return 0; }

  // The real panel and its model; all skipped without a panel.
  virtual bool hasPanel() { return false; }
  virtual void showRealNimbar(bool /*shown*/) {}
  virtual bool keepAwakePreference() { return true; }
  virtual void setPractice(bool /*on*/) {}
  virtual void collapsePanel() {}

  // The demo of step demo.
  virtual bool hasDemo() { return false; }
  virtual void openDemo() {}
  virtual void showDemo() {}
  virtual void presentScene(int /*scene*/) {}
  virtual void closeDemo() {}

  // Sounds.
  virtual void playOpening() {}
  virtual void stopOpening() {}
  virtual void playTone(double /*hz*/, bool /*pixel*/, double /*volume*/) {}
  virtual void stopCues() {}

  // The agent tools found in the user's home, read afresh.
  virtual std::vector<NimbarOnboardingAgent> agentList() { return {}; }
  // Installs every integration but the skipped tools (stored as opted
  // out); the installer's error text, empty on success. Only with a panel.
  virtual std::string installAgentHooks(const std::set<std::string>& /*skipping*/) { return {}; }
  // Installs or removes one tool's integration; the error text.
  virtual std::string setAgentHook(const std::string& /*id*/, bool /*on*/) { return {}; }
  virtual void setKeepAwakePreference(bool /*on*/) {}
  // The model's sessions, and opening the panel pinned on its agents tab.
  virtual std::vector<AgentSession> sessions() { return {}; }
  virtual void revealAgents() {}
  virtual void playCue(const std::string& /*cue*/, double /*volume*/) {}
  // The system's trust for raising windows and synthetic input.
  virtual bool accessTrusted() { return false; }

  virtual void quit() {}
};

}  // namespace nimbar
