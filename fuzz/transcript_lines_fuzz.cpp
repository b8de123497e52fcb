// Lines of the transcripts agent tools write (JSON Lines): read after every
// event, from files any tool in the user's account can write.
#include "agents/sources/transcript_lines.h"
#include "fuzz_input.h"

using namespace nimbar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto line = fuzz::text(data, size);
  (void)agentStripInlineImages(line);
  const auto record = agentTranscriptJSON(line);
  if (!record || !record->is_object()) return 0;
  const auto payload = record->find("payload");
  const nlohmann::json& body = payload != record->end() ? *payload : *record;
  (void)agentCodexQuestion(body);
  for (auto modern : {std::optional<bool>(), std::optional<bool>(true), std::optional<bool>(false)})
    (void)agentCodexUserText(body, modern);
  const auto input = body.find("input");
  (void)agentNextStep(input != body.end() ? &*input : nullptr);
  return 0;
}
