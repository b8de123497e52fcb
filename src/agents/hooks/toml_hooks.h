#pragma once

#include "agents/hooks/hook_failure.h"

#include <filesystem>
#include <string>
#include <vector>

namespace nimbar {

// Hooks kept in a TOML configuration as one managed block at the end of the
// file, between a begin and an end line that carry the hook marker. The text
// outside the block is the user's and stays byte for byte. Before a merged
// file is written it is parsed as TOML; when it does not parse nothing is
// written and the install fails as `unreadable`.

inline constexpr const char* agentTomlBeginLine = "# BEGIN zarn-nimbar-hook managed hooks";
inline constexpr const char* agentTomlEndLine = "# END zarn-nimbar-hook managed hooks";

// Kimi Code's config.toml in ~/.kimi-code or ~/.kimi.
struct AgentKimiHooks {
  std::filesystem::path url;

  // The managed block; the ~/.kimi-code file gets four further events.
  std::string block() const;
  // The file exists and holds the begin line.
  bool connected() const;
  // The file holds the exact block.
  bool current() const;
  AgentHookResult install() const;
  AgentHookResult uninstall() const;
};

// Mistral Vibe's hooks.toml and CodeWhale's config.toml.
struct AgentTomlHooks {
  enum class Style { vibe, codewhale };

  std::filesystem::path url;
  Style style = Style::vibe;

  // The block to append to the user's text (the file without our block).
  std::string block(const std::string& userText) const;
  bool connected() const;
  bool current() const;
  AgentHookResult install() const;
  AgentHookResult uninstall() const;
};

// The events Kimi's hooks register (the ~/.kimi list; ~/.kimi-code adds four).
const std::vector<std::string>& agentKimiHookEvents();

// A line of the text, blanks and tabs trimmed, is exactly "[table]".
bool agentTomlHasTable(const std::string& text, const std::string& table);

}  // namespace nimbar
