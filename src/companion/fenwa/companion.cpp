/*
 * Finds, installs, updates and starts the partner application, keeping no state between calls:
 * each one looks again at the disk, the desktop entries and /proc. status() gathers what
 * installedURL(), the version files and executableRunning() tell, and install() acts on that
 * result. An install checks the carried copy's signature, copies it beside the target, renames it
 * into place and then registers it with a desktop entry, which is how later calls find it when no
 * installRoot is set.
 */
#include "companion/fenwa/companion.h"

#include "companion/fenwa/fenwa_identity.h"
#include "core/child_environment.h"
#include "core/files.h"
#include "core/language.h"
#include "core/fd/regular_file.h"
#include "update/release.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

namespace nimbar {

namespace fs = std::filesystem;

// Kind::files has no fixed text, since its throwers build a message that names the path; asked for
// here it yields "?".
CompanionError CompanionError::make(Kind kind) {
  switch (kind) {
    case Kind::nothing: return {kind, L("没有可安装的新版本", "Nothing newer to install")};
    case Kind::signature: return {kind, L("安装包签名无效", "The bundled app's signature is invalid")};
    case Kind::running: return {kind, L("请先退出正在运行的旧版本", "Quit the running older version first")};
    case Kind::files: break;
  }
  return {kind, "?"};
}

namespace {

// A version file holds one version text ("2.4.1"); anything larger is not
// one.
constexpr std::uint64_t kVersionFileLimit = 4096;

// Compares device and inode after following links, so two spellings of one file match; a path that
// cannot be read matches nothing.
bool sameFile(const fs::path& a, const fs::path& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

[[noreturn]] void fail(const std::string& what, const std::error_code& ec) {
  throw CompanionError(CompanionError::Kind::files, what + ": " + ec.message());
}

// Leaves the entries alone when the one found already starts this executable; otherwise it writes
// to the first folder, which desktopEntryExecutable() searches first.
void writeDesktopEntry(const Companion& c, const fs::path& folder) {
  const auto entry = desktopEntryFolders(c.home).front() / (c.bundle + ".desktop");
  if (auto existing = desktopEntryExecutable(c.bundle, c.home); existing && sameFile(*existing, c.executable(folder)))
    return;
  std::error_code ec;
  fs::create_directories(entry.parent_path(), ec);
  // The quotes keep a path with blanks in one piece when execProgram() reads the entry back.
  const std::string text = "[Desktop Entry]\nType=Application\nName=" + c.name + "\nExec=\"" +
                           c.executable(folder).string() + "\" %U\nTerminal=false\n";
  if (!writeFileAtomically(entry, text, FileOwner::otherProgram, 0644))
    throw CompanionError(CompanionError::Kind::files, "cannot write " + entry.string());
}

// Gives the path to install to without creating it, so that install() can rename a finished folder
// there.
fs::path newInstallTarget(const Companion& c) {
  if (c.installRoot) return *c.installRoot / c.name;
  fs::path root = c.systemRoot;
  // A missing system root fails this test just as a read-only one does; a home of /home/u then
  // gives /home/u/.local/opt.
  if (::access(root.c_str(), W_OK) != 0) root = c.home / ".local/opt";
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) fail("cannot create " + root.string(), ec);
  return root / c.name;
}

}  // namespace

Companion Companion::fenwa() {
  Companion c;
  c.bundle = fenwaBundle();
  c.name = "Fenwa";
  c.home = userHome();
  c.carried = fs::path(NIMBAR_INSTALL_PREFIX) / "share/zarn-nimbar/installers/Fenwa";
  return c;
}

std::optional<fs::path> companionInstall(const std::vector<fs::path>& folders) {
  for (const auto& f : folders) {
    std::error_code ec;
    if (companionPathCounts(f) && fs::exists(f, ec)) return f;
  }
  return std::nullopt;
}

std::optional<std::string> companionFolderVersion(const fs::path& folder) {
  auto text = readRegularFile(folder / "version", kVersionFileLimit);
  if (!text) return std::nullopt;
  auto begin = text->find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::nullopt;
  auto end = text->find_last_not_of(" \t\r\n");
  // " 2.4.1\n" has begin 1 and end 5, so five characters are kept: "2.4.1".
  return text->substr(begin, end - begin + 1);
}

// Matches by device and inode, not by path. A process whose exe link cannot be read is passed
// over, so it does not count as running.
bool executableRunning(const fs::path& program) {
  struct stat target {};
  if (::stat(program.c_str(), &target) != 0) return false;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    struct stat st {};
    if (::stat((it->path() / "exe").c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino)
      return true;
  }
  return false;
}

std::optional<fs::path> Companion::installedURL() const {
  // With a fixed root the desktop entries are not consulted, even when nothing is installed under
  // that root.
  if (installRoot) {
    std::error_code ec;
    return fs::exists(*installRoot / name, ec) ? std::optional(*installRoot / name) : std::nullopt;
  }
  auto program = desktopEntryExecutable(bundle, home);
  if (!program) return std::nullopt;
  return companionInstall({program->parent_path()});
}

bool Companion::running() const {
  auto folder = installedURL();
  return folder && executableRunning(executable(*folder));
}

CompanionStatus Companion::status(const std::optional<std::string>& error) const {
  CompanionStatus s;
  auto folder = installedURL();
  s.installed = folder.has_value();
  if (folder) {
    s.path = folder->string();
    s.version = companionFolderVersion(*folder);
    s.running = executableRunning(executable(*folder));
  }
  std::error_code ec;
  if (fs::exists(bundled(), ec)) s.bundledVersion = companionFolderVersion(bundled());
  s.availableVersion = s.bundledVersion;
  // An installation without a readable version is compared as "0". canInstall and canUpdate
  // exclude each other through `installed`, and both need a version in the carried copy.
  s.canUpdate = s.installed && s.availableVersion &&
                companionVersionNewer(*s.availableVersion, s.version.value_or("0"));
  s.canInstall = !s.installed && s.bundledVersion.has_value();
  s.error = error;
  return s;
}

// All refusals come before anything is written. A running program blocks an update but not a first
// install, where status() found no installation.
fs::path Companion::install() const {
  const auto s = status();
  if (!s.canInstall && !s.canUpdate) throw CompanionError::make(CompanionError::Kind::nothing);
  if (!signedCopy(bundled(), publicKey)) throw CompanionError::make(CompanionError::Kind::signature);
  if (s.canUpdate && s.running) throw CompanionError::make(CompanionError::Kind::running);
  // An update stays in the folder where the installation was found.
  const fs::path target = s.path ? fs::path(*s.path) : newInstallTarget(*this);
  // Staging is a sibling of the target because a rename cannot cross file systems; the random part
  // keeps two installs from sharing a folder.
  const fs::path staging =
      target.parent_path() / ("." + name + "-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
  std::error_code ec;
  fs::copy(bundled(), staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    fs::remove_all(staging, ec);
    fail("cannot copy " + bundled().string(), ec);
  }
  fs::remove(staging / "MANIFEST", ec);
  fs::remove(staging / "MANIFEST.sig", ec);
  // The target can exist on a first install too, for instance a folder no desktop entry points to.
  // It is exchanged in one step, so the path never goes missing, and its old content is deleted
  // afterwards.
  const bool swap = fs::exists(target, ec);
  const int moved = swap ? ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE)
                         : ::rename(staging.c_str(), target.c_str());
  if (moved != 0) {
    // errno is saved first, since the clean-up makes system calls that can overwrite it.
    const std::error_code err(errno, std::generic_category());
    fs::remove_all(staging, ec);
    fail("cannot move into " + target.string(), err);
  }
  if (swap) fs::remove_all(staging, ec);  // the old installation, swapped out
  // Under a fixed root installedURL() looks in the folder itself and needs no entry.
  if (!installRoot) writeDesktopEntry(*this, target);
  return target;
}

void Companion::open(const std::optional<fs::path>& folder, const std::vector<std::string>& arguments,
                     bool /*activate*/) const {
  auto where = folder ? folder : installedURL();
  if (!where) return;
  QProcess process;
  process.setProgram(QString::fromStdString(executable(*where).string()));
  QStringList args;
  for (const auto& a : arguments) args << QString::fromStdString(a);
  process.setArguments(args);
  auto env = childProcessEnvironment();
  // These are inserted last, so they win over variables of the same name in the child environment.
  if (launchEnvironment)
    for (const auto& [k, v] : *launchEnvironment) env.insert(QString::fromStdString(k), QString::fromStdString(v));
  process.setProcessEnvironment(env);
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  // Detached, the program outlives both this local QProcess and the panel.
  process.startDetached();
}

}  // namespace nimbar
