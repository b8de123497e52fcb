#pragma once

namespace nimbar {

class NimbarModel;

// The mirroring passes of the 2 s transcript watch: Claude desktop unread
// marks, Claude desktop permission answers, Craft Agent sessions, in that
// order. Nothing without an agent home.
void syncAgentMirrors(NimbarModel& model);
// Points the live Claude desktop sessions for pruning (a blocking read) at
// the home folder.
void connectSourceServices(NimbarModel& model);

}  // namespace nimbar
