// The hub's reading of one connection: bytes arrive in pieces of any size,
// the buffer yields at most one envelope, which is then prepared, gated and
// normalised as the hub does before touching a session.
#include "agents/hub/agent_events.h"
#include "agents/hub/envelope.h"
#include "agents/hub/envelope_buffer.h"
#include "fuzz_input.h"

using namespace nimbar;

namespace {

std::optional<nlohmann::json> readEnvelope(std::string_view bytes, size_t piece) {
  AgentEnvelopeBuffer buffer;
  while (!bytes.empty()) {
    const size_t take = std::min(piece, bytes.size());
    // No mode is kept as bytes here: every envelope comes out parsed.
    if (auto read = buffer.append(bytes.substr(0, take))) {
      if (auto* envelope = std::get_if<nlohmann::json>(&*read)) return std::move(*envelope);
      return std::nullopt;
    }
    if (buffer.refused() || buffer.full()) return std::nullopt;
    bytes.remove_prefix(take);
  }
  return buffer.finish();
}

void prepare(nlohmann::json envelope) {
  auto prepared = agentPreparedEnvelope(std::move(envelope));
  if (!prepared) return;
  for (bool guard : {false, true}) (void)agentGateEnvelope(*prepared, guard);
  const auto payload = prepared->find("payload");
  if (payload == prepared->end() || !payload->is_object()) return;
  (void)agentSessionIdFault(*payload);
  (void)agentNormalizedEvent(agentEventSource(*prepared), *payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the size of the pieces the socket delivers.
  const size_t piece = size_t(data[0]) * 16 + 1;
  const auto bytes = fuzz::text(data + 1, size - 1);
  if (auto envelope = readEnvelope(bytes, piece); envelope && envelope->is_object()) prepare(*envelope);
  return 0;
}
