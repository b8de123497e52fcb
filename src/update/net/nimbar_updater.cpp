/*
 * Drives the application's self-update while the slow work runs on a background queue. check and
 * installAndRestart set busy_, enqueue the work and post the outcome back with a queued call, so
 * it is applied on this object's own thread. An install needs a release that an earlier check left
 * in available_. nimbarRunInstall then fetches and stages the release, starts a copied helper and
 * waits for its marker file; success calls the quit hook, failure removes the folders made and
 * shows the error text.
 */
#include "update/net/nimbar_updater.h"

#include "core/background.h"
#include "core/fd/unique_fd.h"
#include "core/files.h"
#include "core/language.h"
#include "core/log.h"
#include "core/process_run.h"
#include "update/bundle.h"
#include "update/install_lock.h"
#include "update/net/release_catalog.h"
#include "update/prepare.h"
#include "update/release_error.h"
#include "update/tree_files.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>
#include <thread>

namespace nimbar {

namespace fs = std::filesystem;

namespace {

// Rethrows the stored exception to sort it by type: a release failure gives its own text, another
// standard exception its what(), and anything else the general install error.
std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const NimbarReleaseFailure& failure) {
    return nimbarReleaseErrorText(failure.error(), nimbarEnglish());
  } catch (const std::exception& other) {
    return other.what();
  } catch (...) {
    return nimbarReleaseErrorText(NimbarReleaseError::install, nimbarEnglish());
  }
}

// Takes the raw status from waitpid: 256 reads as "exit status 1", 15 as "signal 15".
std::string exitText(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

std::string notFromRelease() {
  return L("这个副本不是从正式版安装的，不能自动更新。",
           "This copy was not installed from a release and cannot update itself.");
}

// Copies the helper into the restart folder under a name nobody else can
// have made, runnable only by this user.
fs::path copyHelper(const fs::path& tree, const fs::path& restart) {
  const fs::path to = restart / kNimbarHelperName;
  const UniqueFd in(::open((tree / kNimbarHelperName).c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) throw std::system_error(errno, std::generic_category());
  // O_EXCL and O_NOFOLLOW make the open fail if the name already exists, even as a link, so the
  // bytes go only into a new file.
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700));
  if (!out) throw std::system_error(errno, std::generic_category());
  char buffer[65536];
  ssize_t n = 0;
  bool good = true;
  while (good && (n = ::read(in.get(), buffer, sizeof buffer)) > 0) good = nimbarWriteAll(out.get(), buffer, n);
  if (!good || n < 0) throw std::system_error(errno, std::generic_category());
  // A failed close is a failed copy, reported with its own reason.
  if (out.close() != 0) throw std::system_error(errno, std::generic_category());
  // The copy is closed by now, which matters because Linux refuses to run a file that is open for
  // writing.
  return to;
}

