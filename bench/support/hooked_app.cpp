/*
 * Prepares a home before the application starts in it, then waits until the application is
 * serving.
 */
#include "hooked_app.h"

#include "agents/hooks/agent_hooks.h"
#include "core/paths.h"

#include <cstdlib>

namespace nimbar::bench {

void HookedApp::prepare(const std::filesystem::path& home) {
  if (AgentHooks(home).install("claude")) std::abort();
  markFirstRunDone(home / ".config");
}

// `socket` is computed from process.home(), so `process` must stay declared ahead of it.
HookedApp::HookedApp(const std::filesystem::path& program)
    : process(program, {prepare, std::nullopt}), socket(agentSocketPath(process.home())) {
  awaitServing(process);
}

}  // namespace nimbar::bench
