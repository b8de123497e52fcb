/*
 * Runs git as a child process and turns its results into values and short texts for the Git tab.
 * gitRun() is the centre: it takes the cached program path, builds arguments and environment,
 * blocks in processRun(), logs a failure and fills a GitOutput. gitErrorLine() and gitCommitHash()
 * then read such output. The cached path is the only state shared between threads, and a mutex
 * guards its look-up.
 */
#include "git/engine/git_runner.h"

#include "core/language.h"
#include "core/log.h"
#include "core/process_run.h"
#include "core/text.h"

#include <QString>

#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>

#include <unistd.h>

namespace nimbar {

namespace {

std::mutex executableMutex;
// Tells "not searched yet" from "searched and found none", so a failed search is not repeated
// either.
bool executableKnown = false;
std::optional<std::string> executablePath;

bool isExecutableFile(const std::string& path) {
  return access(path.c_str(), X_OK) == 0 && std::string(path).back() != '/';
}

// The git command a run names ("status", "commit"), for the log: never its
// paths, messages or addresses.
std::string commandName(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    // These two options take the next argument as their value, so it is skipped too: {"-C", "/r",
    // "status"} gives "status".
    if (args[i] == "-c" || args[i] == "-C") ++i;
    else if (!args[i].starts_with('-')) return args[i];
  }
  return "(no command)";
}

// One line for a run that failed. A read that keeps failing (a folder that
// stopped being a repository is polled again and again) is logged once.
void logFailure(const std::vector<std::string>& args, bool read, const std::string& how) {
  const std::string text = "git " + commandName(args) + " " + how;
  // The text is also the key, so the same command failing in a different way still gets its own
  // line. Writes are logged each time.
  if (read) logOnce(logGit(), text, text);
  else logLine(logGit(), text);
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(line);
  return out;
}

}  // namespace

