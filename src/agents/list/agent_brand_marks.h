#pragma once

#include "agents/list/agent_brand.h"

namespace nimbar {

// The path text of a brand's own simple mark (our drawings: rings, stars,
// diamonds and the like in the 24 box); "" for brands drawn otherwise.
const char* agentBrandMarkText(AgentBrand::Kind kind);
// The colour layers' path texts of layered brands, in drawing order.
struct AgentLayerText {
  std::optional<uint32_t> color;
  const char* path;
};
std::vector<AgentLayerText> agentBrandLayerTexts(AgentBrand::Kind kind);
const char* agentWebMarkText(const std::string& site);

}  // namespace nimbar
