/*
 * Checks on real files that a watch reports a path after an append, a touch or a replacement, and
 * that it must be added again after each report.
 */
#include "agents/hub/agent_file_watch.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

using namespace nimbar;
using namespace nimbar::test;

namespace {

// Collects the paths over all polls, since the wanted one may come in any batch; false means it
// did not come before the wait ran out.
bool reported(AgentFileWatch& watch, const std::string& path) {
  std::set<std::string> seen;
  waitUntil([&] {
    auto changed = watch.takeChanged();
    seen.insert(changed.begin(), changed.end());
    return seen.count(path) > 0;
  });
  return seen.count(path) > 0;
}

}  // namespace

TEST(AgentFileWatch, AppendTouchAndReplaceAreReported) {
  TempHome home;
  const std::string path = (home / "t.jsonl").string();
  std::ofstream(path) << "{}\n";
  auto watch = makeAgentFileWatch();
  ASSERT_TRUE(watch->add(path));
  EXPECT_TRUE(watch->watching(path));
  EXPECT_TRUE(watch->takeChanged().empty());

  std::ofstream(path, std::ios::app) << "{\"more\":1}\n";
  EXPECT_TRUE(reported(*watch, path));
  EXPECT_FALSE(watch->watching(path));  // a reported file is looked at, then added again
  ASSERT_TRUE(watch->add(path));

  // Sets the file times to now and leaves the content alone.
  ASSERT_EQ(::utime(path.c_str(), nullptr), 0);
  EXPECT_TRUE(reported(*watch, path));
  ASSERT_TRUE(watch->add(path));

  const std::string fresh = (home / "t.new").string();
  std::ofstream(fresh) << "{}\n";
  // The rename puts another file under the same path, so a watch tied to the old file would miss
  // later appends.
  std::filesystem::rename(fresh, path);
  EXPECT_TRUE(reported(*watch, path));
  ASSERT_TRUE(watch->add(path));  // the new file is watched
  std::ofstream(path, std::ios::app) << "{}\n";
  EXPECT_TRUE(reported(*watch, path));

  EXPECT_FALSE(watch->add((home / "missing").string()));
}
