#pragma once

namespace nimbar {

class NimbarModel;

// Fills the agent services' source seams: the mirroring passes of the 2 s
// transcript watch (Claude desktop unread marks, Claude desktop permission
// answers, Craft Agent sessions, in that order) and the live Claude desktop
// sessions for pruning. Seams already filled stay.
void connectSourceServices(NimbarModel& model);

}  // namespace nimbar
