#pragma once

#include "agents/session/transcript_row_rules.h"

#include <memory>
#include <string>

class QTextDocument;

namespace nimbar {

struct AgentRenderedReply {
  std::shared_ptr<QTextDocument> text;
  double height = 0;
};
// An agent's Markdown rendered by the journal renderer (no tasks, no
// pictures) and its height at `width`, laid out at that width, cached by
// size, appearance, width and text. The text is shared: read and paint it,
// never change it. Main thread.
AgentRenderedReply agentRenderedReply(const std::string& markdown, double fontPt, bool light, double width);
// The process-wide cache behind agentRenderedReply (emptied past 400 entries).
AgentTextCache<AgentRenderedReply>& agentReplyCache();

}  // namespace nimbar
