#pragma once

#include "agents/hooks/hook_failure.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <string>

namespace nimbar {

// The user default set once the user declined the take-over offer.
inline constexpr const char* agentStatusLineDeclinedKey = "ZarnNimbar.statusLineDeclined";

// Claude Code's status line in ~/.claude/settings.json: ours, free, or
// someone else's command, which we can take over (keeping it running inside
// ours) and give back.
class AgentStatusLine {
 public:
  struct State {
    enum class Kind { ours, free, other };
    Kind kind = Kind::free;
    std::string command;  // the other command's text (other only)

    bool operator==(const State&) const = default;
  };

  explicit AgentStatusLine(std::filesystem::path home);

  std::filesystem::path settingsURL() const;
  // The user's whole "statusLine" object before the take-over.
  std::filesystem::path originalURL() const;
  // The user's command, run by the hook script after reporting.
  std::filesystem::path commandURL() const;

  // The command we put in "statusLine".
  static std::string command();

  // Never fails: an unreadable settings file counts as free.
  State state() const;
  // Writes our command when the setting is free, or over another command
  // when `takeOver`. A settings file that cannot be read stops it with
  // nothing written.
  AgentHookResult install(bool takeOver) const;
  // Puts back what was there (or removes the setting) when it is ours.
  AgentHookResult uninstall() const;

 private:
  std::filesystem::path home_;
};

// The one writer of Claude Code's settings: backs the file up once, then
// replaces it atomically with sorted, pretty-printed JSON.
AgentHookResult agentWriteSettings(const nlohmann::json& settings, const std::filesystem::path& url);

}  // namespace nimbar
