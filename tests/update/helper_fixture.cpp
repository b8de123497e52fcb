/*
 * Builds a throwaway home with an installed release, a staged newer or older one and a copy of the
 * update helper, and runs the real programs in it. Processes are started with a small environment
 * of their own and remembered in started_. What the test app did is learned from starts.log, which
 * is read afresh and polled, since the helper may start apps that are not children of the test.
 */
#include "helper_fixture.h"

#include "spawn_process.h"
#include "update/bundle.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace nimbar::test {

namespace fs = std::filesystem;

namespace {
// The condition is tested before the deadline, so one that already holds succeeds at once. The
// steady clock keeps the limit right when the system time changes.
bool pollFor(const std::function<bool()>& done, int seconds = 30) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}
}  // namespace

HelperScene::HelperScene(const std::string& installedVersion, const std::string& stagedVersion) {
  key_ = makeReleaseKey(home_ / "keys");
  const fs::path files = home_ / "files";
  fs::create_directories(files);
  fs::copy_file(binaryDir() / "nimbar_update_test_app", files / "ZarnNimbar");
  writeText(files / "lib" / "libzarn_core.so", "library");
  fs::create_directories(home_ / "apps");
  // Both releases come from the same files and key, so they differ just in their version.
  auto old = packageRelease(files, installedVersion, key_, home_ / "old");
  fs::rename(old.tree, installed());
  auto made = packageRelease(files, stagedVersion, key_, home_ / "new");
  staging_ = home_ / "apps" / ".Zarn-Nimbar-update-TEST";
  fs::create_directory(staging_);
  ::chmod(staging_.c_str(), 0700);
  fs::rename(made.tree, staged());
  // mkdtemp replaces the six X in place and therefore needs a writable string.
  std::string pattern = (home_ / "zarn-nimbar-restart-XXXXXX").string();
  restart_ = ::mkdtemp(pattern.data());
  fs::copy_file(binaryDir() / "update-test" / "NimbarUpdateHelper", restart_ / "NimbarUpdateHelper");
}

HelperScene::~HelperScene() {
  // Logged apps are killed before any wait, as waitExit blocks until its process ends. A pid
  // already waited for gives -2, which does no harm here.
  for (const auto& [version, pid] : starts()) ::kill(pid, SIGKILL);
  for (pid_t pid : started_) waitExit(pid);
}

std::map<std::string, std::string> HelperScene::environment() const {
  std::map<std::string, std::string> env{{"HOME", home_.path().string()},
                                         {"PATH", "/usr/bin:/bin"},
                                         {"NIMBAR_TEST_RELEASE_KEY", key_.publicBase64}};
  if (const char* tmp = std::getenv("TMPDIR")) env["TMPDIR"] = tmp;
  return env;
}

pid_t HelperScene::startInstalled() {
  // Counted before the spawn: with one start logged, this waits for two. Counting later could
  // include the new start and wait for one more.
  const std::size_t before = starts().size();
  const pid_t pid = spawnProcess({(installed() / "ZarnNimbar").string()}, environment(), {});
  started_.push_back(pid);
  waitStarts(before + 1);
  return pid;
}

pid_t HelperScene::startHelper(const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& extraEnv,
                               const std::filesystem::path& errors) {
  std::vector<std::string> argv{(restart_ / "NimbarUpdateHelper").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto env = environment();
  // Extra values are set last and so replace the defaults of the same name.
  for (const auto& [k, v] : extraEnv) env[k] = v;
  SpawnStreams streams;
  streams.stderrFile = errors;
  const pid_t pid = spawnProcess(argv, env, streams);
  started_.push_back(pid);
  return pid;
}

std::vector<std::string> HelperScene::goodArguments(pid_t pid) const {
  // The version is fixed, so these arguments fit a scene staged with 1.1.0.
  return {std::to_string(pid), installed().string(), staged().string(), "1.1.0", marker().string()};
}

// Gives the exit code, -1 for a process ended by a signal, or -2 when waitpid fails, as on a
// second call for the same pid.
int HelperScene::waitExit(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reading stops at the first incomplete pair, so a version whose pid is not yet written does not
// count as a start.
std::vector<std::pair<std::string, pid_t>> HelperScene::starts() const {
  std::vector<std::pair<std::string, pid_t>> out;
  std::istringstream lines(readText(home_ / "starts.log"));
  std::string version;
  pid_t pid;
  while (lines >> version >> pid) out.emplace_back(version, pid);
  return out;
}

bool HelperScene::waitStarts(std::size_t count) const {
  return pollFor([&] { return starts().size() >= count; });
}

std::string HelperScene::installedVersion() const {
  const auto info = nimbarBundleInfo(installed());
  return info ? (*info)["version"].get<std::string>() : "";
}

}  // namespace nimbar::test
