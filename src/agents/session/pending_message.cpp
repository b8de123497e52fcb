/*
 * Decides when a sent message stops counting as pending, by comparing the transcript's last user
 * text with the one noted at sending.
 */
#include "agents/session/pending_message.h"

namespace nimbar {

std::optional<std::string> agentLastUserText(const std::vector<AgentTranscriptItem>& items) {
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (it->role == AgentTranscriptItem::Role::user) return it->text;
  return std::nullopt;
}

bool agentPendingArrived(const AgentPendingMessage& pending, const std::vector<AgentTranscriptItem>& items,
                         AgentDate now) {
  if (now - pending.sent > agentPendingTimeout) return true;
  const auto last = agentLastUserText(items);
  // Having no user text now is a change only if there was one at sending.
  if (!last) return pending.before.has_value();
  if (!pending.before) return true;
  return *last != *pending.before;
}

}  // namespace nimbar
