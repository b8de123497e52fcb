#include "core/text.h"
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {

// The result of one git run.
struct GitOutput {
  int32_t code = -1;  // exit status; -1 when no git process was started
  std::string out;    // standard output, decoded as UTF-8 with repair
  std::string err;    // standard error the same way, or why nothing ran
  std::optional<std::string> data;  // standard output's bytes as read

  bool ok() const { return code == 0; }
};

using GitEnvironment = std::map<std::string, std::string>;

// The git program: the first executable "git" in an absolute PATH entry,
// else /usr/bin/git when executable, else none. Found once per process.
const std::optional<std::string>& gitExecutable();
// Tests put a stand-in (or none) in place of the found program.
void setGitExecutableForTesting(std::optional<std::string> path);
// The rule of the look-up, on a given PATH value.
std::optional<std::string> gitFindExecutable(const std::string& pathVariable);

// The argument vector after the program: for a read "--no-optional-locks"
// and "-c core.fsmonitor=false" (a repository's config must not start a
// program on a read), then "-C" repo when given, then `args`.
std::vector<std::string> gitRunArguments(const std::vector<std::string>& args,
                                         const std::optional<std::string>& repo, bool read);
// The child's environment from the given one: variables that would point
// git at another repository are removed, GIT_OPTIONAL_LOCKS=0 for a read
// (removed otherwise), no prompts, editor "true", pager "cat"; `extra` wins.
std::vector<std::string> gitRunEnvironment(const std::vector<std::string>& inherited, bool read,
                                           const GitEnvironment& extra);

// Runs git once and blocks until it ended (never on the main thread).
// Paths in `args` and `repo` stay bytes. At the time-out git's process
// group gets SIGTERM, SIGKILL 2 s later; whatever arrived is returned with
// a non-zero code.
GitOutput gitRun(const std::vector<std::string>& args, const std::optional<std::string>& repo, bool read,
                 double timeout, const GitEnvironment& environment = {});

// The one line the Git tab shows for a failed run.
std::string gitErrorLine(const GitOutput& output);
// The abbreviated hash of a new commit from a commit run's first line
// ("[main 1a2b3c4] message"); none without one.
std::optional<std::string> gitCommitHash(const std::string& text);

}  // namespace nimbar
