#pragma once

namespace nimbar {

// Hands the memory the allocator keeps free back to the system: glibc
// keeps what a burst freed in each thread's arena (the agent hub's queue
// holds the envelopes it read in its own), and gives little of it back by
// itself. The give-back walks every arena's free chunks, so it runs on the
// background pool and the caller never waits for it; a call while one is
// still to run or running is merged into that one. Meant for after a
// burst has drained, never per event.
void nimbarGiveBackFreeMemory();

// Give-backs run to their end so far in this process.
int nimbarFreeMemoryGiveBacks();

}  // namespace nimbar
