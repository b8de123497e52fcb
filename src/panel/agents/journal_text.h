#pragma once

#include "agents/session/transcript_row_rules.h"

#include <QTextBrowser>

#include <memory>
#include <string>

class QTextDocument;

namespace nimbar {

class NimbarModel;

// Rendered Markdown for read-only text of the panel. For now the body is
// Qt's Markdown reader (no images; task links stay text); the journal's own
// renderer replaces the body later, not the callers.
std::shared_ptr<QTextDocument> journalRenderedText(const std::string& markdown, double fontPt, bool light);
// The height of rendered text at `width`: the used height rounded up plus
// 6, at least 20.
double journalRenderedHeight(const QTextDocument& rendered, double width);

struct AgentRenderedReply {
  std::shared_ptr<QTextDocument> text;
  double height = 0;
};
// Rendered text and its height at `width`, laid out at that width, cached
// by size, appearance, width and text. The text is shared: read and paint
// it, never change it. Main thread.
AgentRenderedReply agentRenderedReply(const std::string& markdown, double fontPt, bool light, double width);
// The process-wide cache behind agentRenderedReply (emptied past 400 entries).
AgentTextCache<AgentRenderedReply>& agentReplyCache();

// Read-only rich text at a fixed width. Web links (http, https) open in
// the browser; any other link does nothing.
class JournalText : public QTextBrowser {
  Q_OBJECT
 public:
  JournalText(const QTextDocument& rendered, NimbarModel& model, double width, QWidget* parent = nullptr);
};

}  // namespace nimbar
