#pragma once

#include "agents/record/agent_session.h"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// The look of an agent tool. All marks are drawn in a 24 x 24 box, y down.
struct AgentBrand {
  enum Kind {
    web, claude, openai, gemini, codebuddy, workbuddy, pi, kimi, qwen, qwenwork, qoder, qoderwork, zai, devin,
    copilot, kiro, grok, trae, antigravity, mistral, deepseek, amp, cursor, opencode, factory, codewhale, mimo,
    gajae, hermes, generic
  };
  Kind kind = generic;
  std::string site;  // web only
  bool operator==(const AgentBrand&) const = default;
};

// The brand of a session source (exact, case-sensitive), else the web
// brand of a "web:" source, else generic.
AgentBrand agentBrand(const std::string& source);
// Only for "web:<site>": claude, openai, gemini, kimi or web(site).
std::optional<AgentBrand> agentWebBrand(const std::string& source);
QColor agentWebBrandColor(const std::string& site);
QColor agentBrandColor(const AgentBrand& brand);

// Reads M/L/C/Z path text with absolute coordinates; any other token closes
// the subpath. A command missing a number ends the reading (the rest of the
// text is ignored).
QPainterPath agentLogoPath(const std::string& text);

struct AgentVectorLogo {
  QPainterPath path;
  double side = 16;
};
AgentVectorLogo agentVectorLogo(const AgentBrand& brand);
AgentVectorLogo agentWebLogo(const std::string& site);

struct AgentColorLayer {
  std::optional<uint32_t> color;  // none: the theme foreground
  QPainterPath path;
};
std::optional<std::vector<AgentColorLayer>> agentColorLayers(const AgentBrand& brand);

struct AgentLogoMotion {
  double scale = 1;
  double degrees = 0;
  bool operator==(const AgentLogoMotion&) const = default;
};
// Breathing (claude), turning (openai, gemini) while busy and animated;
// half speed while compacting. `time`: seconds.
AgentLogoMotion agentLogoMotion(const AgentBrand& brand, AgentStatus status, double time, bool animated);
// The generic prompt's underscore: steady unless busy and animated, then
// on for 0.5 s, off for 0.5 s.
bool agentPromptCursorShown(AgentStatus status, double time, bool animated);
// The generic prompt glyph as a filled outline, with or without underscore.
QPainterPath agentPromptPath(bool cursor);

// The pieces of the composite marks (24 box), parsed once.
struct AgentLinearGlow {
  uint32_t color;
  QPointF from, to;  // the gradient's ends
  double end;        // where the colour has faded out (0...1)
};
struct AgentSoftGlow {
  uint32_t color;
  double blur;  // the fading rim is twice this wide
  QPainterPath path;
};
struct AgentLogoLayer {
  uint32_t color;
  QPainterPath path;
};
struct AgentCompositeMarks {
  QPainterPath codebuddyBadge, codebuddyCat, codebuddyEyes;  // non-zero fill
  QPainterPath workbuddyLogo;
  std::vector<AgentLogoLayer> qoderworkLayers;
  QPainterPath qoderworkLoop;  // the outline of the stroked loop
  std::vector<AgentSoftGlow> antigravityGlows;
};
const AgentCompositeMarks& agentCompositeMarks();
// Gemini's three glows over its mark.
const std::vector<AgentLinearGlow>& geminiLogoGlows();

// The gajae mark's pixel rows (24 x 24, "." transparent) and palette.
const QStringList& gajaeLogoPixels();
const std::vector<uint32_t>& gajaeLogoPalette();

}  // namespace nimbar
