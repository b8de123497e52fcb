/*
 * Interprets what agent tools report about a session: JSON values, tool names, prompts, links and
 * folders. Values that can't be used come back as an empty optional instead of an error. The
 * functions share no state and can be called in any order; agentSessionHidden builds on
 * agentFirstPrompt, and its rule lists have the form agentHiddenRules produces. agentMainCheckout
 * reads a file from disk.
 */
#include "agents/hub/agent_payload.h"

#include "agents/hub/agent_events.h"
#include "agents/sources/session_text.h"
#include "agents/sources/text_units.h"
#include "core/files.h"
#include "core/text.h"

#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cctype>

namespace nimbar {

using nlohmann::json;

namespace {

// The last piece of a tool name split at "__".
std::string mcpAction(const std::string& tool) {
  const auto at = tool.rfind("__");
  return at == std::string::npos ? tool : tool.substr(at + 2);
}

// Text to show for a JSON value: strings come without quotes, and lists made up of strings are
// joined with ", ". An empty list also passes the all_of test and gives an empty text, not none.
std::optional<std::string> displayText(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number()) return value.dump();
  if (value.is_null()) return std::nullopt;
  if (value.is_array() && std::all_of(value.begin(), value.end(), [](const json& v) { return v.is_string(); })) {
    std::string joined;
    for (const auto& item : value) {
      if (!joined.empty()) joined += ", ";
      joined += item.get<std::string>();
    }
    return joined;
  }
  try {
    return value.dump();  // objects keep their keys sorted
  } catch (const json::exception&) {
    return std::nullopt;  // not valid UTF-8
  }
}

}  // namespace

// Only an in-app prompt that holds the marker line is unwrapped first. Both kinds then go through
// the same cleaning, so a wrapped message and a plain one end in the same one-line form.
std::string agentPromptKey(const std::string& prompt, bool inApp) {
  const bool wrapped = inApp && prompt.find("当前用户说：\n") != std::string::npos;
  return agentOneLine(agentCleanPrompt(wrapped ? agentInternalMessage(prompt) : prompt));
}

std::optional<std::string> agentModelName(const json* value) {
  if (!value) return std::nullopt;
  std::optional<std::string> name;
  if (value->is_string()) {
    name = value->get<std::string>();
  } else if (value->is_object()) {
    // The first key that holds a string wins, so a numeric "id" falls through to "display_name".
    for (const char* key : {"id", "display_name"}) {
      const auto it = value->find(key);
      if (it != value->end() && it->is_string()) {
        name = it->get<std::string>();
        break;
      }
    }
  }
  if (!name) return std::nullopt;
  const std::string trimmed = trimText(*name);
  if (trimmed.empty()) return std::nullopt;
  // Cut after trimming, so surrounding blanks don't use up the 80 characters.
  return firstCharacters(trimmed, 80);
}

std::optional<std::string> agentWarpFocusURL(const std::string& text) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  // Matches the scheme by prefix, so variants that begin with "warp" pass too.
  if (!url.scheme().toLower().startsWith(u"warp") || url.host() != u"session") return std::nullopt;
  const QStringList components = url.path().split(u'/', Qt::SkipEmptyParts);
  // The last path component must be at least 16 characters long, and the loop below accepts only
  // hex digits in it.
  if (components.isEmpty() || components.last().size() < 16) return std::nullopt;
  const QString& last = components.last();
  for (QChar c : last) {
    if (!std::isxdigit(c.unicode()) || c.unicode() > 0x7f) return std::nullopt;
  }
  // The text is returned as received, not as QUrl would write it.
  return text;
}

