#pragma once

#include "agents/terminal/agent_input.h"

#include <optional>
#include <string>

namespace nimbar {

// What the composer shows and allows, worked out afresh on every change.
struct AgentComposerState {
  bool available = false;   // a route is known and takes input
  std::string placeholder;  // the field's grey text
  bool canSend = false;     // the Send button is live
  bool canStop = false;     // the agent works and the route can be interrupted
  bool showsStop = false;   // Stop stands in the Send button's place
  bool operator==(const AgentComposerState&) const = default;
};

// Stop shows while stopping is possible and nothing is typed or attached
// (white space and line breaks alone count as nothing).
bool agentComposerShowsStop(bool canStop, const std::string& draft, int images);

// The composer of a session of `source`: `route` none until it is known,
// `busy` while the thinking line shows. A draft of spaces and tabs sends
// nothing, but line breaks count as something to send.
AgentComposerState agentComposerState(const std::optional<AgentInputRoute>& route, const std::string& source,
                                      const std::string& draft, int images, bool sending, bool busy);

// The text with spaces and tabs removed at both ends (line breaks kept).
std::string agentTrimSpaces(const std::string& text);

}  // namespace nimbar
