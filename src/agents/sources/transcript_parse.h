#pragma once

#include "agents/sources/transcript_item.h"

#include <nlohmann/json_fwd.hpp>

#include <string_view>
#include <vector>

namespace nimbar {

// Turns transcript records into transcript items, in transcript order, ids
// 0, 1, 2 ... Claude Code and Codex JSON Lines and single Gemini lines come
// as `data`; a Gemini chat document's "messages" come as `gemini` (then
// `data` is ignored). `includeDesktopThinking` lets thinking blocks of
// assistant records through as assistant items. Lines that are cut,
// malformed or of unknown kinds are skipped.
std::vector<AgentTranscriptItem> agentTranscriptItems(std::string_view data, const nlohmann::json* gemini,
                                                      bool includeDesktopThinking);

}  // namespace nimbar
