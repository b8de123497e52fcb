#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace nimbar {

// Text helpers that turn what agent tools hand us (prompts full of wrappers,
// replies, tool inputs) into what the panel shows. All texts are UTF-8;
// lengths count user-perceived characters (grapheme clusters). "Trim" means
// white space and line breaks at both ends.

// Markdown reduced to plain text: heading, bullet and quote markers, links
// to their labels, "**" and "`" removed. Line structure kept.
std::string agentPlainText(const std::string& text);

// The text as one line: split at every kind of line break, each line trimmed
// of spaces and tabs, empty lines dropped, joined with single spaces. Longer
// than `limit` characters: the first `limit` characters and "…".
std::string agentOneLine(const std::string& text, int limit = 160);

// The prompt as the user typed it, without automation wrappers, Codex
// question replies, IDE-context framing and tagged blocks. May be empty.
std::string agentCleanPrompt(const std::string& text);

// The text without an automation heartbeat wrapper: the text around the
// wrapper when there is any, else the content of its <field> element.
std::string agentHeartbeatText(const std::string& text, const std::string& field);

// The text without Codex citation blocks.
std::string agentStripCitations(const std::string& text);

// The part of an assistant reply shown to the user.
std::string agentVisibleReply(const std::string& text);

// Each Codex question-reply block replaced by the answers it holds.
std::string agentCodexQuestionReplies(const std::string& text);

// The user's request out of an IDE-context prompt ("# ...:" header and a
// "## My request:" section), or the text unchanged.
std::string agentCodexRequest(const std::string& text);

// A one-line detail of a tool call's input: the first non-empty text of
// command, file_path, path, pattern, url, query, description, prompt (paths
// reduced to their last component), at most 120 characters.
std::string agentToolDetail(const nlohmann::json* input);

// The title recorded in a transcript file (the last custom title, else the
// last generated one), looked for in its last and first 256 KiB. Reads the
// file; none when it can't be opened or holds no title.
std::optional<std::string> agentTranscriptTitle(const std::string& path);

// The display name of a browser-chat site for sources "web:<site>"; none for
// other sources; an unknown site gives the site key itself.
std::optional<std::string> agentWebSiteName(const std::string& source);

}  // namespace nimbar
