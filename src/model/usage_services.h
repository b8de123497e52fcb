#pragma once

namespace nimbar {

class NimbarModel;

// Fills the agent services' usage seams (book, day, texts, refresh) from
// the usage subsystem; seams already filled stay as they are.
void connectAgentUsageServices(NimbarModel& model);

}  // namespace nimbar
