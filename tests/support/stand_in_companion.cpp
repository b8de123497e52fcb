/*
 * Installs a fake companion program under a given home directory, runs it, and exchanges text with
 * it through files in the control directory. The constructor lays out the program, its desktop
 * entry and the control directory before starting the process. Callers then wait on ready(), send
 * with says() and look at read().
 */
#include "stand_in_companion.h"

#include "companion/fenwa/fenwa_identity.h"
#include "temp_home.h"

#include <fstream>

namespace nimbar::test {

namespace fs = std::filesystem;

StandInCompanion::StandInCompanion(const fs::path& home)
    : control(home / "control"), socket((home / "fenwa.sock").string()) {
  const fs::path program = home / "opt/Fenwa/Fenwa";
  fs::create_directories(program.parent_path());
  fs::copy_file(binaryDir() / "companion-test/nimbar_fake_fenwa", program);
  fs::permissions(program, fs::perms::owner_all);
  fs::create_directories(home / ".local/share/applications");
  // The temporary stream closes at the end of this statement, so the entry is complete on disk
  // before the program starts.
  std::ofstream(home / ".local/share/applications" / (fenwaBundle() + ".desktop"))
      << "[Desktop Entry]\nType=Application\nName=Fenwa\nExec=" << program.string() << " %U\n";
  fs::create_directories(control);
  process_.start(QString::fromStdString(program.string()),
                 {QString::fromStdString(socket), QString::fromStdString(control.string())});
  process_.waitForStarted();
}

StandInCompanion::~StandInCompanion() {
  process_.kill();
  process_.waitForFinished();
}

bool StandInCompanion::ready() const {
  return waitUntil([&] { return fs::exists(control / "ready"); }, 5000);
}

std::string StandInCompanion::read() const { return readText(control / "read.log"); }

bool StandInCompanion::says(const std::string& lines) const {
  std::ofstream(control / "out.tmp") << lines;
  // Renaming within one directory is atomic, so a reader of "out" never finds half the lines. The
  // file's disappearance then counts as the sign that they were taken.
  fs::rename(control / "out.tmp", control / "out");
  return waitUntil([&] { return !fs::exists(control / "out"); }, 5000);
}

}  // namespace nimbar::test