std::optional<std::string> gitFindExecutable(const std::string& pathVariable) {
  size_t start = 0;
  while (start <= pathVariable.size()) {
    size_t end = pathVariable.find(':', start);
    if (end == std::string::npos) end = pathVariable.size();
    const std::string entry = pathVariable.substr(start, end - start);
    // Empty and relative entries are passed over, so the current directory never decides which git
    // runs.
    if (!entry.empty() && entry.front() == '/') {
      const std::string candidate = (entry.back() == '/' ? entry : entry + "/") + "git";
      if (isExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  if (isExecutableFile("/usr/bin/git")) return std::string("/usr/bin/git");
  return std::nullopt;
}

const std::optional<std::string>& gitExecutable() {
  std::lock_guard lock(executableMutex);
  if (!executableKnown) {
    const char* path = std::getenv("PATH");
    executablePath = gitFindExecutable(path ? path : "");
    executableKnown = true;
  }
  return executablePath;
}

// Marks the look-up as done, so an injected none stays none instead of starting a PATH search.
void setGitExecutableForTesting(std::optional<std::string> path) {
  std::lock_guard lock(executableMutex);
  executablePath = std::move(path);
  executableKnown = true;
}

std::vector<std::string> gitRunArguments(const std::vector<std::string>& args,
                                         const std::optional<std::string>& repo, bool read) {
  std::vector<std::string> out;
  // These are options of git itself and must stand before the command. A status read in /r
  // becomes: --no-optional-locks -c core.fsmonitor=false -C /r status.
  if (read) out.insert(out.end(), {"--no-optional-locks", "-c", "core.fsmonitor=false"});
  if (repo) out.insert(out.end(), {"-C", *repo});
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

std::vector<std::string> gitRunEnvironment(const std::vector<std::string>& inherited, bool read,
                                           const GitEnvironment& extra) {
  static const std::set<std::string> dropped = {
      "GIT_DIR",         "GIT_WORK_TREE",   "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES",
      "GIT_COMMON_DIR",  "GIT_NAMESPACE",   "GIT_OPTIONAL_LOCKS"};
  GitEnvironment fixed = {{"GIT_TERMINAL_PROMPT", "0"}, {"GIT_EDITOR", "true"}, {"GIT_PAGER", "cat"}};
  if (read) fixed.emplace("GIT_OPTIONAL_LOCKS", "0");
  for (const auto& entry : extra) {
    // A map's insert() keeps an existing key, so the default has to go first for the caller's
    // value to take effect.
    fixed.erase(entry.first);
    fixed.insert(entry);
  }
  std::vector<std::string> out;
  for (const auto& entry : inherited) {
    const std::string name = entry.substr(0, entry.find('='));
    // Names set in `fixed` are left out here so that each appears once in the result. The dropped
    // list filters inherited entries only; a caller can still pass GIT_INDEX_FILE through `extra`.
    if (dropped.count(name) || fixed.count(name)) continue;
    out.push_back(entry);
  }
  for (const auto& [name, value] : fixed) {
    std::string entry;
    entry.reserve(name.size() + value.size() + 1);
    entry.append(name).append(1, '=').append(value);
    out.push_back(std::move(entry));
  }
  return out;
}

GitOutput gitRun(const std::vector<std::string>& args, const std::optional<std::string>& repo, bool read,
                 double timeout, const GitEnvironment& environment) {
  const auto executable = gitExecutable();
  if (!executable) {
    logOnce(logGit(), "no git", "git not found on the PATH");
    // The reason goes into err, where gitErrorLine() finds it like git's own message.
    return GitOutput{-1, "", L("没找到 git", "git not found"), std::nullopt};
  }
  ProcessRunRequest request;
  request.executable = *executable;
  request.arguments = gitRunArguments(args, repo, read);
  request.environment = gitRunEnvironment(processEnvironment(), read, environment);
  request.timeout = timeout;
  ProcessRunResult run = processRun(request);
  if (!run.started) {
    logFailure(args, read, "did not start");
    return GitOutput{-1, "", run.startError, std::nullopt};
  }
  // Tested before the exit code, because a timed-out run also has a non-zero code and would be
  // logged as a plain exit.
  if (run.timedOut) logFailure(args, read, "timed out");
  else if (run.code != 0) logFailure(args, read, "exited with " + std::to_string(run.code));
  GitOutput output;
  output.code = run.code;
  output.out = utf8Repaired(run.out);
  output.err = utf8Repaired(run.err);
  // Comes last: moving the bytes out empties run.out, which the repaired copy above still needs.
  output.data = std::move(run.out);
  return output;
}

std::string gitErrorLine(const GitOutput& output) {
  // Standard error comes first, so standard output is used only when the former has no usable
  // line. The added newline keeps the two from running together.
  for (const auto& piece : splitLines(output.err + "\n" + output.out)) {
    std::string line = trimmedText(piece, spacesAndTabs);
    if (line.empty()) continue;
    // Hints are advice around the real message: "hint: x" followed by "fatal: bad revision" gives
    // "bad revision".
    if (line.starts_with("hint:")) continue;
    if (line.starts_with("fatal: ")) line = line.substr(7);
    if (line.starts_with("error: ")) line = line.substr(7);
    return line;
  }
  // Reached when git printed nothing usable; a silent exit with 1 reads "git failed (1)".
  const std::string code = std::to_string(output.code);
  return L("git 出错了（" + code + "）", "git failed (" + code + ")");
}

std::optional<std::string> gitCommitHash(const std::string& text) {
  const auto lines = splitLines(text);
  if (lines.empty() || !lines.front().starts_with("[")) return std::nullopt;
  const std::string& line = lines.front();
  const size_t close = line.find(']');
  if (close == std::string::npos) return std::nullopt;
  // The hash is the last word inside the brackets, since other words may precede it: "[main
  // (root-commit) 1a2b3c4]" gives "1a2b3c4".
  std::istringstream pieces(line.substr(1, close - 1));
  std::string piece, last;
  while (pieces >> piece) last = piece;
  // Together with the hex check this rejects a bracketed line that ends in an ordinary word; fewer
  // than seven digits also count as no hash.
  if (last.size() < 7) return std::nullopt;
  for (char c : last)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  return last;
}

}  // namespace nimbar
