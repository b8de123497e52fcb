/*
 * Points this process at a temporary home with its own git configuration and runs the git program
 * there for tests. The constructor has to finish first, because the commands depend on the
 * environment and the git path it prepares. makeRepo, commitFile and head all go through git(),
 * which starts the process and checks its exit code.
 */
#include "git_sandbox.h"

#include "core/process_run.h"
#include "core/text.h"
#include "git/engine/git_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace nimbar::test {

GitSandbox::GitSandbox() {
  const char* old = std::getenv("HOME");
  oldHome_ = old ? old : "";
  setenv("HOME", home().c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  const auto config = home() / "gitconfig";
  writeText(config,
            "[user]\n\tname = Test Person\n\temail = test@example.invalid\n"
            "[init]\n\tdefaultBranch = main\n[commit]\n\tgpgsign = false\n"
            "[protocol \"file\"]\n\tallow = always\n");
  setenv("GIT_CONFIG_GLOBAL", config.c_str(), 1);
  setenv("XDG_DATA_HOME", (home() / "data").c_str(), 1);
  // An inherited GIT_DIR or GIT_WORK_TREE would override the repository chosen with -C.
  unsetenv("GIT_DIR");
  unsetenv("GIT_WORK_TREE");
  setGitExecutableForTesting(gitFindExecutable(std::getenv("PATH") ? std::getenv("PATH") : ""));
}

GitSandbox::~GitSandbox() {
  if (!oldHome_.empty()) setenv("HOME", oldHome_.c_str(), 1);
}

std::string GitSandbox::makeRepo(const std::string& name) {
  const auto path = home() / name;
  std::filesystem::create_directories(path);
  git(path.string(), {"init", "-q", "-b", "main"});
  return path.string();
}

std::string GitSandbox::git(const std::string& repo, const std::vector<std::string>& args, bool mayFail) {
  ProcessRunRequest request;
  request.executable = gitExecutable().value_or("/usr/bin/git");
  request.arguments = {"-C", repo};
  request.arguments.insert(request.arguments.end(), args.begin(), args.end());
  request.environment = processEnvironment();
  request.timeout = 60;
  const auto result = processRun(request);
  if (!mayFail) {
    std::string joined;
    for (const auto& arg : args) joined += arg + " ";
    // A non-fatal check, because ASSERT_ macros do not compile in a function that returns a value;
    // the output goes back to the caller either way.
    EXPECT_EQ(result.code, 0) << "git " << joined << "\n" << result.err;
  }
  return result.out;
}

void GitSandbox::commitFile(const std::string& repo, const std::string& path, const std::string& text,
                            const std::string& message) {
  writeText(std::filesystem::path(repo) / path, text);
  // The "--" keeps a path such as "-dash.txt" from being read as an option.
  git(repo, {"add", "--", path});
  git(repo, {"commit", "-q", "-m", message});
}

std::string GitSandbox::head(const std::string& repo) { return trimmedText(git(repo, {"rev-parse", "HEAD"})); }

}  // namespace nimbar::test
