// The session store's file: read at start-up from whatever the last run (or
// anyone with access to the folder) left there.
#include "agents/record/agent_session_json.h"
#include "agents/hub/agent_store.h"
#include "core/json/json_read.h"
#include "fuzz_input.h"

using namespace nimbar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto bytes = fuzz::text(data, size);
  if (auto value = parseJson(bytes)) {
    const auto& items = value->is_array() ? *value : nlohmann::json::array({*value});
    for (const auto& item : items) {
      if (auto session = agentSessionFromJSON(item)) (void)agentSessionToJSON(*session);
    }
  }
  const auto url = fuzz::scratchFolder() / "sessions.json";
  fuzz::writeFile(url, bytes);
  (void)loadAgentSessions(url, agentNow(), 120, [](const std::string&) { return false; });
  return 0;
}
