/*
 * Replaces an installed tree with a staged one after the old process has quit, then starts the
 * program again. checkArguments proves the arguments before anything is changed. nimbarApplyUpdate
 * then writes the ready marker, waits for the process to end and calls swapUnderLock, which holds
 * the install lock during the replacement and the relaunch. Errors travel as exceptions; once the
 * wait is over, a failure also tries to reopen the installed tree before it is passed on. Running
 * processes are recognised through /proc.
 */
#include "update/helper/update_helper.h"

#include "core/fd/unique_fd.h"
#include "update/bundle.h"
#include "update/install_lock.h"
#include "update/prepare.h"
#include "update/release_error.h"
#include "update/tree_files.h"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>

extern char** environ;

namespace nimbar {

namespace fs = std::filesystem;

namespace {

// A refused check: the release module's error, with which check refused
// as its text, for the line the helper leaves when it stops.
class HelperRefusal : public NimbarReleaseFailure {
 public:
  HelperRefusal(NimbarReleaseError error, std::string why) : NimbarReleaseFailure(error), why_(std::move(why)) {}
  const char* what() const noexcept override { return why_.c_str(); }

 private:
  std::string why_;
};

[[noreturn]] void refuse(std::string why, NimbarReleaseError error = NimbarReleaseError::signature) {
  throw HelperRefusal(error, std::move(why));
}
[[noreturn]] void throwErrno() { throw std::system_error(errno, std::generic_category()); }

std::optional<int> parsePid(const std::string& text) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at == text.size()) return std::nullopt;
  long long value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return std::nullopt;
    value = value * 10 + (text[at] - '0');
    // Checked per digit so value cannot overflow. The limit is one above INT_MAX to let
    // "-2147483648" through; the positive form is rejected after the loop.
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) return std::nullopt;
  return static_cast<int>(value);
}

// Works on the text alone and resolves no links. "/opt/x/../app/" becomes "/opt/app/" and then
// "/opt/app"; without dropping the last slash, filename() would be empty and parent_path() would
// give the folder itself.
fs::path standardised(const std::string& text) {
  fs::path path = fs::absolute(text).lexically_normal();
  if (!path.has_filename() && path != path.root_path()) path = path.parent_path();
  return path;
}

// lstat makes a link to a private folder fail, and the 07777 mask makes extra bits such as sticky
// fail too.
bool privateFolder(const fs::path& folder) {
  struct stat st {};
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         (st.st_mode & 07777) == 0700;
}

// A process that has ended but is not yet reaped counts as gone.
bool processAlive(int pid) {
  // Signal 0 sends nothing and just tests whether the process can be signalled.
  if (::kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The process name stands in parentheses and may itself hold spaces or ')', so the last ')' is
  // sought. In "41 (x) y) Z 1" the state is two places after it, and Z means ended but not reaped.
  // An unreadable line counts as alive.
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

void writeMarker(const fs::path& marker) {
  // Made in the marker's own folder, so the rename stays on one file system and the marker appears
  // in a single step. mkstemp writes the final name into this string.
  std::string temp = (marker.parent_path() / ".ready-XXXXXX").string();
  UniqueFd fd(::mkstemp(temp.data()));
  if (!fd) throwErrno();
  fd.reset();  // the marker is empty: its name is all it says
  if (::rename(temp.c_str(), marker.c_str()) != 0) {
    // Kept because unlink may change errno.
    const int error = errno;
    ::unlink(temp.c_str());
    throw std::system_error(error, std::generic_category());
  }
}

// staging and restart are the parent folders of staged and marker, and the ones removed at the end
// of the run.
struct Paths {
  int pid = 0;
  fs::path installed, staged, staging, marker, restart;
  std::string version;
};

Paths checkArguments(const std::vector<std::string>& args, const NimbarReleaseSettings& settings) {
  if (args.size() != 6)
    refuse("takes 5 arguments (process id, installed tree, staged tree, version, ready marker), was given " +
               std::to_string(args.empty() ? 0 : args.size() - 1),
           NimbarReleaseError::install);
  const auto pid = parsePid(args[1]);
  if (!pid || *pid < 2) refuse("the process id is not a number of at least 2", NimbarReleaseError::install);
  Paths p;
  p.pid = *pid;
  p.installed = standardised(args[2]);
  p.staged = standardised(args[3]);
  p.version = args[4];
  p.marker = standardised(args[5]);
  p.staging = p.staged.parent_path();
  p.restart = p.marker.parent_path();
  const auto info = nimbarBundleInfo(p.installed);
  // The JSON null default makes a missing identifier, or one that is not a string, compare unequal
  // instead of throwing.
  if (!info || info->value("identifier", nlohmann::json()) != kNimbarBundleIdentifier)
    refuse("the installed tree's " + std::string(kNimbarBundleFile) +
           " is missing, not a small regular file or not ours: " + p.installed.string());
  if (p.staged.filename() != kNimbarProgramName)
    refuse("the staged tree is not named " + std::string(kNimbarProgramName));
  if (!p.staging.filename().string().starts_with(kNimbarStagingPrefix))
    refuse("the staged tree is not in a staging folder: " + p.staging.string());
  if (p.staging.parent_path() != p.installed.parent_path())
    refuse("the staging folder is not beside the installed tree: " + p.staging.string());
  std::error_code ec;
  // canonical resolves links, which standardised does not, so equal paths mean there are none. On
  // an error it returns an empty path, which also refuses.
  if (fs::canonical(p.staging, ec) != p.staging || ec)
    refuse("the staging folder's path holds a link: " + p.staging.string());
  if (!p.restart.filename().string().starts_with(kNimbarRestartPrefix))
    refuse("the ready marker is not in a restart folder: " + p.restart.string());
  if (!privateFolder(p.restart)) refuse("the restart folder is not this user's private folder: " + p.restart.string());
  // Ties the process id to the tree: waiting for an unrelated process would say nothing about
  // whether the installed program has quit.
  if (nimbarTreeOfProcess(p.pid) != p.installed)
    refuse("process " + std::to_string(p.pid) + " does not run the installed tree");
  if (!nimbarSignedRelease(p.staged, p.version, settings))
    refuse("the staged tree is not a release signed for the version given: " + p.staged.string());
  return p;
}

// Used while another exception is being handled; a failed relaunch must not replace the error that
// is about to be rethrown.
void reopenQuietly(const fs::path& tree) {
  try {
    reopenNimbar(tree);
  } catch (...) {
  }
}

void swapUnderLock(const Paths& p, const NimbarHelperEnvironment& env) {
  std::optional<NimbarInstallLock> lock;
  try {
    lock.emplace(nimbarInstallLockFolder(env.home));
  } catch (...) {
    reopenQuietly(p.installed);
    throw;
  }
  if (env.step) env.step("locked");
  try {
    // Asked under the lock and after the wait, because the wait covered one process id and another
    // copy may be running.
    if (nimbarAnyRunning()) throwRelease(NimbarReleaseError::running);
    nimbarReplace(p.staged, p.installed, p.version, env.settings);
    if (env.step) env.step("replaced");
    // Inside the try, so a failed launch gets a second attempt from the handler below.
    reopenNimbar(p.installed);
  } catch (...) {
    lock->release();
    reopenQuietly(p.installed);
    throw;
  }
  lock->release();
}

}  // namespace

fs::path nimbarTreeOfProcess(int pid) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec || exe.filename() != kNimbarProgramName) return {};
  const fs::path tree = exe.parent_path();
  const auto info = nimbarBundleInfo(tree);
  if (!info || info->value("identifier", nlohmann::json()) != kNimbarBundleIdentifier) return {};
  return tree;
}

