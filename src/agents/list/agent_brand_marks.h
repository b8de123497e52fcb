#pragma once

#include "agents/list/agent_brand.h"

#include <string>
#include <vector>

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

// A closed ellipse of four cubics, as path text.
std::string agentEllipseText(double cx, double cy, double rx, double ry);
// The path texts of the composite marks (our drawings).
struct AgentCompositeTexts {
  struct Layer {
    uint32_t color;
    std::string path;
  };
  struct Glow {
    uint32_t color;
    double blur;
    std::string path;
  };
  std::string codebuddyBadge, codebuddyCat, codebuddyEyes;
  std::string workbuddyLogo;
  std::vector<Layer> qoderworkLayers;
  std::string qoderworkLoop;  // open; stroked
  std::vector<Glow> antigravityGlows;
};
AgentCompositeTexts agentCompositeTexts();

}  // namespace nimbar
