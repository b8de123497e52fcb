#pragma once

namespace nimbar {

class SerialQueue;

// The serial queue "zarn.nimbar.agent-front" on which the checks whether
// the user already looks at an agent's window run (they may wait for other
// programs). Created on first use and kept for the life of the process.
SerialQueue& agentFrontQueue();

}  // namespace nimbar
