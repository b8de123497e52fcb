#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nimbar {

// Craft Agent offers no hooks; its sessions are mirrored from the
// "session.jsonl" files it keeps below ~/.craft-agent/workspaces.

inline constexpr const char* craftAgentBundle = "com.lukilabs.craft-agent";

// The last prompt and reply of one Craft Agent session.
struct CraftSessionState {
  std::string id;
  std::string name;
  std::string cwd;
  std::string prompt;
  std::string promptId;
  std::string reply;
  std::string replyId;
  bool finished = false;  // the last message is a final assistant reply
  double updated = 0;     // seconds since 1970

  bool operator==(const CraftSessionState&) const = default;
};

// The prompt and reply ids last delivered for a session.
struct CraftSeen {
  std::string prompt;
  std::string reply;

  bool operator==(const CraftSeen&) const = default;
};

// The session files modified less than `within` seconds before `now`.
std::vector<std::filesystem::path> craftSessionFiles(const std::filesystem::path& home, double within, double now);

// One session file's text; none without a header carrying an "id". A
// leading "~/" of the working folder becomes `home`.
std::optional<CraftSessionState> craftSessionState(const std::string& text, const std::filesystem::path& home);

// The hook envelopes for what changed since `seen`: "UserPromptSubmit" for a
// new prompt, then "Stop" for a new final reply. A session first met more
// than 120 s after its last activity gives none.
std::vector<nlohmann::json> craftSessionEvents(const CraftSessionState& state, const std::optional<CraftSeen>& seen,
                                               double now);

}  // namespace nimbar