// The status a tool call puts the session in when it needs the user, or none for a call that
// doesn't. The built-in tools match by full name, MCP tools by the action after their last "__",
// whatever the server is called: "mcp__x__request_access" gives waiting.
std::optional<AgentStatus> agentToolWaitsForYou(const std::string& tool, const json* input) {
  static constexpr std::array<std::string_view, 4> kWaitingActions = {
      "request_access", "request_full_control", "request_teach_access", "request_credentials"};
  if (tool == "AskUserQuestion") return AgentStatus::question;
  if (tool == "ExitPlanMode") return AgentStatus::waiting;
  if (!tool.starts_with("mcp__")) return std::nullopt;
  const std::string action = mcpAction(tool);
  if (std::find(kWaitingActions.begin(), kWaitingActions.end(), action) != kWaitingActions.end()) {
    return AgentStatus::waiting;
  }
  // Starting a session asks the user only when its input says "offer"; a missing input or another
  // value falls through to none.
  if (action == "start_session" && input && input->is_object()) {
    const auto initiation = input->find("initiation");
    if (initiation != input->end() && *initiation == "offer") return AgentStatus::question;
  }
  return std::nullopt;
}

// The tool input as texts by key, without "reason" and without values that have no text, such as
// null. When nothing is left the result is none, so a caller never gets an empty map.
std::optional<std::map<std::string, std::string>> agentWaitParameters(const json* input) {
  if (!input || !input->is_object()) return std::nullopt;
  std::map<std::string, std::string> parameters;
  for (const auto& [key, value] : input->items()) {
    if (key == "reason") continue;
    if (auto text = displayText(value)) parameters[key] = *text;
  }
  if (parameters.empty()) return std::nullopt;
  return parameters;
}

bool agentIsCodexBackgroundRun(const std::string& source, const std::string& prompt) {
  static constexpr std::array<std::string_view, 3> kPrompts = {
      "This is an app-generated request for a suggested next user message",
      "hyperpersonalized suggestions for what this user can do with Codex",
      "## Memory Writing Agent:",
  };
  if (source != "codex") return false;
  // A marker counts anywhere in the prompt, not just at its start.
  return std::any_of(kPrompts.begin(), kPrompts.end(),
                     [&](std::string_view marker) { return prompt.find(marker) != std::string::npos; });
}

std::vector<std::string> agentHiddenRules(const std::string& text) {
  std::vector<std::string> rules;
  for (const QString& line : splitLines(QString::fromUtf8(text))) {
    const QString rule = line.trimmed();
    // Blank lines must not become rules: an empty text is found in every folder and starts every
    // prompt, so one would hide all sessions with a prompt.
    if (!rule.isEmpty()) rules.push_back(rule.toStdString());
  }
  return rules;
}

std::string agentFirstPrompt(const AgentSession& session) {
  // The current prompt stands in only when no first prompt is recorded.
  return trimmedText(agentCleanPrompt(session.firstPrompt.value_or(session.prompt)), spacesAndTabs);
}

// Folder rules match anywhere in the path, so "/tmp" also hides "/home/tmpfiles"; prompt rules
// match only the start of the cleaned first prompt. Both are case-sensitive.
bool agentSessionHidden(const AgentSession& session, const std::vector<std::string>& dirs,
                        const std::vector<std::string>& prompts) {
  for (const auto& rule : dirs) {
    if (session.cwd.find(rule) != std::string::npos) return true;
  }
  if (prompts.empty()) return false;
  const std::string first = agentFirstPrompt(session);
  if (first.empty()) return false;
  return std::any_of(prompts.begin(), prompts.end(), [&](const std::string& rule) { return first.starts_with(rule); });
}

bool agentInRun(const std::string& cwd, const std::string& run) {
  // An empty run is refused, as it would otherwise match a folder named by the bare prefix.
  return !run.empty() && agentFolder(cwd) == std::string(agentInternalPrefix) + run;
}

std::string agentMainCheckout(const std::string& root) {
  // A worktree's .git is a one-line file; a folder, FIFO or device is none.
  const auto stored = readStoredFile(root + "/.git", 64 << 10);
  if (stored.state != StoredFile::State::read) return root;
  const auto* file = &stored.text;
  static constexpr std::string_view kGitDir = "gitdir:";
  if (!file->starts_with(kGitDir)) return root;
  const std::string admin = trimText(file->substr(kGitDir.size()));
  // Example: "gitdir: /src/app/.git/worktrees/fix" gives "/src/app". A .git file that points
  // elsewhere, such as a submodule's under .git/modules, leaves `root` unchanged.
  const auto at = admin.find("/.git/worktrees/");
  return at == std::string::npos ? root : admin.substr(0, at);
}

}  // namespace nimbar
