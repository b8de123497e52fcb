#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace nimbar {

// Preparing an agent envelope between reading it and dispatching it. All
// functions are pure and run on whichever thread calls them.

// The envelope with the event name and working folder moved into its payload
// and the "grok" and "antigravity" dialects rewritten; none for a duplicate
// firing of a hook that another tool reports itself. An envelope without an
// object payload passes unchanged.
std::optional<nlohmann::json> agentPreparedEnvelope(nlohmann::json envelope);

// Bounds on what an envelope may bring in: a session id longer than this,
// or one holding a control character, refuses the envelope; the
// environment's texts are cut (at a character boundary) to these lengths.
inline constexpr size_t agentSessionIdLimit = 256;
inline constexpr size_t agentEnvelopeTextLimit = 1024;  // source, bundle, term, iterm, host, focus
inline constexpr size_t agentEnvelopePathLimit = 4096;  // dir, tty
// The reason an envelope's session id is refused; none when it is fine.
std::optional<std::string> agentSessionIdFault(const nlohmann::json& payload);
// `text` cut to at most `limit` bytes without splitting a UTF-8 character.
std::string agentCutBytes(const std::string& text, size_t limit);

// Whether a payload under `source` is a copy of another tool's own event,
// judged by the presence of keys alone.
bool agentDuplicateHook(const std::string& source, const nlohmann::json& payload);

// The "grok" camel-case keys copied to the common snake-case keys.
nlohmann::json agentCamelCasePayload(const nlohmann::json& payload);

// The "antigravity" invocation events rewritten into the common shape.
nlohmann::json agentAntigravityPayload(const nlohmann::json& payload);

// For a gate request from a gate source whose tool call the danger guard
// flags (and only while `enabled`): the envelope with its payload's
// "hook_event_name" set to "PermissionRequest", to hold for the user. None
// when the call may go ahead at once.
std::optional<nlohmann::json> agentGateEnvelope(nlohmann::json envelope, bool enabled);

// The envelope's "source" string, or "claude" when missing or not a string.
std::string agentEnvelopeSource(const nlohmann::json& envelope);

}  // namespace nimbar