bool nimbarAnyRunning() {
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (dirent* entry = readdir(proc)) {
    const auto pid = parsePid(entry->d_name);
    // Names such as "self" are not numbers and are skipped. parsePid accepts a sign, which a
    // process folder does not have, so signed names are skipped here.
    if (!pid || *pid == getpid() || entry->d_name[0] == '+' || entry->d_name[0] == '-') continue;
    if (processAlive(*pid) && !nimbarTreeOfProcess(*pid).empty()) {
      found = true;
      break;
    }
  }
  closedir(proc);
  return found;
}

void reopenNimbar(const fs::path& tree) {
  // Built before the fork, since allocating memory in the child is not async-signal-safe.
  const std::string program = (tree / kNimbarProgramName).string();
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throwErrno();
  UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
  const pid_t child = ::fork();
  if (child < 0) throwErrno();
  if (child == 0) {
    // Between fork and exec: async-signal-safe calls only, and _exit, so no
    // destructor runs here; exec closes both ends (close-on-exec), a failed
    // one reports its errno through the pipe.
    ::setsid();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execve(program.c_str(), argv, environ);
    const int error = errno;
    (void)!::write(writeEnd.get(), &error, sizeof error);
    ::_exit(127);
  }
  writeEnd.reset();  // the pipe ends when the child's exec closes its copy
  int error = 0;
  ssize_t n;
  // Blocks until the child's exec succeeds or fails. Success closes the pipe and read returns 0;
  // failure delivers the child's errno as one whole int.
  do {
    n = ::read(readEnd.get(), &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  readEnd.reset();
  if (n == sizeof error) throw std::system_error(error, std::generic_category());
}

void nimbarApplyUpdate(const std::vector<std::string>& args, const NimbarHelperEnvironment& env) {
  const Paths p = checkArguments(args, env.settings);
  // Created after checkArguments has returned, so refused arguments delete nothing. From here on
  // the destructor runs on success and on exceptions alike, and the marker goes away with its
  // folder.
  struct CleanUp {
    const Paths& p;
    ~CleanUp() {
      nimbarRemoveOwnedFolder(p.staging, kNimbarStagingPrefix);
      // Tested again because the folder may have changed since the arguments were checked.
      if (privateFolder(p.restart)) nimbarRemoveOwnedFolder(p.restart, kNimbarRestartPrefix);
    }
  } cleanUp{p};
  writeMarker(p.marker);
  if (env.step) env.step("ready");
  // A steady clock keeps the deadline fixed when the system time is changed.
  const auto deadline = std::chrono::steady_clock::now() + env.quitWait;
  while (processAlive(p.pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The loop ends on either condition, so this second look tells a finished process from a passed
  // deadline.
  if (processAlive(p.pid)) throwRelease(NimbarReleaseError::running);
  swapUnderLock(p, env);
}

}  // namespace nimbar
