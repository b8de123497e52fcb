#include "agents/requests/front_queue.h"

#include "core/serial_queue.h"

namespace nimbar {

SerialQueue& agentFrontQueue() {
  // Never taken down: a check still running at exit must not hold up the
  // process, and nothing waits for the thread.
  static SerialQueue* queue = new SerialQueue("zarn.nimbar.agent-front");
  return *queue;
}

}  // namespace nimbar
