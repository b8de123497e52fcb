/*
 * Keeps a managed block of hook entries inside a user's TOML file by editing the text rather than
 * a parsed document. Installing reads the file, cuts out the old block with `removingBlock`,
 * appends a freshly built one and parses the merged text before writing it. Uninstalling does the
 * same cut and writes back what remains. `AgentKimiHooks` and `AgentTomlHooks` supply the block
 * and the strictness; the shared helpers do the rest. `current` looks for the exact block text, so
 * a change in wording or order makes installed files outdated.
 */
#include "agents/hooks/toml_hooks.h"

#include "agents/hooks/config_file.h"
#include "agents/hooks/hook_events.h"
#include "core/text.h"

#if __has_include(<toml++/toml.hpp>)
#include <toml++/toml.hpp>
#else
#include <toml++/toml.h>
#endif

#include <optional>
#include <sstream>
#include <vector>

namespace nimbar {

namespace {

// The leading line feed belongs to the block: it puts the begin line on a line of its own even
// when the user's text ends without one, and it is cut out again with the block.
const std::string beginText = std::string("\n") + agentTomlBeginLine + "\n";
const std::string endText = std::string(agentTomlEndLine) + "\n";

// A TOML basic string.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Backslash and quote get a backslash in front, so `a"b` becomes `"a\"b"`.
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

bool holdsMarkerLine(const std::string& text) {
  return text.find(agentTomlBeginLine) != std::string::npos ||
         text.find(agentTomlEndLine) != std::string::npos;
}

// The text without our block; nothing when the block cannot be cut out
// cleanly. `strict` also refuses a marker line left behind (a second block).
std::optional<std::string> removingBlock(const std::string& text, bool strict) {
  const auto begin = text.find(beginText);
  if (begin == std::string::npos) {
    // A marker without a complete begin line means a damaged block. Treating the file as having no
    // block would append a second one beside the remains.
    if (holdsMarkerLine(text)) return std::nullopt;
    return text;
  }
  // The search starts behind the begin line, so an end line further up is not taken for the end of
  // this block.
  const auto end = text.find(endText, begin + beginText.size());
  if (end == std::string::npos) return std::nullopt;
  // The line feed before the begin line goes with the block. When the user's
  // last line had none and text follows the block, one stays between them, so
  // the two lines are not glued together.
  const std::string before = text.substr(0, begin);
  const std::string after = text.substr(end + endText.size());
  // With "a = 1", the block and then "b = 2", `before` has no line feed at its end and `after` is
  // not empty, so the result is "a = 1\nb = 2". If the block came last, nothing is added and the
  // user's text returns exactly as it was.
  const bool glued = !before.empty() && before.back() != '\n' && !after.empty();
  std::string result = before + (glued ? "\n" : "") + after;
  if (strict && holdsMarkerLine(result)) return std::nullopt;
  return result;
}

// Each entry must end with a line feed, or the end line would be glued to it. A blank line goes
// between entries but not after the last one.
std::string wrap(const std::string& header, const std::vector<std::string>& entries) {
  std::string block = beginText + header;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) block += "\n";
    block += entries[i];
  }
  return block + endText;
}

AgentHookResult readUtf8(const std::filesystem::path& url, std::string& text) {
  if (auto failure = agentReadConfig(url, text)) return failure;
  if (!utf8Valid(text)) return agentUnreadable(url, "not UTF-8 text");
  return std::nullopt;
}

AgentHookResult writeParsed(const std::filesystem::path& url, const std::string& text,
                            bool createFolder) {
  // The parse result is thrown away; parsing only proves that the block and the user's text fit
  // together, for example that no table is defined twice. The original text is what gets written,
  // so the user's comments and layout survive.
  try {
    (void)toml::parse(text, url.string());
  } catch (const toml::parse_error& error) {
    return agentUnreadable(url, std::string("would not be valid TOML: ") +
                                    std::string(error.description()));
  }
  return agentWriteConfig(url, text, createFolder);
}

// The steps shared by both kinds of file. `blockFor` makes the block for the
// user's text.
template <typename BlockFor>
AgentHookResult installBlock(const std::filesystem::path& url, bool strict, bool createFolder,
                             BlockFor blockFor) {
  std::string text;
  if (auto failure = readUtf8(url, text)) return failure;
  auto stripped = removingBlock(text, strict);
  if (!stripped) return agentUnreadable(url, "its managed hook block is broken");
  // The block is built from the stripped text, not from the file as read, because its header may
  // depend on what the user wrote. Appending to the stripped text also means that a repeated
  // install replaces the block instead of stacking another.
  return writeParsed(url, *stripped + blockFor(*stripped), createFolder);
}

AgentHookResult uninstallBlock(const std::filesystem::path& url, bool strict, bool createFolder) {
  std::string text;
  if (auto failure = readUtf8(url, text)) return failure;
  auto stripped = removingBlock(text, strict);
  if (!stripped) return agentUnreadable(url, "its managed hook block is broken");
  // Without a block the file is left untouched. Past this point the remaining text is written
  // without a TOML check, so the block can be removed even if the user's own part does not parse.
  if (*stripped == text) return std::nullopt;
  return agentWriteConfig(url, *stripped, createFolder);
}

