#pragma once

#include <filesystem>

namespace nimbar {

class NimbarModel;

// Fills terminal access's hooks with what the agent sources and the
// companion link provide: web chats' jump plans, front checks and tab focus,
// Codex desktop threads, file heads, companion runs and archived sessions;
// and the sources' reader of the Claude desktop app's focused session.
void linkTerminalToSources(const std::filesystem::path& home);
// The hook that needs the model: opening a session's companion run.
void linkTerminalToModel(NimbarModel& model);

}  // namespace nimbar
