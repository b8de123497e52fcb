/*
 * Works out what the panel offers to get the companion running, and carries that choice out. The
 * free functions turn a status into an action, a title or an address. NimbarFenwa keeps the last
 * status read, the link flag and the install state, and emits changed() when it updates them.
 * Installing runs on a background queue and posts its outcome to the main thread, where the
 * members are written.
 */
#include "companion/fenwa/nimbar_fenwa.h"

#include "agents/record/agent_session.h"
#include "companion/fenwa/fenwa_identity.h"
#include "core/background.h"
#include "core/language.h"
#include "core/files.h"
#include "core/main_queue.h"
#include "platform/window_probe.h"

#include <QPointer>

#include <sys/stat.h>


namespace nimbar {

std::optional<FenwaAction> fenwaAction(const CompanionStatus& status, bool connected) {
  if (connected) return std::nullopt;
  return fenwaOfflineAction(status);
}

FenwaAction fenwaOfflineAction(const CompanionStatus& status) {
  // The order matters: an installed companion with an update waiting gives update, not open.
  if (status.canUpdate) return FenwaAction::update;
  if (status.canInstall) return FenwaAction::install;
  if (status.installed) return FenwaAction::open;
  return FenwaAction::download;
}

std::string fenwaActionTitle(FenwaAction action, bool busy) {
  if (busy) return L("正在安装…", "Installing…");
  switch (action) {
    case FenwaAction::install: return L("安装 Fenwa", "Install Fenwa");
    case FenwaAction::update: return L("更新 Fenwa", "Update Fenwa");
    case FenwaAction::open: return L("打开 Fenwa", "Open Fenwa");
    case FenwaAction::download: break;
  }
  return L("下载 Fenwa", "Download Fenwa");
}

std::string fenwaDownloadURL() {
  return std::string(NIMBAR_FENWA_DOWNLOAD_HOST) + L("/download", "/en/download");
}

bool fenwaIsFrontmost(const std::optional<FrontApplication>& front) {
  if (!front || front->pid <= 0) return false;
  const std::string exe = "/proc/" + std::to_string(front->pid) + "/exe";
  // stat follows the link to the running file, so device and inode match even when the desktop
  // entry names it through a symlink.
  struct stat running {};
  if (::stat(exe.c_str(), &running) != 0) return false;
  for (const auto& id : {fenwaBundle(), fenwaBundle() + ".dev"}) {
    auto program = desktopEntryExecutable(id, userHome());
    struct stat st {};
    if (program && ::stat(program->c_str(), &st) == 0 && st.st_dev == running.st_dev && st.st_ino == running.st_ino)
      return true;
  }
  return false;
}

bool agentAlertsOnNimbar(const AgentSession& session, bool fenwaFront) { return !(fenwaFront && session.inApp()); }

// status_ is read from the member, as the parameter is already moved from; companion_ must stay
// declared before status_.
NimbarFenwa::NimbarFenwa(Companion companion) : companion_(std::move(companion)), status_(companion_.status()) {
  clock_ = [] { return std::chrono::steady_clock::now(); };
}

NimbarFenwa& NimbarFenwa::shared() {
  static auto* fenwa = new NimbarFenwa();
  return *fenwa;
}

void NimbarFenwa::setConnected(bool connected) {
  connected_ = connected;
  emit changed();
}

void NimbarFenwa::refresh() {
  status_ = companion_.status();
  emit changed();
}

void NimbarFenwa::install() {
  busy_ = true;
  error_.clear();
  emit changed();
  // The worker uses its own copy of the companion; self is tested only on the main thread, so an
  // object destroyed meanwhile is skipped.
  QPointer<NimbarFenwa> self(this);
  background::enqueue("zarn.nimbar.companion-install", [self, companion = companion_] {
    std::string error;
    try {
      auto folder = companion.install();
      // A failed start also lands in error_, though the install itself succeeded.
      companion.open(folder, {"--nimbar-background"}, false);
    } catch (const std::exception& e) {
      error = e.what();
    }
    onMain([self, error] {
      if (!self) return;
      self->busy_ = false;
      self->error_ = error;
      self->status_ = self->companion_.status();
      emit self->changed();
    });
  });
}

void NimbarFenwa::perform(FenwaAction action) {
  switch (action) {
    case FenwaAction::install:
    case FenwaAction::update: install(); return;
    case FenwaAction::open: launch({}, true); return;
    case FenwaAction::download:
      if (openURL_) openURL_(fenwaDownloadURL());
      return;
  }
}

void NimbarFenwa::openInBackground() {
  if (connected_ || !status_.installed) return;
  const auto now = clock_();
  if (launchedAt_ && now - *launchedAt_ <= std::chrono::seconds(60)) return;
  // Stamped before the running check, so a call that finds the companion running also uses up the
  // minute: after one at 0 s, a call at 60 s still returns, one at 61 s may launch.
  launchedAt_ = now;
  if (status_.running) return;
  launch({"--nimbar-background"}, false);
}

void NimbarFenwa::launch(const std::vector<std::string>& args, bool activate) {
  if (launch_) launch_(args, activate);
  else companion_.open(std::nullopt, args, activate);
}

}  // namespace nimbar
