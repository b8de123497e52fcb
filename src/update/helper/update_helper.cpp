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

[[noreturn]] void refuse() { throwRelease(NimbarReleaseError::signature); }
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
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) return std::nullopt;
  return static_cast<int>(value);
}

fs::path standardised(const std::string& text) {
  fs::path path = fs::absolute(text).lexically_normal();
  if (!path.has_filename() && path != path.root_path()) path = path.parent_path();
  return path;
}

bool privateFolder(const fs::path& folder) {
  struct stat st {};
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         (st.st_mode & 07777) == 0700;
}

// A process that has ended but is not yet reaped counts as gone.
bool processAlive(int pid) {
  if (::kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

void writeMarker(const fs::path& marker) {
  std::string temp = (marker.parent_path() / ".ready-XXXXXX").string();
  UniqueFd fd(::mkstemp(temp.data()));
  if (!fd) throwErrno();
  fd.reset();  // the marker is empty: its name is all it says
  if (::rename(temp.c_str(), marker.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw std::system_error(error, std::generic_category());
  }
}

struct Paths {
  int pid = 0;
  fs::path installed, staged, staging, marker, restart;
  std::string version;
};

Paths checkArguments(const std::vector<std::string>& args, const NimbarReleaseSettings& settings) {
  if (args.size() != 6) throwRelease(NimbarReleaseError::install);
  const auto pid = parsePid(args[1]);
  if (!pid || *pid < 2) throwRelease(NimbarReleaseError::install);
  Paths p;
  p.pid = *pid;
  p.installed = standardised(args[2]);
  p.staged = standardised(args[3]);
  p.version = args[4];
  p.marker = standardised(args[5]);
  p.staging = p.staged.parent_path();
  p.restart = p.marker.parent_path();
  const auto info = nimbarBundleInfo(p.installed);
  if (!info || info->value("identifier", nlohmann::json()) != kNimbarBundleIdentifier) refuse();
  if (p.staged.filename() != kNimbarProgramName) refuse();
  if (!p.staging.filename().string().starts_with(kNimbarStagingPrefix)) refuse();
  if (p.staging.parent_path() != p.installed.parent_path()) refuse();
  std::error_code ec;
  if (fs::canonical(p.staging, ec) != p.staging || ec) refuse();
  if (!p.restart.filename().string().starts_with(kNimbarRestartPrefix)) refuse();
  if (!privateFolder(p.restart)) refuse();
  if (nimbarTreeOfProcess(p.pid) != p.installed) refuse();
  if (!nimbarSignedRelease(p.staged, p.version, settings)) refuse();
  return p;
}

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
    if (nimbarAnyRunning()) throwRelease(NimbarReleaseError::running);
    nimbarReplace(p.staged, p.installed, p.version, env.settings);
    if (env.step) env.step("replaced");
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
  do {
    n = ::read(readEnd.get(), &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  readEnd.reset();
  if (n == sizeof error) throw std::system_error(error, std::generic_category());
}

void nimbarApplyUpdate(const std::vector<std::string>& args, const NimbarHelperEnvironment& env) {
  const Paths p = checkArguments(args, env.settings);
  struct CleanUp {
    const Paths& p;
    ~CleanUp() {
      nimbarRemoveOwnedFolder(p.staging, kNimbarStagingPrefix);
      if (privateFolder(p.restart)) nimbarRemoveOwnedFolder(p.restart, kNimbarRestartPrefix);
    }
  } cleanUp{p};
  writeMarker(p.marker);
  if (env.step) env.step("ready");
  const auto deadline = std::chrono::steady_clock::now() + env.quitWait;
  while (processAlive(p.pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (processAlive(p.pid)) throwRelease(NimbarReleaseError::running);
  swapUnderLock(p, env);
}

}  // namespace nimbar
