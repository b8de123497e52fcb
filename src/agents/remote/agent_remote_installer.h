#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace nimbar {

// What the remote merge writes: {"marker", "claude": [entries], "codex":
// [entries]}, an entry being {"event", "command", "timeout", "matcher" when
// the event has one}. The commands run the hook script under the remote
// user's own $HOME, so one plan serves every host.
nlohmann::json agentRemoteHookPlan();

// The Python program that merges the plan's entries into the remote
// ~/.claude/settings.json and, when ~/.codex exists, ~/.codex/hooks.json:
// our old entries go, the user's stay, the first backup is never replaced,
// and the file is replaced through a temporary file keeping its mode. The
// plan stands where the text holds "@PLAN@".
extern const std::string_view agentRemoteMergeProgram;

// The here-document words of the installer script.
inline constexpr std::string_view agentRemoteHookWord = "ZARN_NIMBAR_HOOK";
inline constexpr std::string_view agentRemotePythonWord = "ZARN_NIMBAR_PY";

// The POSIX sh script that `sh -s` runs on the remote host: it writes the
// hook script and the `host` file under ~/.zarn-nimbar, merges the hook
// entries with python3 and prints "ZARN_NIMBAR_HOME=<$HOME>"; without
// python3 it prints "ZARN_NIMBAR_ERROR=python3" instead and ends with 0.
std::string agentRemoteInstaller(const std::string& host);

}  // namespace nimbar
