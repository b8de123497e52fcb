#pragma once

#include "onboarding/onboarding_step.h"

#include <string>

namespace nimbar {

class NimbarOnboarding;
struct AgentSession;

// A card heading: the small kicker, the title and the subtitle.
struct NimbarOnboardingHeading {
  std::string kicker;
  std::string title;
  std::string subtitle;
};

// The connect card's heading for the flow's agents.
NimbarOnboardingHeading nimbarConnectHeading(int total, int connected, bool connectedOnce);
// The connect button: "Connect 3", or "Connecting…" while a run is on.
std::string nimbarConnectButtonLabel(int pending, bool connecting);
// "Demo 2 of 4".
std::string nimbarDemoCounter(int scene);
// The step dots' accessible name: "Step 1 of 5" for the first (index 0) of
// five shown steps.
std::string nimbarStepDotsLabel(int index, int count);
// The first-session card's heading: a session found, waiting for one, or
// no agent connected.
NimbarOnboardingHeading nimbarFirstHeading(bool sessionFound, bool waiting);
NimbarOnboardingHeading nimbarAccessHeading(bool granted);

// The access card's status box: none, waiting for the grant, or stale (the
// user came back without it).
enum class NimbarAccessBox { none, waiting, stale };
NimbarAccessBox nimbarAccessBox(bool stale, bool requested, bool granted);

// The first-session row's two lines: the title (as it is, also when empty),
// else the folder's name; the prompt, else the terminal, else "New session".
std::string nimbarFirstSessionName(const AgentSession& session);
std::string nimbarFirstSessionLine(const AgentSession& session);

}  // namespace nimbar
