// An agent tool's JSON settings file as the user (or the tool) left it: read,
// merged with our hooks, and cleaned of them again.
#include "agents/hooks/hook_events.h"
#include "agents/hooks/hook_file.h"
#include "fuzz_input.h"

using namespace nimbar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the tool's dialect.
  using Format = AgentHookFile::Format;
  static const std::pair<Format, const AgentHookEvents& (*)()> dialects[] = {
      {Format::groups, agentHookEvents},    {Format::groupsMilliseconds, geminiHookEvents},
      {Format::cursor, cursorHookEvents},   {Format::zcode, zcodeHookEvents},
      {Format::copilot, copilotHookEvents}, {Format::antigravity, antigravityHookEvents}};
  const auto& [format, events] = dialects[data[0] % std::size(dialects)];
  AgentHookFile file;
  file.url = fuzz::scratchFolder() / "settings.json";
  file.source = "claude";
  file.format = format;
  file.events = events();
  fuzz::writeFile(file.url, fuzz::text(data + 1, size - 1));

  nlohmann::json root;
  (void)file.read(root);
  (void)file.hooks();
  (void)file.connected();
  (void)file.complete();
  if (!file.install()) (void)file.complete();
  (void)file.uninstall();
  return 0;
}
