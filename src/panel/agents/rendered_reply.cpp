/*
 * Turns an agent's Markdown into a laid-out document and its height, going through a process-wide
 * cache so that a repeated request is not rendered again while its entry lasts.
 */
#include "panel/agents/rendered_reply.h"

#include "tabs/journal/journal_render.h"

#include <QTextDocument>

#include <algorithm>

namespace nimbar {

AgentTextCache<AgentRenderedReply>& agentReplyCache() {
  static AgentTextCache<AgentRenderedReply> cache(agentReplyCacheLimit);
  return cache;
}

AgentRenderedReply agentRenderedReply(const std::string& markdown, double fontPt, bool light, double width) {
  auto& cache = agentReplyCache();
  const std::string key = agentReplyKey(fontPt, light, width, markdown);
  if (const AgentRenderedReply* hit = cache.find(key)) return *hit;
  const NimbarNote note{"reply", markdown, "", std::nullopt, std::nullopt};
  // The height is a placeholder until the rendered text can be measured.
  AgentRenderedReply reply{journalRenderedText(note, {}, fontPt, light, {}), 0};
  reply.height = journalRenderedHeight(*reply.text, width);
  // Laid out at its width, the shared text can be painted as it is.
  reply.text->setTextWidth(std::max(1.0, width));
  // Callers get a copy whose pointer shares the cached document.
  return cache.store(key, std::move(reply));
}

}  // namespace nimbar
