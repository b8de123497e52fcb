#pragma once

#include "agents/session/transcript_row_rules.h"

#include <QColor>
#include <QSize>

#include <memory>
#include <string>

class QTextDocument;

namespace nimbar {

// What the user typed, laid out for a bubble: plain text at 12 points in
// one colour, and its size in whole points. The laid-out text is shared:
// callers only read and paint it, never change it.
struct AgentUserBubble {
  std::shared_ptr<QTextDocument> text;
  QSize size;
};

// The bubble's text laid out no wider than `maxWidth` (a limit of 1 or less
// lays it out 1 point wide), cached by limit, colour and text. Main thread.
AgentUserBubble agentUserBubble(const std::string& text, const QColor& color, double maxWidth);

// The process-wide cache behind agentUserBubble (emptied past 200 entries).
AgentTextCache<AgentUserBubble>& agentUserBubbleCache();

}  // namespace nimbar
