#pragma once

#include "update/release_settings.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace nimbar {

// What the helper's run reads from its surroundings.
struct NimbarHelperEnvironment {
  NimbarReleaseSettings settings;
  std::filesystem::path home;  // the lock lives in <home>/.zarn-nimbar
  std::chrono::milliseconds quitWait{120000};
  // Called at each step boundary with its name (tests stop the run there).
  void (*step)(const char* name) = nullptr;
};

// The helper's whole run over its argument vector (program path and five
// arguments: pid, installed tree, staged tree, version, ready marker).
// Returns on success; throws NimbarReleaseFailure or a system error:
// install for a wrong argument count or pid; signature for every refused
// check (nothing touched); then, with both folders removed on every exit:
// the marker's write error; running when the old process outlives the
// wait (no relaunch); busy for a held lock, running for another copy of
// the application, or nimbarReplace's error (each with a relaunch of what
// is installed); a failed relaunch (tried once more).
void nimbarApplyUpdate(const std::vector<std::string>& args, const NimbarHelperEnvironment& env);

// Starts <tree>/ZarnNimbar detached (own session) with this environment;
// an exec failure is reported through a close-on-exec pipe and thrown.
void reopenNimbar(const std::filesystem::path& tree);

// The tree of the process's executable when it is a tree of ours (its
// bundle file names our identifier); empty otherwise.
std::filesystem::path nimbarTreeOfProcess(int pid);
// True when some process other than this one runs a tree of ours.
bool nimbarAnyRunning();

}  // namespace nimbar
