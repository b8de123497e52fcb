#pragma once

#include "agents/list/agent_brand.h"

class QPainter;

namespace nimbar {

// Draws a brand's mark into the size x size box at the painter's origin:
// colour layers, the composite marks (CodeBuddy's badge, WorkBuddy's
// circle, QoderWork's tile, Antigravity's lit arch, the gajae pixels), or
// the brand's path in its colour, with Gemini's glows over it. The generic
// prompt loses its underscore on the off half-seconds while busy and
// animated. Motion (breathing, turning) is the caller's.
void paintAgentLogo(QPainter& p, const AgentBrand& brand, AgentStatus status, double time, bool animated, double size);

}  // namespace nimbar
