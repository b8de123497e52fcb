/*
 * Checks that unpacking a tar.zst archive takes files, folders and links that stay inside the
 * tree, and refuses anything else with a release error. craftArchives turns snippets of Python
 * into real archives and returns their paths by name. The tests extract these, whole or cut short,
 * into new folders and then look at the error and at the files on disk. They need python3 and zstd
 * to run.
 */
#include "release_fixture.h"
#include "temp_home.h"
#include "update/archive.h"
#include "update/release_error.h"

#include <gtest/gtest.h>

#include <map>

namespace nimbar {
namespace {

namespace fs = std::filesystem;

// Builds tar.zst archives with python's tarfile from lists of entries, so
// the test can write what no honest packer would; one python and one zstd
// run for them all.
std::map<std::string, fs::path> craftArchives(const fs::path& folder,
                                              const std::vector<std::pair<std::string, std::string>>& archives) {
  // The helpers f, d and l add a file, a folder or a link to the global t, so a tar must be open
  // before an entry runs. The size has to be set, as addfile copies just that many bytes.
  std::string script =
      "import io, sys, tarfile\n"
      "def f(name, data=b'x', mode=0o644):\n"
      "    i = tarfile.TarInfo(name); i.size = len(data); i.mode = mode\n"
      "    t.addfile(i, io.BytesIO(data))\n"
      "def d(name):\n"
      "    i = tarfile.TarInfo(name); i.type = tarfile.DIRTYPE; i.mode = 0o755; t.addfile(i)\n"
      "def l(name, target, kind=tarfile.SYMTYPE):\n"
      "    i = tarfile.TarInfo(name); i.type = kind; i.linkname = target; t.addfile(i)\n";
  std::vector<std::string> zstd{"zstd", "-q", "-f"};
  std::map<std::string, fs::path> made;
  int n = 0;
  // Files are numbered because case names hold spaces; here the name is just the map key.
  for (const auto& [name, entries] : archives) {
    const fs::path tar = folder / ("archive-" + std::to_string(++n) + ".tar");
    script += "t = tarfile.open('" + tar.string() + "', 'w', format=tarfile.PAX_FORMAT)\n" + entries +
              "\nt.close()\n";
    zstd.push_back(tar.string());
    made[name] = tar.string() + ".zst";
  }
  test::writeText(folder / "craft.py", script);
  // ASSERT_EQ returns without a value, so it cannot be used in a function that returns the map.
  EXPECT_EQ(test::runCommand({"python3", (folder / "craft.py").string()}), 0);
  EXPECT_EQ(test::runCommand(zstd), 0);
  return made;
}

TEST(Archive, OnlyFilesFoldersAndInsideLinksAreTaken) {
  test::TempHome home;
  struct Case {
    const char* name;
    std::string entries;
    bool accepted;
  };
  // With its folder the name has 11 + 120 = 131 characters, more than the 100 of the plain tar
  // name field, so tarfile moves it into a pax header.
  const std::string longName = std::string(120, 'n');
  const std::vector<Case> cases = {
      {"plain", "d('ZarnNimbar'); f('ZarnNimbar/a', b'hello', 0o755); l('ZarnNimbar/b', 'a')", true},
      {"long pax name", "f('ZarnNimbar/" + longName + "')", true},
      {"absolute path", "f('/etc/evil')", false},
      {"dot dot", "f('ZarnNimbar/../evil')", false},
      {"name twice", "f('ZarnNimbar/a'); f('ZarnNimbar/a')", false},
      {"link out of the tree", "l('ZarnNimbar/b', '../../etc/passwd')", false},
      {"absolute link", "l('ZarnNimbar/b', '/etc/passwd')", false},
      {"hard link", "f('ZarnNimbar/a'); l('ZarnNimbar/h', 'ZarnNimbar/a', tarfile.LNKTYPE)", false},
      {"path through a link", "d('ZarnNimbar/d'); l('ZarnNimbar/x', 'd'); f('ZarnNimbar/x/y')", false},
      {"device", "i = tarfile.TarInfo('ZarnNimbar/dev'); i.type = tarfile.CHRTYPE; t.addfile(i)", false},
  };
  std::vector<std::pair<std::string, std::string>> recipes;
  for (const auto& c : cases) recipes.emplace_back(c.name, c.entries);
  const auto archives = craftArchives(home.path(), recipes);
  for (const auto& c : cases) {
    const fs::path archive = archives.at(c.name);
    const fs::path into = home / (std::string("into-") + c.name);
    fs::create_directory(into);
    if (c.accepted) {
      EXPECT_NO_THROW(nimbarExtractArchive(archive, into)) << c.name;
    } else {
      // EXPECT_THROW would check the type but not the error code, so the exception is caught by
      // hand and ADD_FAILURE covers a call that returns.
      try {
        nimbarExtractArchive(archive, into);
        ADD_FAILURE() << c.name << " accepted";
      } catch (const NimbarReleaseFailure& failure) {
        EXPECT_EQ(failure.error(), NimbarReleaseError::signature) << c.name;
      }
      EXPECT_FALSE(fs::exists("/etc/evil"));
    }
  }
  const fs::path plain = home / "into-plain" / "ZarnNimbar";
  EXPECT_EQ(test::readText(plain / "a"), "hello");
  EXPECT_EQ(fs::status(plain / "a").permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(fs::read_symlink(plain / "b"), "a");
}

// A tar of exactly five 128 KiB windows: the frame ends just as the
// decoder's output buffer fills, and the archive is whole.
TEST(Archive, AFrameEndingOnAFullOutputBufferIsComplete) {
  test::TempHome home;
  const auto archives = craftArchives(
      home.path(), {{"exact", "f('ZarnNimbar/a', bytes(653824))"}});
  // A header of 512, data of 653,824 and two closing blocks of 512 make 655,360 bytes, which is 5
  // * 131,072 and also a multiple of tar's 10,240 byte record, so no padding follows. The size is
  // read from the uncompressed tar, which zstd keeps beside its output; substr cuts off ".zst".
  ASSERT_EQ(fs::file_size(archives.at("exact").string().substr(0, archives.at("exact").string().size() - 4)),
            5u * 131072u);
  const fs::path into = home / "into";
  fs::create_directory(into);
  EXPECT_NO_THROW(nimbarExtractArchive(archives.at("exact"), into));
  EXPECT_EQ(fs::file_size(into / "ZarnNimbar" / "a"), 653824u);
}

TEST(Archive, TruncatedOrForeignDataIsRefused) {
  test::TempHome home;
  // "large" spans several zstd blocks, so its first half writes part of a file.
  const auto archives =
      craftArchives(home.path(), {{"good", "f('ZarnNimbar/a', b'x' * 5000)"},
                                  {"large", "f('ZarnNimbar/a', __import__('random').Random(1).randbytes(400000))"}});
  const std::string bytes = test::readText(archives.at("good"));
  const std::string large = test::readText(archives.at("large"));
  // Counted after the archives are made and read, so a difference at the end comes from the
  // refused extractions.
  const size_t open = test::openDescriptorCount();
  for (const std::string& data : {bytes.substr(0, bytes.size() / 2), large.substr(0, large.size() / 2),
                                  std::string("not zstd at all"), std::string()}) {
    const fs::path broken = home / "broken.tar.zst";
    test::writeText(broken, data);
    // The folder is named by the input's length, so an input added here needs a length of its own
    // to start with an empty folder.
    const fs::path into = home / ("into-" + std::to_string(data.size()));
    fs::create_directory(into);
    EXPECT_THROW(nimbarExtractArchive(broken, into), NimbarReleaseFailure) << data.size();
    if (data.size() == large.size() / 2) {
      EXPECT_TRUE(fs::exists(into / "ZarnNimbar" / "a"));
    }
  }
  // The archive and the file cut off mid-body are closed.
  EXPECT_EQ(test::openDescriptorCount(), open);
}

}  // namespace
}  // namespace nimbar
