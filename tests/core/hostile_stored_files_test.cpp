// Stored files the program reads back, damaged or replaced by something
// that is no file: start-up finishes, nothing overflows or grows without
// bound, and a file that cannot be read is set aside once, never replaced
// unseen.
#include "core/defaults_files.h"
#include "core/defaults_store.h"
#include "core/files.h"
#include "core/json/json_read.h"
#include "core/language.h"
#include "core/preferences_storage.h"
#include "hostile_inputs.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nimbar {
namespace {

namespace fs = std::filesystem;
using test::NotAFile;
using test::TempHome;

std::vector<fs::path> asideFiles(const fs::path& file) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(file.parent_path()))
    if (entry.path().filename().string().starts_with(file.filename().string() + ".bad")) out.push_back(entry.path());
  return out;
}

TEST(HostileStoredFiles, TheRegularFileReaderTellsMissingFromUnreadable) {
  TempHome home;
  const auto file = home / "stored.json";
  EXPECT_EQ(readStoredFile(file).state, StoredFile::State::missing);
  test::writeText(file, "{}");
  EXPECT_EQ(readStoredFile(file).text, "{}");
  EXPECT_EQ(readStoredFile(file, 1).state, StoredFile::State::unreadable) << "above the limit";
  for (auto kind : {NotAFile::fifo, NotAFile::deviceLink, NotAFile::folder}) {
    test::placeNotAFile(file, kind);
    EXPECT_EQ(readStoredFile(file).state, StoredFile::State::unreadable) << test::notAFileName(kind);
  }
  fs::remove(file);
  fs::create_symlink(home / "nowhere", file);
  EXPECT_EQ(readStoredFile(file).state, StoredFile::State::missing) << "a dangling link";
  {
    test::FilesFault fault(test::FilesFault::unreadable, home.path());
    EXPECT_EQ(readStoredFile(home / "stored.json").state, StoredFile::State::unreadable);
  }
}

