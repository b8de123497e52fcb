/*
 * Gives tests a throwaway home and small tools around it: injected file faults, waiting, text
 * files, captured standard error and a descriptor count. TempHome points the process-wide defaults
 * store into its folder, so one home should be in use at a time. waitUntil() keeps Qt events
 * flowing while it polls, and stderrOf() reads its capture back through readText().
 */
#include "temp_home.h"

#include "core/defaults_store.h"
#include "core/files.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nimbar::test {

TempHome::TempHome() {
  const char* base = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/nimbar-home.XXXXXX";
  // mkdtemp replaces the six X characters in the string itself, so afterwards tmpl holds the real
  // path.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  DefaultsStore::setShared(configHome() / "zarn-nimbar" / "defaults.json");
}

TempHome::~TempHome() {
  // The shared store's changes go to disk before the folder goes, not into
  // a folder made again after it.
  DefaultsStore::shared().flush();
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

FilesFault::FilesFault(Kind kind, const std::filesystem::path& path) : kind_(kind) {
  if (kind_ == unreadable) setUnreadableForTesting(path);
  else setUnwritableForTesting(path);
}

// An empty path lifts the fault, for the kind this object set and not the other.
FilesFault::~FilesFault() {
  if (kind_ == unreadable) setUnreadableForTesting({});
  else setUnwritableForTesting({});
}

// The condition is tested before the clock, so one that already holds returns true even with a
// timeout of 0, and without running any events.
bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A file that cannot be opened reads as an empty string.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string stderrOf(const TempHome& home, const std::function<void()>& block) {
  const auto file = home / "stderr";
  // Flushed before the switch so that earlier output stays out of the file, and again after the
  // block so that its own output gets in. Replacing descriptor 2 itself also catches writes that
  // bypass the C++ streams.
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(out, STDERR_FILENO);
  ::close(out);
  block();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  return readText(file);
}

std::filesystem::path binaryDir() { return std::filesystem::path(NIMBAR_BINARY_DIR) / "bin"; }

// The walk holds a descriptor of its own that is counted too, so compare two counts rather than
// relying on one.
size_t openDescriptorCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

}  // namespace nimbar::test
