#pragma once

#include <QProcess>

#include <filesystem>
#include <string>

namespace nimbar::test {

// The stand-in companion (tests/companion/link/fake_fenwa.cpp) installed
// under a temporary home, where a desktop entry names it, and listening on
// its own socket; `control` is the folder through which the test makes it
// speak and reads what it got. Killed when it goes away.
class StandInCompanion {
 public:
  explicit StandInCompanion(const std::filesystem::path& home);
  ~StandInCompanion();
  StandInCompanion(const StandInCompanion&) = delete;
  StandInCompanion& operator=(const StandInCompanion&) = delete;

  // Waits until it listens.
  bool ready() const;
  // Everything it read from the application so far, a line a message.
  std::string read() const;
  // Writes lines to the application; true once the stand-in sent them.
  bool says(const std::string& lines) const;

  const std::filesystem::path control;
  const std::string socket;  // for ZARN_NIMBAR_BRIDGE

 private:
  QProcess process_;
};

}  // namespace nimbar::test