pid_t startHelper(const fs::path& helper, const std::vector<std::string>& args) {
  std::vector<std::string> all{helper.string()};
  all.insert(all.end(), args.begin(), args.end());
  // argv, and envp below, only point into strings held by other vectors, so those must be complete
  // before the pointers are taken and must outlive the spawn.
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The helper starts the new release: with the user's environment, as the
  // application itself was started.
  auto environment = processEnvironment();
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int error = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {  // another thread's fork may hold the copy open
    // posix_spawn returns its error instead of setting errno. With 20 tries and 10 ms after each,
    // a copy that stays busy is given up after about 200 ms.
    error = posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    if (error != ETXTBSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::system_error(error, std::generic_category());
  return pid;
}

// Waits for the helper's ready marker while it runs; true when it is ready
// and still running. A helper that is not ready in time is stopped.
bool waitReady(pid_t helper, const fs::path& marker, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  int status = 0;
  bool running = true;
  for (;;) {
    // waitpid gives 0 while the child runs; once it has ended, this call also reaps it and fills
    // status for the log text.
    running = ::waitpid(helper, &status, WNOHANG) == 0;
    if (!running || fs::exists(marker) || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The marker is looked for again, so one written just before the deadline still counts. A helper
  // that made its marker but has already ended does not.
  if (running && fs::exists(marker)) return true;
  // The helper is stopped and reaped before returning, so it is gone when the caller deletes the
  // folder it runs from.
  if (running) {
    ::kill(helper, SIGTERM);
    ::waitpid(helper, &status, 0);
    logLine(logApp(), "update helper not ready in time; stopped");
  } else {
    logLine(logApp(), "update helper ended before it was ready: " + exitText(status));
  }
  return false;
}

}  // namespace

std::optional<std::string> nimbarRunInstall(const NimbarUpdaterHost& host,
                                            const std::string& current) {
  std::optional<fs::path> staged, restart;
  try {
    const NimbarRelease release = host.client.latest();
    // Compared again because the catalog has just been fetched afresh and may differ from what the
    // earlier check found.
    if (!companionVersionNewer(release.version, current))
      throwRelease(NimbarReleaseError::nothing);
    {
      // prepare deletes staging folders left beside the tree, so it has to run under the lock. If
      // it throws, the lock's destructor lets go.
      NimbarInstallLock lock(nimbarInstallLockFolder(host.home));
      staged = host.client.prepare(release, host.tree);
      lock.release();
    }
    restart = nimbarPrivateTempFolder(kNimbarRestartPrefix);
    const fs::path helper = copyHelper(host.tree, *restart);
    const fs::path marker = *restart / "ready";
    const pid_t pid = startHelper(helper, {std::to_string(host.pid), host.tree.string(),
                                           staged->string(), release.version, marker.string()});
    if (!waitReady(pid, marker, host.readyWait)) throwRelease(NimbarReleaseError::install);
    // Both folders stay on success: the helper runs from one and was given the staged tree in the
    // other.
    return std::nullopt;
  } catch (...) {
    const std::string text = errorText(std::current_exception());
    // staged is the program folder inside the staging folder, so its parent is what has to go.
    // Either optional is still empty when the failure came before it was set.
    if (staged) nimbarRemoveOwnedFolder(staged->parent_path(), kNimbarStagingPrefix);
    if (restart) nimbarRemoveOwnedFolder(*restart, kNimbarRestartPrefix);
    return text;
  }
}

NimbarUpdater::NimbarUpdater(NimbarUpdaterHost host, QObject* parent)
    : QObject(parent), host_(std::move(host)) {}

NimbarUpdater::~NimbarUpdater() = default;

NimbarUpdater& NimbarUpdater::shared() {
  static NimbarUpdater* updater = [] {
    NimbarUpdaterHost host;
    std::error_code ec;
    // The link names the running binary, so its parent folder is the installed tree.
    host.tree = fs::read_symlink("/proc/self/exe", ec).parent_path();
    host.home = userHome();
    host.pid = ::getpid();
    host.quit = [] { QCoreApplication::quit(); };
    return new NimbarUpdater(std::move(host));  // lives until the process ends
  }();
  return *updater;
}

std::optional<std::string> NimbarUpdater::runningVersion() const {
  const auto info = nimbarBundleInfo(host_.tree);
  if (!info) return std::nullopt;  // a build folder, not an installed release
  const auto version = info->find("version");
  // A bundle without a readable version counts as "0", so it can still be compared with a release.
  return version != info->end() && version->is_string() ? version->get<std::string>() : "0";
}

// changed() comes after both fields are set, so a directly connected slot sees the new pair
// together.
void NimbarUpdater::set(bool busy, std::string message) {
  busy_ = busy;
  message_ = std::move(message);
  emit changed();
}

void NimbarUpdater::start() {
  // By default the first check comes after 30 s. The repeating timer counts its 24 hours from this
  // call, not from that first check.
  QTimer::singleShot(host_.firstCheck, this, [this] { check(true); });
  timer_ = new QTimer(this);
  timer_->setInterval(host_.interval);
  connect(timer_, &QTimer::timeout, this, [this] { check(true); });
  timer_->start();
}

void NimbarUpdater::check(bool silent) {
  // busy_ keeps a check and an install from overlapping; the set(false, …) at the end of either
  // one clears it.
  if (busy_) return;
  if (!runningVersion()) {
    if (!silent) set(false, notFromRelease());
    return;
  }
  set(true, silent ? message_ : L("正在检查更新…", "Checking for updates…"));
  const NimbarReleaseClient client = host_.client;
  background::enqueue("zarn.nimbar.update", [this, client, silent] {
    std::optional<NimbarRelease> release;
    std::string error;
    try {
      release = client.latest();
    } catch (...) {
      error = errorText(std::current_exception());
    }
    QMetaObject::invokeMethod(this, [this, silent, release, error] {
      finishCheck(silent, release, error);
    }, Qt::QueuedConnection);
  });
}

void NimbarUpdater::finishCheck(bool silent, std::optional<NimbarRelease> release,
                                std::string error) {
  if (!release) {
    // available_ is left alone, so a release found earlier can still be installed after a failed
    // check.
    logLine(logApp(), "release check failed: " + error);
    set(false, silent ? message_ : error);
    return;
  }
  NimbarReleaseCatalog::shared().store(*release);
  if (companionVersionNewer(release->version, runningVersion().value_or("0"))) {
    available_ = release;
    set(false, L("新版本 ", "Version ") + release->version + L(" 可用", " is available"));
  } else {
    // Drops an earlier find, which leaves installAndRestart nothing to act on.
    available_.reset();
    set(false, L("已是最新版本", "You're up to date"));
  }
}

void NimbarUpdater::installAndRestart() {
  if (busy_ || !available_) return;
  const auto current = runningVersion();
  if (!current) {
    set(false, notFromRelease());
    return;
  }
  set(true, L("正在下载并验证更新…", "Downloading and verifying the update…"));
  background::enqueue("zarn.nimbar.update", [this, current] {
    const auto error = nimbarRunInstall(host_, *current);
    QMetaObject::invokeMethod(this, [this, error] {
      if (error) {
        finishInstall(*error);
      } else if (host_.quit) {
        host_.quit();  // busy stays set until the process ends
      }
    }, Qt::QueuedConnection);
  });
}

void NimbarUpdater::finishInstall(std::string error) { set(false, std::move(error)); }

}  // namespace nimbar
