#pragma once

#include "agents/record/agent_session.h"

#include <QColor>
#include <QImage>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

struct NimbarSnapshot;

// What a session row says, and how tall its body is.

std::string agentRowTitle(const AgentSession& session);
// "You: " + the cleaned prompt; "" when nothing is left.
std::string agentPromptLine(const AgentSession& session);
// "<agent>: " + the reply (or the last message between turns), one line.
std::string agentReplyLine(const AgentSession& session);

struct AgentActivity {
  std::string lead;
  std::string rest;
  QColor color;
};
std::optional<AgentActivity> agentActivity(const AgentSession& session);
// "3 subagents running, 2 done · <summary>"; none without running ones.
std::optional<std::string> agentSubagentLine(const AgentSession& session);
// 17 + 18 per text line (the title line always).
double agentRowBodyHeight(const AgentSession& session);
// The name before an agent's reply.
std::string agentReplyName(const std::string& source);

// Looks up an application's icon by bundle; none when it has none.
using AgentIconLookup = std::function<std::optional<QImage>(const std::string& bundle)>;

struct AgentTagText {
  std::string text;
  QColor color;
  bool operator==(const AgentTagText&) const = default;
};
// The tags of a row: with `fixed` the danger and host tags, then one entry
// per item ("mode", "app").
std::vector<AgentTagText> agentRowTags(const AgentSession& session, const std::vector<std::string>& items, bool fixed,
                                       bool bypassed, const AgentIconLookup& icon);

// The application the session runs in, by name; none when unknown.
// `bundleName` resolves a bundle to its application's name.
std::optional<std::string> agentAppName(const AgentSession& session,
                                        const std::function<std::optional<std::string>(const std::string&)>& bundleName);
// The icon badge on the avatar, or none (excluded cases, unknown apps).
std::optional<QImage> agentAppBadge(const AgentSession& session, const AgentIconLookup& icon);
// "tmux" for a tmux session with no bundle of its own; else none.
std::optional<std::string> agentAppCornerTag(const AgentSession& session);

// The bound task of a row, from the workspace snapshot.
struct AgentRowTask {
  std::optional<std::string> taskTitle;
  std::optional<QColor> taskColor;
  std::optional<std::string> stepTitle;
  bool operator==(const AgentRowTask&) const = default;
};
AgentRowTask agentRowTask(const AgentSession& session, const NimbarSnapshot& snapshot);
// The question of the step strip.
std::string agentStepQuestion(const std::string& step);

// The brand colour of Claude (the app tag "Claude").
QColor claudeBrandColor();

}  // namespace nimbar
