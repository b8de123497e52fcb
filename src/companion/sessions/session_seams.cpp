/*
 * Holds the process's one set of seams, built on first call.
 */
#include "companion/sessions/session_seams.h"

namespace nimbar {

AgentSessionSeams& agentSessionSeams() {
  static AgentSessionSeams seams;
  return seams;
}

}  // namespace nimbar
