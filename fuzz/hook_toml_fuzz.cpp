// An agent tool's TOML configuration as the user left it: our managed block
// is found, appended and removed, and the merged text must parse before it
// is written.
#include "agents/hooks/toml_hooks.h"
#include "fuzz_input.h"

using namespace nimbar;

namespace {

template <typename Hooks>
void installAndRemove(const Hooks& hooks) {
  (void)hooks.connected();
  (void)hooks.current();
  if (!hooks.install()) (void)hooks.current();
  (void)hooks.uninstall();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto url = fuzz::scratchFolder() / "config.toml";
  fuzz::writeFile(url, fuzz::text(data + 1, size - 1));
  // The first byte picks the tool.
  switch (data[0] % 3) {
    case 0:
      installAndRemove(AgentKimiHooks{url});
      break;
    case 1:
      installAndRemove(AgentTomlHooks{url, AgentTomlHooks::Style::vibe});
      break;
    default:
      installAndRemove(AgentTomlHooks{url, AgentTomlHooks::Style::codewhale});
      break;
  }
  (void)agentTomlHasTable(std::string(fuzz::text(data + 1, size - 1)), "hooks");
  return 0;
}
