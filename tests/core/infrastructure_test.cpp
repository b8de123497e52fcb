#include "core/defaults_store.h"
#include "core/files.h"
#include "core/main_queue.h"
#include "core/serial_queue.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

using namespace nimbar;
using nimbar::test::TempHome;

TEST(DefaultsStore, WritesAtomicallyAndReloads) {
  TempHome home;
  auto file = home / "cfg/defaults.json";
  {
    DefaultsStore store(file);
    EXPECT_FALSE(store.value("ZarnNimbar.x"));
    store.set("ZarnNimbar.x", "hello");
    store.set("ZarnNimbar.flag", true);
    EXPECT_EQ(store.string("ZarnNimbar.x"), "hello") << "in force at once";
  }  // a store that ends writes what it holds
  DefaultsStore again(file);
  EXPECT_EQ(again.string("ZarnNimbar.x"), "hello");
  EXPECT_EQ(again.boolean("ZarnNimbar.flag"), true);
  EXPECT_FALSE(again.boolean("ZarnNimbar.x"));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  again.remove("ZarnNimbar.x");
  ASSERT_TRUE(again.flush());
  again.reload();
  EXPECT_FALSE(again.contains("ZarnNimbar.x"));
}

TEST(DefaultsStore, UnreadableFileIsKeptAside) {
  TempHome home;
  auto file = home / "defaults.json";
  test::writeText(file, "{not json");
  DefaultsStore store(file);
  EXPECT_FALSE(store.contains("a"));
  EXPECT_EQ(test::readText(home / "defaults.json.bad"), "{not json");
  store.set("a", 1);
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(test::readText(home / "defaults.json.bad"), "{not json");
}

// Changes are written off the calling thread, and the changes that come in
// while a write waits go into it: a burst of clicks is written a few times,
// not once a click.
TEST(DefaultsStore, ABurstOfChangesGoesIntoAFewWrites) {
  TempHome home;
  auto file = home / "defaults.json";
  DefaultsStore store(file);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, home.path().c_str(), IN_MOVED_TO), 0);
  constexpr int kClicks = 200;
  for (int i = 0; i < kClicks; ++i) store.set("ZarnNimbar.agentLastVisited", "s" + std::to_string(i));
  ASSERT_TRUE(store.flush());
  int writes = 0;
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len && std::string(event->name) == "defaults.json") ++writes;
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  EXPECT_GE(writes, 1);
  EXPECT_LE(writes, kClicks / 10) << "one write a change";
  EXPECT_EQ(DefaultsStore(file).string("ZarnNimbar.agentLastVisited"), "s" + std::to_string(kClicks - 1));
}

// Two stores on one file (the panel core and its host program each hold
// one): neither write loses the other's keys.
TEST(DefaultsStore, TwoStoresOnOneFileKeepEachOthersKeys) {
  TempHome home;
  auto file = home / "defaults.json";
  DefaultsStore host(file), core(file);
  host.set("ZarnNimbar.loginItemRegistered", true);
  ASSERT_TRUE(host.flush());
  core.set("ZarnNimbar.preferences.v8", nlohmann::json::object());
  ASSERT_TRUE(core.flush());
  host.remove("ZarnNimbar.nothing");
  ASSERT_TRUE(host.flush());
  DefaultsStore reader(file);
  EXPECT_TRUE(reader.contains("ZarnNimbar.loginItemRegistered"));
  EXPECT_TRUE(reader.contains("ZarnNimbar.preferences.v8"));
  core.remove("ZarnNimbar.loginItemRegistered");
  ASSERT_TRUE(core.flush());
  host.reload();
  EXPECT_FALSE(host.contains("ZarnNimbar.loginItemRegistered"));
}

