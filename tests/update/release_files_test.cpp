// What a release ships is named by the build (bin/nimbar-release-files.txt):
// the three programs and every library of ours that they load, so a library
// added to the build cannot be left out of a release.
#include "release_fixture.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace nimbar {
namespace {

namespace fs = std::filesystem;

std::set<std::string> releaseFiles(const fs::path& bin) {
  std::set<std::string> names;
  std::istringstream lines(test::readText(bin / "nimbar-release-files.txt"));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) names.insert(line);
  return names;
}

// The libraries a program loads from `bin`, as the dynamic loader finds them.
std::set<std::string> loadedFrom(const fs::path& program, const fs::path& bin) {
  std::string output;
  EXPECT_EQ(test::runCommand({"ldd", program.string()}, &output), 0) << program;
  std::set<std::string> names;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const auto arrow = line.find(" => ");
    if (arrow == std::string::npos) continue;
    const auto path = line.substr(arrow + 4, line.rfind(" (") - arrow - 4);
    if (fs::path(path).parent_path() == bin) names.insert(fs::path(path).filename().string());
  }
  return names;
}

TEST(ReleaseFiles, TheBuildNamesTheProgramsAndEveryLibraryOfOursTheyLoad) {
  const fs::path bin = test::binaryDir();
  const auto shipped = releaseFiles(bin);
  for (const char* program : {"ZarnNimbar", "NimbarUpdateHelper", "zarn-nimbar-bridge"}) {
    EXPECT_TRUE(shipped.count(program)) << program;
    const auto libraries = loadedFrom(bin / program, bin);
    if (std::string(program) == "ZarnNimbar") {
      EXPECT_FALSE(libraries.empty());
    }
    for (const auto& library : libraries) EXPECT_TRUE(shipped.count(library)) << program << " loads " << library;
  }
  for (const auto& name : shipped) EXPECT_TRUE(fs::is_regular_file(bin / name)) << name;
}

}  // namespace
}  // namespace nimbar
