#include "hooked_app.h"

#include "agents/hooks/agent_hooks.h"
#include "core/paths.h"

#include <cstdlib>

namespace nimbar::bench {

namespace {

void installHooks(const std::filesystem::path& home) {
  if (AgentHooks(home).install("claude")) std::abort();
  markFirstRunDone(home / ".config");
}

}  // namespace

HookedApp::HookedApp(const std::filesystem::path& program)
    : process(program, {installHooks, std::nullopt}), socket(agentSocketPath(process.home())) {
  awaitServing(process);
}

}  // namespace nimbar::bench
