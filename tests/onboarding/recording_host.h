/*
 * Stands in for the application behind the onboarding flow: queries answer from public fields that
 * a test sets beforehand, and most actions append a short text to one shared log. Window and demo
 * calls also change the fields that later queries read, so the flow sees the effect of what it
 * asked for.
 */
#pragma once

#include "onboarding/onboarding_host.h"

#include <string>
#include <vector>

namespace nimbar::test {

// A host that keeps a log of what the flow asked of it.
class RecordingHost : public NimbarOnboardingHost {
 public:
  bool visible = false;
  bool panel = true;
  bool trusted = false;
  bool demoOpen = false;
  std::vector<std::string> log;
  // Matches whole entries, so "hook on " without its agent id finds nothing.
  int count(const std::string& entry) const;

  bool windowVisible() override { return visible; }
  void frontWindow() override { log.push_back("front"); }
  void buildWindow() override;
  void teardownWindows() override;
  bool hasPanel() override { return panel; }
  void showRealNimbar(bool shown) override { log.push_back(shown ? "panel shown" : "panel hidden"); }
  void setPractice(bool on) override { log.push_back(on ? "practice on" : "practice off"); }
  void collapsePanel() override { log.push_back("collapse"); }
  bool hasDemo() override { return demoOpen; }
  // Opening and closing the demo leave no log entry; check `demoOpen` instead.
  void openDemo() override { demoOpen = true; }
  void closeDemo() override { demoOpen = false; }
  void playTone(double, bool, double) override { log.push_back("tone"); }
  bool accessTrusted() override { return trusted; }
  void quit() override { log.push_back("quit"); }

  std::vector<NimbarOnboardingAgent> agents;
  std::vector<AgentSession> sessionList;
  // Returned by both hook calls; set it to play a failed installation.
  std::string hookError;
  std::vector<NimbarOnboardingAgent> agentList() override { return agents; }
  std::string installAgentHooks(const std::set<std::string>& skipping) override;
  std::string setAgentHook(const std::string& id, bool on) override;
  std::vector<AgentSession> sessions() override { return sessionList; }
  void revealAgents() override { log.push_back("reveal"); }
  void playCue(const std::string& cue, double) override { log.push_back("cue " + cue); }
  void setKeepAwakePreference(bool on) override { log.push_back(on ? "awake on" : "awake off"); }
};

}  // namespace nimbar::test