// A stored file that cannot be opened for now (the process is out of
// descriptors, another program holds a lease on it) says nothing about the
// file: it is neither set aside nor written over, and the store reads it
// once it can, with what was set meanwhile laid over its values.
TEST(HostileStoredFiles, AFileThatCannotBeOpenedForNowIsKeptAndReadLater) {
  const struct {
    const char* name;
    std::function<std::shared_ptr<void>(const fs::path&)> hold;
  } cases[] = {
      {"out of descriptors", [](const fs::path&) { return std::make_shared<test::DescriptorsTaken>(); }},
      {"under a lease", [](const fs::path& file) { return std::make_shared<test::FileLease>(file); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name == std::string("out of descriptors") && !test::descriptorsCanBeTaken) continue;  // UBSan's vptr check
    TempHome home;
    const auto file = home / "cfg/defaults.json";
    test::writeText(file, R"({"ZarnNimbar.mine": "kept"})");
    std::optional<DefaultsStore> store;
    {
      auto held = c.hold(file);
      EXPECT_EQ(readStoredFile(file).state, StoredFile::State::transient);
      store.emplace(file);
      EXPECT_TRUE(store->unread());
      store->set("ZarnNimbar.a", 1);
      EXPECT_FALSE(store->flush()) << "nothing written over a file not read";
      ASSERT_TRUE(test::waitForIdlePool()) << "the write the change queued meets the hold too";
    }
    EXPECT_TRUE(asideFiles(file).empty());
    EXPECT_EQ(test::readText(file), R"({"ZarnNimbar.mine": "kept"})");
    ASSERT_TRUE(store->readIfUnread());
    EXPECT_EQ(store->value("ZarnNimbar.mine"), nlohmann::json("kept"));
    EXPECT_EQ(store->value("ZarnNimbar.a"), nlohmann::json(1)) << "set while the file could not be read";
    ASSERT_TRUE(store->flush());
    DefaultsStore again(file);
    EXPECT_EQ(again.value("ZarnNimbar.mine"), nlohmann::json("kept"));
    EXPECT_EQ(again.value("ZarnNimbar.a"), nlohmann::json(1));
  }
}

// What waits for a leased file runs on the main loop once the lease has
// gone, in the order asked for, and only while its ticket is kept; a wait
// asked for once the file has been read runs at once.
TEST(HostileStoredFiles, WaitsForALeasedFileRunOnceItReads) {
  TempHome home;
  const auto file = home / "cfg/defaults.json";
  test::writeText(file, R"({"ZarnNimbar.mine": "kept"})");
  test::FileLease lease(file);
  ASSERT_TRUE(lease.held());
  DefaultsStore store(file);
  ASSERT_TRUE(store.unread());
  std::vector<std::string> ran;
  const auto note = [&](const char* name) {
    return [&ran, &store, name] { ran.push_back(name + (" " + store.value("ZarnNimbar.mine").value_or("").dump())); };
  };
  auto first = store.whenRead(note("first"));
  static_cast<void>(store.whenRead(note("dropped")));  // its ticket goes at once
  auto second = store.whenRead(note("second"));
  EXPECT_FALSE(test::waitUntil([&] { return !ran.empty(); }, 2 * DefaultsStore::kReadRetryMs))
      << "nothing runs while the lease holds";
  lease.release();
  ASSERT_TRUE(test::waitUntil([&] { return ran.size() == 2; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"first \"kept\"", "second \"kept\""}));
  auto late = store.whenRead(note("late"));
  EXPECT_EQ(ran.back(), "late \"kept\"");
}

// A store that has read its file and cannot write it for now keeps what it
// holds and writes it with the next change.
TEST(HostileStoredFiles, ChangesThatCouldNotBeWrittenGoWithTheNextWrite) {
  if (!test::descriptorsCanBeTaken) GTEST_SKIP() << "UBSan's vptr check needs free descriptors";
  TempHome home;
  const auto file = home / "cfg/defaults.json";
  test::writeText(file, R"({"ZarnNimbar.mine": "kept"})");
  DefaultsStore store(file);
  {
    test::DescriptorsTaken taken;
    store.set("ZarnNimbar.b", 2);
    EXPECT_FALSE(store.flush()) << "no descriptor to write with";
  }
  EXPECT_TRUE(asideFiles(file).empty());
  store.set("ZarnNimbar.c", 3);
  ASSERT_TRUE(store.flush());
  DefaultsStore again(file);
  EXPECT_EQ(again.value("ZarnNimbar.mine"), nlohmann::json("kept"));
  EXPECT_EQ(again.value("ZarnNimbar.b"), nlohmann::json(2));
  EXPECT_EQ(again.value("ZarnNimbar.c"), nlohmann::json(3));
}

// Each case stands where defaults.json is at start; the store must come up
// empty, move the thing aside once and write a fresh file on the next set.
TEST(HostileStoredFiles, DefaultsThatCannotBeReadAreSetAsideOnceAndNeverReplaced) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> place;
  };
  const std::vector<Case> cases{
      {"a value nested 100,000 deep under the preferences key",
       [](const fs::path& f) { test::writeText(f, test::deepJsonMember("ZarnNimbar.preferences.v8", 100000)); }},
      {"a trailing comma", [](const fs::path& f) { test::writeText(f, "{\"ZarnNimbar.a\": 1,}"); }},
      {"not an object", [](const fs::path& f) { test::writeText(f, "[1]"); }},
      {"a FIFO", [](const fs::path& f) { test::placeNotAFile(f, NotAFile::fifo); }},
      {"a link to /dev/zero", [](const fs::path& f) { test::placeNotAFile(f, NotAFile::deviceLink); }},
      {"a folder", [](const fs::path& f) { test::placeNotAFile(f, NotAFile::folder); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    const auto file = home / "cfg/defaults.json";
    c.place(file);
    DefaultsStore store(file);
    EXPECT_FALSE(store.contains("ZarnNimbar.preferences.v8"));
    ASSERT_EQ(asideFiles(file).size(), 1u);
    store.set("ZarnNimbar.a", 2);
    ASSERT_TRUE(store.flush());
    DefaultsStore again(file);
    EXPECT_EQ(again.value("ZarnNimbar.a"), nlohmann::json(2));
    EXPECT_EQ(asideFiles(file).size(), 1u) << "set aside once";
  }
}

TEST(HostileStoredFiles, DefaultsWithoutReadPermissionAreSetAsideNotReplaced) {
  TempHome home;
  const auto file = home / "cfg/defaults.json";
  test::writeText(file, R"({"ZarnNimbar.mine": "kept"})");
  {
    test::FilesFault fault(test::FilesFault::unreadable, file);
    DefaultsStore store(file);
    EXPECT_FALSE(store.contains("ZarnNimbar.mine"));
  }
  ASSERT_EQ(asideFiles(file).size(), 1u);
  EXPECT_EQ(test::readText(asideFiles(file).front()), R"({"ZarnNimbar.mine": "kept"})");
}

// A hand edit while the program runs leaves a typo: the next write keeps
// the edited file aside and writes what the store holds.
TEST(HostileStoredFiles, DefaultsBrokenWhileRunningAreSetAsideBeforeTheNextWrite) {
  TempHome home;
  const auto file = home / "defaults.json";
  DefaultsStore store(file);
  store.set("ZarnNimbar.a", 1);
  ASSERT_TRUE(store.flush());
  const std::string edited = "{\"ZarnNimbar.a\": 1, \"ZarnNimbar.b\": 2,}";
  test::writeText(file, edited);
  store.set("ZarnNimbar.c", 3);
  ASSERT_TRUE(store.flush());
  ASSERT_EQ(asideFiles(file).size(), 1u);
  EXPECT_EQ(test::readText(asideFiles(file).front()), edited);
  DefaultsStore again(file);
  EXPECT_EQ(again.value("ZarnNimbar.a"), nlohmann::json(1));
  EXPECT_EQ(again.value("ZarnNimbar.c"), nlohmann::json(3));
}

// The deepest value the limit lets in is written back at a small multiple
// of its size, not at the square of its depth.
TEST(HostileStoredFiles, DeepValuesAreNotRewrittenManyTimesLarger) {
  TempHome home;
  const auto file = home / "defaults.json";
  const std::string deep = test::deepJsonMember("ZarnNimbar.deep", nimbarJsonMaxNesting - 1);
  test::writeText(file, deep);
  DefaultsStore store(file);
  ASSERT_TRUE(store.contains("ZarnNimbar.deep"));
  store.set("ZarnNimbar.a", 1);
  ASSERT_TRUE(store.flush());
  EXPECT_LE(fs::file_size(file), 4 * deep.size() + 4096);
  EXPECT_TRUE(parseJson(test::readText(file))) << "still JSON";
  EXPECT_EQ(dumpStoredJson(nlohmann::json{{"a", 1}}), "{\n  \"a\": 1\n}") << "small values stay indented";
}

TEST(HostileStoredFiles, UnreadablePreferencesAreMovedAsideOnceAndOutOfRangeOnesReset) {
  TempHome home;
  const auto file = home / "defaults.json";
  {
    DefaultsStore store(file);
    store.set(nimbarPreferencesKey, {{"volume", "loud"}});
  }
  for (int start = 0; start < 3; ++start) {
    DefaultsStore store(file);
    EXPECT_FALSE(loadNimbarPreferences(store));
  }
  DefaultsStore store(file);
  EXPECT_EQ(store.value(std::string(nimbarPreferencesKey) + ".unreadable"), nlohmann::json({{"volume", "loud"}}));
  EXPECT_FALSE(store.contains(std::string(nimbarPreferencesKey) + ".unreadable.2"));
  EXPECT_FALSE(store.contains(nimbarPreferencesKey));

  store.set(nimbarPreferencesKey, {{"volume", 5000}, {"width", -3}, {"showAgents", false},
                                   {"showCoffee", false}, {"showGit", false}});
  const auto loaded = loadNimbarPreferences(store);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(nimbarPreferencesValid(*loaded));
  EXPECT_EQ(loaded->volume, NimbarPreferences().volume);
  EXPECT_EQ(loaded->width, NimbarPreferences().width);
}

// The companion's defaults file is read once at start and never changed:
// whatever stands there, the read ends at once with nothing taken, one line
// says why, and the thing is left where it was.
TEST(HostileStoredFiles, ACompanionDefaultsFileThatCannotBeTakenIsRefusedAndLeftAlone) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> place;
    const char* said;
  };
  const std::vector<Case> cases{
      {"a value nested 100,000 deep",
       [](const fs::path& f) { test::writeText(f, test::deepJsonMember("ZarnNimbar.a", 100000)); }, "nested"},
      {"not an object", [](const fs::path& f) { test::writeText(f, "[1]"); }, "is not a JSON object"},
      {"a FIFO", [](const fs::path& f) { test::placeNotAFile(f, NotAFile::fifo); }, "cannot be read"},
      {"a link to /dev/zero", [](const fs::path& f) { test::placeNotAFile(f, NotAFile::deviceLink); },
       "cannot be read"},
      {"a folder", [](const fs::path& f) { test::placeNotAFile(f, NotAFile::folder); }, "cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    const auto file = home / "companion/defaults.json";
    c.place(file);
    const auto before = fs::symlink_status(file).type();
    std::optional<nlohmann::json> read;
    const auto said = test::stderrOf(home, [&] { read = readDefaultsFile(file); });
    EXPECT_FALSE(read.has_value());
    EXPECT_NE(said.find(file.string()), std::string::npos) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(fs::symlink_status(file).type(), before);
  }
  TempHome home;
  EXPECT_EQ(test::stderrOf(home, [&] { EXPECT_FALSE(readDefaultsFile(home / "none/defaults.json")); }), "")
      << "a missing file is no fault";
}

}  // namespace
}  // namespace nimbar
