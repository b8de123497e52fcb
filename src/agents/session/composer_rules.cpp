/*
 * Works out the composer's state from the route, the draft, the image count and the two activity
 * flags, keeping nothing between calls. agentComposerState decides availability and canStop first,
 * because canSend and showsStop build on them.
 */
#include "agents/session/composer_rules.h"

#include "agents/sources/text_units.h"
#include "core/language.h"

#include <QString>

namespace nimbar {

namespace {

// The category covers spaces such as the no-break space; line breaks are control or separator
// characters of other categories and stay.
bool isSpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

std::string placeholderFor(const std::optional<AgentInputRoute>& route, const std::string& source) {
  if (!route) return L("正在找这个会话的终端…", "Finding this session's terminal…");
  if (!route->available()) return route->reason;
  const std::string name = agentSourceName(source);
  return L("给 " + name + " 发消息，回车发送", "Message " + name + ", Return to send");
}

}  // namespace

bool agentComposerShowsStop(bool canStop, const std::string& draft, int images) {
  return canStop && images == 0 && trimText(draft).empty();
}

std::string agentTrimSpaces(const std::string& text) {
  // Decoded to UTF-16 so that a space of several UTF-8 bytes is tested as one unit.
  const QString q = QString::fromUtf8(text);
  qsizetype begin = 0, end = q.size();
  while (begin < end && isSpace(q[begin])) ++begin;
  while (end > begin && isSpace(q[end - 1])) --end;
  return q.mid(begin, end - begin).toStdString();
}

AgentComposerState agentComposerState(const std::optional<AgentInputRoute>& route, const std::string& source,
                                      const std::string& draft, int images, bool sending, bool busy) {
  AgentComposerState state;
  state.available = route && route->available();
  state.placeholder = placeholderFor(route, source);
  // Attached images make an empty draft sendable, but nothing can be sent while an earlier send is
  // under way.
  state.canSend = state.available && !sending && (!agentTrimSpaces(draft).empty() || images > 0);
  state.canStop = busy && route && agentCanInterrupt(*route);
  state.showsStop = agentComposerShowsStop(state.canStop, draft, images);
  return state;
}

}  // namespace nimbar