bool connectedBlock(const std::filesystem::path& url) {
  // With the error_code, a failing check counts as not connected instead of throwing.
  std::error_code ec;
  return std::filesystem::exists(url, ec) &&
         agentReadTextOrEmpty(url).find(beginText) != std::string::npos;
}

}  // namespace

// The order is part of the block's text: reordering the names makes `AgentKimiHooks::current`
// false for files already installed.
const std::vector<std::string>& agentKimiHookEvents() {
  static const std::vector<std::string> events{
      "SessionStart", "SessionEnd",  "UserPromptSubmit", "PreToolUse", "PostToolUse",
      "PostToolUseFailure", "SubagentStart", "SubagentStop", "PreCompact", "PostCompact",
      "Stop",         "StopFailure", "Notification"};
  return events;
}

std::string AgentKimiHooks::block() const {
  std::vector<std::string> names = agentKimiHookEvents();
  if (url.parent_path().filename() == ".kimi-code")
    names.insert(names.end(), {"TurnStarted", "PermissionRequest", "PermissionResult", "Interrupt"});
  const std::string command = quoted(agentHookCommand("kimi"));
  std::vector<std::string> entries;
  for (const auto& name : names)
    entries.push_back("[[hooks]]\nevent = \"" + name + "\"\ncommand = " + command +
                      "\ntimeout = " + std::to_string(agentHookTimeout("kimi", name)) + "\n");
  return wrap("", entries);
}

bool AgentKimiHooks::connected() const { return connectedBlock(url); }

bool AgentKimiHooks::current() const {
  return agentReadTextOrEmpty(url).find(block()) != std::string::npos;
}

AgentHookResult AgentKimiHooks::install() const {
  // Strict, so a second managed block makes the install fail. The block does not depend on the
  // user's text, hence the unused parameter.
  return installBlock(url, true, false, [this](const std::string&) { return block(); });
}

AgentHookResult AgentKimiHooks::uninstall() const { return uninstallBlock(url, true, false); }

std::string AgentTomlHooks::block(const std::string& userText) const {
  std::vector<std::string> entries;
  if (style == Style::vibe) {
    const std::string command = quoted(agentHookCommand("vibe"));
    for (const auto& event : vibeHookEvents())
      entries.push_back("[[hooks]]\nname = " + quoted("zarn-nimbar-" + event) +
                        "\ntype = " + quoted(event) + "\ncommand = " + command +
                        "\ntimeout = " + std::to_string(event == "pre_tool" ? agentGateTimeout : 5) +
                        "\n");
    return wrap("", entries);
  }
  for (const auto& event : codewhaleHookEvents()) {
    // The entry for `tool_call_before` runs in the foreground with the gate timeout; the other
    // events run in the background with 5 seconds.
    const bool gate = event == "tool_call_before";
    entries.push_back("[[hooks.hooks]]\nevent = " + quoted(event) +
                      "\ncommand = " + quoted(agentHookCommand("codewhale", event)) +
                      "\ntimeout_secs = " + std::to_string(gate ? agentGateTimeout : 5) +
                      "\nbackground = " + (gate ? "false" : "true") +
                      "\ncontinue_on_error = true\n");
  }
  // TOML forbids defining [hooks] twice, so the header is left out when the user already has that
  // table. `userText` must not contain our block, or its own header would be taken for the user's
  // and be lost on the next install.
  const bool hasTable = agentTomlHasTable(userText, "hooks");
  return wrap(hasTable ? "" : "[hooks]\nenabled = true\n\n", entries);
}

bool AgentTomlHooks::connected() const { return connectedBlock(url); }

bool AgentTomlHooks::current() const {
  std::string text;
  if (readUtf8(url, text)) return false;
  // Rebuilds the block from the same stripped text that `install` would use, so the choice of
  // header comes out the same.
  auto stripped = removingBlock(text, false);
  return stripped && text.find(block(*stripped)) != std::string::npos;
}

AgentHookResult AgentTomlHooks::install() const {
  return installBlock(url, false, true,
                      [this](const std::string& userText) { return block(userText); });
}

AgentHookResult AgentTomlHooks::uninstall() const { return uninstallBlock(url, false, true); }

bool agentTomlHasTable(const std::string& text, const std::string& table) {
  const std::string wanted = "[" + table + "]";
  size_t start = 0;
  // The bound includes text.size(), so a last line without a line feed is examined as well;
  // `start` then moves past the size and ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    const auto first = line.find_first_not_of(" \t");
    const auto last = line.find_last_not_of(" \t");
    // The whole trimmed line is compared, so "  [hooks]" matches while "[[hooks]]" and
    // "[hooks.extra]" do not.
    if (first != std::string::npos && line.substr(first, last - first + 1) == wanted) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace nimbar
