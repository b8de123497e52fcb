#pragma once

#include "onboarding/onboarding_host.h"

namespace nimbar {

// The host parts that belong to the real panel and the agent installer:
// the installed controller's panel and model, the hook installer for the
// user's home, and the accessibility status. Without an installed panel it
// stays neutral. The windows (card, backdrop, demo) are not part of it.
class PanelOnboardingHost : public NimbarOnboardingHost {
 public:
  bool hasPanel() override;
  void showRealNimbar(bool shown) override;
  bool keepAwakePreference() override;
  void setPractice(bool on) override;
  void collapsePanel() override;
  double realNimbarBottom() override;

  std::vector<NimbarOnboardingAgent> agentList() override;
  std::string installAgentHooks(const std::set<std::string>& skipping) override;
  std::string setAgentHook(const std::string& id, bool on) override;
  void setKeepAwakePreference(bool on) override;
  std::vector<AgentSession> sessions() override;
  void revealAgents() override;
  // Anything but "not asked": granted, or nothing the user could grant.
  bool accessTrusted() override;
};

}  // namespace nimbar