TEST(Files, AtomicWriteKeepsModeAndFollowsLinks) {
  TempHome home;
  auto real = home / "real.json";
  test::writeText(real, "old");
  ::chmod(real.c_str(), 0640);
  std::filesystem::create_symlink(real, home / "link.json");
  ASSERT_TRUE(writeFileAtomically(home / "link.json", "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(home / "link.json"));
  EXPECT_EQ(test::readText(real), "new");
  struct stat st {};
  ::stat(real.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_FALSE(writeFileAtomically(home / "missing/dir/x", "y"));
  // A link to something that is no file (here a FIFO and a folder; as root
  // a link to /dev/zero replaced the device) is replaced by the file, and
  // the thing it named stays what it was.
  ::mkfifo((home / "fifo").c_str(), 0600);
  std::filesystem::create_directory(home / "folder");
  for (const char* name : {"fifo", "folder"}) {
    const auto link = home / (std::string(name) + ".link");
    std::filesystem::create_symlink(home / name, link);
    EXPECT_TRUE(writeFileAtomically(link, "x")) << name;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(link))) << name;
  }
  EXPECT_TRUE(std::filesystem::is_fifo(home / "fifo"));
  EXPECT_TRUE(std::filesystem::is_directory(home / "folder"));
}

// A chain of links the kernel follows is written through to its end; a
// loop, or a chain longer than the kernel follows, fails with ELOOP and
// leaves every link and file as it was.
TEST(Files, AtomicWriteFollowsAChainToItsEndAndRefusesALoop) {
  TempHome home;
  namespace fs = std::filesystem;
  const auto chain = [&](const std::string& name, int links, const fs::path& end) {
    fs::create_directories(home / name);
    fs::path next = end;
    for (int i = links; i >= 1; --i) {
      const auto link = home / name / ("link" + std::to_string(i));
      fs::create_symlink(next, link);
      next = link;
    }
    return next;
  };
  const auto entries = [](const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };

  test::writeText(home / "end.json", "old");
  const auto twenty = chain("twenty", 20, home / "end.json");
  ASSERT_TRUE(writeFileAtomically(twenty, "new"));
  EXPECT_EQ(test::readText(home / "end.json"), "new");
  for (int i = 1; i <= 20; ++i)
    EXPECT_TRUE(fs::is_symlink(home / "twenty" / ("link" + std::to_string(i)))) << i;

  struct Case {
    const char* name;
    fs::path written;
  };
  fs::create_directories(home / "loop");
  fs::create_symlink(home / "loop/b", home / "loop/a");
  fs::create_symlink(home / "loop/a", home / "loop/b");
  fs::create_symlink("self", home / "loop/self");
  const std::vector<Case> cases{
      {"a loop of two", home / "loop/a"},
      {"a link to itself", home / "loop/self"},
      {"a chain of 41", chain("long", 41, home / "end.json")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = entries(c.written.parent_path());
    errno = 0;
    EXPECT_FALSE(writeFileAtomically(c.written, "loop"));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(entries(c.written.parent_path()), before);
    for (const auto& name : before) EXPECT_TRUE(fs::is_symlink(c.written.parent_path() / name)) << name;
  }
  EXPECT_EQ(test::readText(home / "end.json"), "new");
}

// A stored file whose link names nothing (its file or folder was removed)
// is saved: the link is replaced by the file, and nothing is made where it
// pointed.
TEST(Files, AtomicWriteReplacesALinkToNothing) {
  TempHome home;
  namespace fs = std::filesystem;
  fs::create_directories(home / "hooks");
  for (const auto& target : {home / "gone/sessions.json", home / "removed.json"}) {
    SCOPED_TRACE(target.string());
    const auto link = home / "hooks/sessions.json";
    fs::remove(link);
    fs::create_symlink(target, link);
    ASSERT_TRUE(writeFileAtomically(link, "[]", 0600));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
    EXPECT_EQ(test::readText(link), "[]");
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
  }
}

// Another program's file is its owner's: a link to nothing, a link to
// something that is no regular file, or such a thing at the path stops the
// write, and every link and thing stays as it was; a link to a file is
// written through and a missing file is made, as for the program's own.
TEST(Files, AtomicWriteLeavesAnotherProgramsOddFileToItsOwner) {
  TempHome home;
  namespace fs = std::filesystem;
  fs::create_directories(home / "dotfiles");
  fs::create_directories(home / "folder");
  ::mkfifo((home / "fifo").c_str(), 0600);
  test::writeText(home / "dotfiles/real.json", "old");
  struct Case {
    const char* name;
    fs::path target;  // what a link at the path names; empty: no link
    bool fifo;        // a FIFO stands at the path itself
    int error;        // 0: written
  };
  const Case cases[] = {
      {"a link to a missing file", home / "dotfiles/settings.json", false, ENOENT},
      {"a link into a missing folder", home / "gone/settings.json", false, ENOENT},
      {"a link to a FIFO", home / "fifo", false, EINVAL},
      {"a link to a folder", home / "folder", false, EINVAL},
      {"a FIFO", {}, true, EINVAL},
      {"a link to a file", home / "dotfiles/real.json", false, 0},
      {"nothing", {}, false, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = home / ("settings-" + std::to_string(++n) + ".json");
    if (!c.target.empty()) fs::create_symlink(c.target, path);
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    EXPECT_EQ(writeFileAtomically(path, "new", FileOwner::otherProgram), c.error == 0);
    if (c.error) {
      EXPECT_EQ(errno, c.error);
    } else {
      EXPECT_EQ(test::readText(path), "new");
    }
    if (!c.target.empty()) {
      EXPECT_EQ(fs::read_symlink(path), c.target);
    }
    EXPECT_EQ(fs::is_fifo(fs::symlink_status(path)), c.fifo);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(home / "dotfiles/settings.json")));
  EXPECT_FALSE(fs::exists(home / "gone"));
  EXPECT_TRUE(fs::is_fifo(home / "fifo"));
  EXPECT_TRUE(fs::is_empty(home / "folder"));
  EXPECT_EQ(test::readText(home / "dotfiles/real.json"), "new");
}

TEST(Files, CreatePrivateFoldersMakesOnlyTheMissingOnesPrivate) {
  TempHome home;
  const auto mode = [](const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0u;
  };
  std::filesystem::create_directories(home / "open");
  ::chmod((home / "open").c_str(), 0755);
  ASSERT_TRUE(createPrivateFolders(home / "open/a/b"));
  EXPECT_EQ(mode(home / "open"), 0755u);
  EXPECT_EQ(mode(home / "open/a"), 0700u);
  EXPECT_EQ(mode(home / "open/a/b"), 0700u);
  EXPECT_TRUE(createPrivateFolders(home / "open/a/b"));
  test::writeText(home / "file", "x");
  EXPECT_FALSE(createPrivateFolders(home / "file/c"));
}

// A queue's loop holds descriptors of its own; they are taken while the
// queue is made, never later (where they would race with code that has just
// used up every descriptor on purpose, or by accident).
TEST(SerialQueue, HoldsItsDescriptorsOnceMade) {
  for (int i = 0; i < 20; ++i) {
    const size_t before = test::openDescriptorCount();
    SerialQueue queue("zarn.nimbar.test");
    const size_t made = test::openDescriptorCount();
    queue.sync([] {});
    EXPECT_GT(made, before);
    EXPECT_EQ(test::openDescriptorCount(), made);
  }
}

TEST(SerialQueue, RunsInOrderOffTheMainThreadAndBackOnMain) {
  SerialQueue queue("zarn.nimbar.test");
  std::vector<int> order;
  std::atomic<bool> offMain{false};
  for (int i = 0; i < 5; ++i) queue.async([&, i] { order.push_back(i); });
  queue.sync([&] { offMain = !isMainThread() && queue.isCurrent(); });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(offMain);
  std::atomic<bool> ranOnMain{false};
  queue.async([&] { onMain([&] { ranOnMain = isMainThread(); }); });
  EXPECT_TRUE(test::waitUntil([&] { return ranOnMain.load(); }));
}
