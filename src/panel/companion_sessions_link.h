#pragma once

#include <filesystem>

namespace nimbar {

// Fills the companion's agent-session request seams with terminal access
// (input routes, sends, the Claude desktop app's records) and the agent
// sources (transcript items, stamps, thinking lines, Codex rollouts).
void linkCompanionSessions(const std::filesystem::path& home);

}  // namespace nimbar
