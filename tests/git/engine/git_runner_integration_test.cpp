// The git runner against stand-in programs: argv and environment as the
// child sees them, both pipes drained together, the time-out with a child
// that ignores SIGTERM and a grandchild holding the pipes, git missing.
#include "git_sandbox.h"

#include "core/language.h"
#include "git/engine/git_runner.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <csignal>
#include <fstream>
#include <functional>

#include <sys/stat.h>

using namespace nimbar;
using namespace nimbar::test;

namespace {

// Runs gitRun against small shell scripts that take git's place, so that the child itself reports
// what it was given. standIn() writes such a script into the sandbox and makes it executable; its
// path must go through setGitExecutableForTesting before the run. The scripts then show arguments,
// environment, both output pipes and the behaviour at a time-out. The rest covers the argument and
// environment builders, the search for git, and the log line left by real git failing in a folder
// that is no repository.
std::string standIn(const std::filesystem::path& folder, const std::string& body) {
  const auto path = folder / "bin" / "git";
  writeText(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
  return path.string();
}

// Takes only entries ended by a zero byte; text after the last one is dropped, while empty entries
// are kept.
std::vector<std::string> splitNul(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0, end;
  while ((end = text.find('\0', start)) != std::string::npos) {
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Signal 0 only asks whether the process exists. One that has ended but was not yet collected by
// its parent still does, so state Z counts as gone too.
bool processGone(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  // The file begins with pid, name and state. Reading by words works as long as the name has no
  // space, which holds for the sleep watched here.
  stat >> pidText >> name >> state;
  return state == "Z";
}

}  // namespace

TEST(GitRunner, ArgumentAndEnvironmentTables) {
  // Git's own options must come before the command. The ones that keep a read from taking locks or
  // starting a monitor are left out for writes.
  EXPECT_EQ(gitRunArguments({"status"}, std::string("/r"), true),
            (std::vector<std::string>{"--no-optional-locks", "-c", "core.fsmonitor=false", "-C", "/r", "status"}));
  EXPECT_EQ(gitRunArguments({"status"}, std::string("/r"), false), (std::vector<std::string>{"-C", "/r", "status"}));
  // An empty folder is still passed as an argument; only an absent one drops -C.
  EXPECT_EQ(gitRunArguments({"x"}, std::string(""), false), (std::vector<std::string>{"-C", "", "x"}));

  // Most of these would point git at another repository or index, as when the program was itself
  // started from a git hook. The last two clash with the runner's own values.
  const std::vector<std::string> inherited = {"PATH=/bin", "GIT_DIR=/other/.git", "GIT_WORK_TREE=/other",
                                              "GIT_INDEX_FILE=/i", "GIT_OBJECT_DIRECTORY=/o",
                                              "GIT_ALTERNATE_OBJECT_DIRECTORIES=/a", "GIT_COMMON_DIR=/c",
                                              "GIT_NAMESPACE=n", "GIT_OPTIONAL_LOCKS=1", "GIT_PAGER=more"};
  auto has = [](const std::vector<std::string>& env, const std::string& entry) {
    return std::find(env.begin(), env.end(), entry) != env.end();
  };
  auto read = gitRunEnvironment(inherited, true, {});
  EXPECT_TRUE(has(read, "PATH=/bin"));
  EXPECT_TRUE(has(read, "GIT_OPTIONAL_LOCKS=0"));
  EXPECT_TRUE(has(read, "GIT_TERMINAL_PROMPT=0"));
  EXPECT_TRUE(has(read, "GIT_EDITOR=true"));
  EXPECT_TRUE(has(read, "GIT_PAGER=cat"));
  // rfind(name, 0) gives 0 when the entry starts with the name and npos otherwise, so a value that
  // counts as true means the variable is absent.
  for (const auto& entry : read) EXPECT_TRUE(entry.rfind("GIT_DIR=", 0) && entry.rfind("GIT_WORK_TREE=", 0) &&
                                             entry.rfind("GIT_INDEX_FILE=", 0) && entry.rfind("GIT_NAMESPACE=", 0) &&
                                             entry.rfind("GIT_COMMON_DIR=", 0) && entry.rfind("GIT_OBJECT_DIRECTORY=", 0) &&
                                             entry.rfind("GIT_ALTERNATE_OBJECT_DIRECTORIES=", 0))
                                 << entry;
  // Values from the caller win over the runner's own: less replaces cat, and cat is not left
  // beside it.
  auto write = gitRunEnvironment(inherited, false, {{"GIT_PAGER", "less"}});
  EXPECT_TRUE(has(write, "GIT_PAGER=less"));
  EXPECT_FALSE(has(write, "GIT_PAGER=cat"));
  // For a write the inherited GIT_OPTIONAL_LOCKS=1 is removed, and nothing is put in its place.
  EXPECT_TRUE(std::none_of(write.begin(), write.end(), [](const std::string& e) { return e.rfind("GIT_OPTIONAL_LOCKS=", 0) == 0; }));
}

TEST(GitRunner, ChildSeesArgvAndEnvironmentWithoutShell) {
  GitSandbox sandbox;
  // Set in this process to show that the child does not inherit it; cleared right after the run,
  // so that no other test meets it.
  setenv("GIT_DIR", "/elsewhere/.git", 1);
  // Arguments go to the standard output with zero bytes between them, the environment to the error
  // output. read succeeds only if a line waits on the standard input, and 3 is a code that no
  // other part of the script returns.
  setGitExecutableForTesting(standIn(sandbox.home(), "printf '%s\\0' \"$@\"\nenv >&2\nread line && echo stdin-had-data >&2\nexit 3\n"));
  // A shell would run the touch and split the name at the semicolon and line break; as a single
  // argument it arrives unchanged and no file "pwned" appears.
  const std::string weird = "name with $(touch pwned) ; and\nnewline";
  const GitOutput out = gitRun({"status", weird}, std::string("/r"), true, 15, {{"EXTRA", "1"}});
  unsetenv("GIT_DIR");
  EXPECT_EQ(out.code, 3);
  EXPECT_EQ(splitNul(*out.data), (std::vector<std::string>{"--no-optional-locks", "-c", "core.fsmonitor=false", "-C", "/r",
                                                           "status", weird}));
  EXPECT_NE(out.err.find("GIT_OPTIONAL_LOCKS=0"), std::string::npos);
  EXPECT_NE(out.err.find("EXTRA=1"), std::string::npos);
  EXPECT_EQ(out.err.find("GIT_DIR="), std::string::npos);
  EXPECT_EQ(out.err.find("stdin-had-data"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "pwned"));
}

TEST(GitRunner, DrainsAMebibyteOnEachPipeAtOnce) {
  GitSandbox sandbox;
  // Each stream carries far more than a pipe can buffer, and both are written at once. Reading one
  // to its end before the other would leave the child stuck on the full pipe until the time-out.
  setGitExecutableForTesting(standIn(sandbox.home(),
                                     "(head -c 1048576 /dev/zero | tr '\\0' b >&2) &\n"
                                     "head -c 1048576 /dev/zero | tr '\\0' a\nwait\n"));
  const GitOutput out = gitRun({}, std::nullopt, true, 30);
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.data->size(), 1048576u);
  EXPECT_EQ(out.err.size(), 1048576u);
  // Nothing but a: the two streams were not mixed.
  EXPECT_EQ(out.data->find_first_not_of('a'), std::string::npos);
}

TEST(GitRunner, TimeOutEndsAStubbornChildAndItsGrandchild) {
  GitSandbox sandbox;
  const auto pidFile = sandbox.home() / "grandchild.pid";
  // An ignored signal stays ignored in programs started later, so the sleep shrugs off SIGTERM as
  // well. It also holds the pipes open: ending the shell alone would leave the reader waiting for
  // up to 300 seconds.
  setGitExecutableForTesting(standIn(sandbox.home(), "trap '' TERM\necho partial\nsleep 300 &\necho $! > '" +
                                                         pidFile.string() + "'\nwait\nwait\n"));
  const GitOutput out = gitRun({"commit"}, std::string("/r"), false, 0.3);
  EXPECT_NE(out.code, 0);
  // What was written before the time-out is kept.
  EXPECT_EQ(out.out, "partial\n");
  const pid_t grandchild = std::stoi(readText(pidFile));
  // Polled, because the grandchild may vanish a moment after gitRun returns.
  EXPECT_TRUE(waitUntil([&] { return processGone(grandchild); }, 5000)) << grandchild;
}

TEST(GitRunner, MissingGitStartsNothing) {
  setNimbarEnglish(true);
  setGitExecutableForTesting(std::nullopt);
  const GitOutput out = gitRun({"status"}, std::string("/r"), true, 15);
  EXPECT_EQ(out.code, -1);
  EXPECT_EQ(out.err, "git not found");
  // No data at all, as opposed to empty output: nothing was started.
  EXPECT_FALSE(out.data.has_value());
  EXPECT_EQ(gitErrorLine(out), "git not found");

  GitSandbox sandbox;
  const auto notExecutable = sandbox.home() / "bin" / "plain";
  writeText(notExecutable, "x");
  // The file exists but may not be executed, so the start itself fails; that too ends in -1 with a
  // reason.
  setGitExecutableForTesting(notExecutable.string());
  const GitOutput refused = gitRun({"status"}, std::nullopt, true, 15);
  EXPECT_EQ(refused.code, -1);
  EXPECT_FALSE(refused.err.empty());

  const auto folder = sandbox.home() / "path-a";
  std::filesystem::create_directories(folder);
  // The relative entry is skipped and the folder has no git yet. /usr/bin/git is found although
  // the given path does not name it, so this line needs git installed there.
  EXPECT_EQ(gitFindExecutable("relative/bin:" + folder.string()), std::optional<std::string>("/usr/bin/git"));
  writeText(folder / "git", "#!/bin/sh\n");
  chmod((folder / "git").c_str(), 0755);
  // Once the folder has a git, it wins, as the path is searched in order.
  EXPECT_EQ(gitFindExecutable(folder.string() + ":/usr/bin"), (folder / "git").string());
}

// A failed run leaves one log line naming the command and its status, never
// its arguments; a read that keeps failing the same way is logged once.
TEST(GitRunner, AFailedRunLeavesOneLogLine) {
  GitSandbox sandbox;
  const auto folder = sandbox.home() / "not-a-repository";
  std::filesystem::create_directories(folder);
  // Catches what is written to the error output during one call, so each group of runs is judged
  // apart.
  const auto logged = [&](const std::function<void()>& run) {
    ::testing::internal::CaptureStderr();
    run();
    return ::testing::internal::GetCapturedStderr();
  };
  // Two equal failures give one line. It names log and the code 128, but not the branch or the
  // format.
  const std::string reads = logged([&] {
    EXPECT_NE(gitRun({"log", "--format=%H", "secret-branch"}, folder.string(), true, 15).code, 0);
    EXPECT_NE(gitRun({"log", "--format=%H", "secret-branch"}, folder.string(), true, 15).code, 0);
  });
  EXPECT_EQ(reads, "Zarn Nimbar git log exited with 128\n");
  // The write is logged without its message, and the run that succeeds adds no line.
  const std::string write = logged([&] {
    EXPECT_NE(gitRun({"commit", "-m", "private words"}, folder.string(), false, 15).code, 0);
    EXPECT_EQ(gitRun({"--version"}, std::nullopt, true, 15).code, 0);
  });
  EXPECT_EQ(write, "Zarn Nimbar git commit exited with 128\n");
}
