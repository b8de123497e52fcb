#pragma once

#include "agents/record/agent_session.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// Payload readers and text rules of the session state machine, shared with
// the event intake, pruning, the session list and notices. Pure.

// The prompt as a session shows and matches it: for companion runs the
// user's own words, then cleaned and made one line.
std::string agentPromptKey(const std::string& prompt, bool inApp);

// The model name in a payload's "model" value (a text, or an object's "id"
// or "display_name"), trimmed, at most 80 characters; none when empty.
std::optional<std::string> agentModelName(const nlohmann::json* value);

// The text when it is a Warp per-pane focus link ("warp…://session/<hex>").
std::optional<std::string> agentWarpFocusURL(const std::string& text);

// The status a tool call puts the session in while it waits for the user
// (questions, plan approval, access requests), or none for an ordinary tool.
std::optional<AgentStatus> agentToolWaitsForYou(const std::string& tool, const nlohmann::json* input);

// A tool call's input as display texts by parameter name ("reason" left
// out); none when nothing remains.
std::optional<std::map<std::string, std::string>> agentWaitParameters(const nlohmann::json* input);

// A prompt by which the Codex app starts a run of its own.
bool agentIsCodexBackgroundRun(const std::string& source, const std::string& prompt);

// The rules of a hide-rules text, one trimmed non-empty line each.
std::vector<std::string> agentHiddenRules(const std::string& text);

// The session's first prompt as shown: cleaned, trimmed of spaces and tabs.
std::string agentFirstPrompt(const AgentSession& session);

// Hidden by the user's rules: a folder rule anywhere in `cwd`, or a prompt
// rule that begins the session's first prompt.
bool agentSessionHidden(const AgentSession& session, const std::vector<std::string>& dirs,
                        const std::vector<std::string>& prompts);

// The folder of `cwd` is the companion app's run `run` (not empty).
bool agentInRun(const std::string& cwd, const std::string& run);

// The main checkout's folder of a linked worktree (its ".git" file points
// into "<main>/.git/worktrees/"), else `root` itself. Reads the disk.
std::string agentMainCheckout(const std::string& root);

}  // namespace nimbar
