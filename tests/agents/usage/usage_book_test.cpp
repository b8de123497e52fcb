/*
 * Checks the book of usage per day. `addCost` receives a session's running total, compares it with
 * the last one seen and books only the growth to the given day; `trim` bounds how much is kept.
 * The JSON form is decoded part by part, so damage in one place costs only that part. Loading sets
 * a damaged or unreadable file aside with ".bad" added to its name and returns what could be kept,
 * and saving writes a file only its owner can read.
 */
#include "agents/usage/usage_book.h"

#include "core/files.h"
#include "hostile_inputs.h"
#include "temp_home.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <ctime>

#include <sys/stat.h>

using namespace nimbar;
using nlohmann::json;

namespace {

AgentDate noonOf(int year, int month, int day) {
  std::tm parts{};
  // `tm` counts years from 1900 and months from 0. With -1, `mktime` works out daylight saving
  // itself, and noon keeps the date right even if the clock is an hour off.
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = 12;
  parts.tm_isdst = -1;
  return static_cast<double>(mktime(&parts));
}

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

}  // namespace

TEST(UsageBook, CostIncrements) {
  struct Step {
    // The session's running total, not the amount to add.
    double total;
    const char* day;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::map<std::string, double> booked;
  };
  // In the second case 2.00 is the baseline, 0.30 is lower and becomes the new baseline without
  // booking anything, and 0.50 then books 0.20. Over midnight the growth from 1.00 to 1.40 goes
  // entirely to the later day.
  const Case cases[] = {
      {"first sighting is the baseline", {{1.50, "2025-03-07"}, {1.75, "2025-03-07"}}, {{"2025-03-07", 0.25}}},
      {"a drop resets the baseline",
       {{2.00, "2025-03-07"}, {0.30, "2025-03-07"}, {0.50, "2025-03-07"}},
       {{"2025-03-07", 0.20}}},
      {"growth over midnight goes to the later day",
       {{1.00, "2025-03-07"}, {1.40, "2025-03-08"}},
       {{"2025-03-08", 0.40}}},
      {"a repeated total books nothing", {{1.00, "2025-03-07"}, {1.00, "2025-03-07"}}, {}},
  };
  for (const auto& c : cases) {
    AgentUsageBook book;
    for (const auto& step : c.steps) book.addCost("s1", step.total, step.day);
    // Must come before the loop, where `days[day]` would create a missing day. It also shows that
    // a first sighting or a repeated total creates no day.
    EXPECT_EQ(book.days.size(), c.booked.size()) << c.name;
    for (const auto& [day, cost] : c.booked) EXPECT_NEAR(book.days[day].cost, cost, 1e-9) << c.name;
    EXPECT_EQ(book.lastCost["s1"], c.steps.back().total) << c.name;
  }
}

TEST(UsageBook, TrimKeepsThirtyFiveDaysAndShrinksLastCosts) {
  AgentUsageBook book;
  // Thirty-five days counted back from 7 March, itself included, begin on 1 February: 7 days in
  // March and 28 in February. The day before that, the day after today and the key that is no date
  // all go.
  for (const char* key : {"2025-01-31", "2025-02-01", "2025-02-15", "2025-03-07", "2025-03-08", "someday"})
    book.days[key] = AgentDayStats{};
  for (int i = 0; i < 401; ++i) book.lastCost["s" + std::to_string(i)] = i;
  book.trim(noonOf(2025, 3, 7));
  std::vector<std::string> kept;
  for (const auto& [key, day] : book.days) kept.push_back(key);
  EXPECT_EQ(kept, (std::vector<std::string>{"2025-02-01", "2025-02-15", "2025-03-07"}));
  // More than 400 sessions are cut down to 200, while exactly 400, tested below, are left alone.
  // Cutting to half means the next few sessions do not bring on another cut.
  EXPECT_EQ(book.lastCost.size(), 200u);

  AgentUsageBook full;
  for (int i = 0; i < 400; ++i) full.lastCost["s" + std::to_string(i)] = i;
  full.trim(noonOf(2025, 3, 7));
  EXPECT_EQ(full.lastCost.size(), 400u);
}

TEST(UsageBook, FileFormRoundTrips) {
  AgentUsageBook book;
  AgentDayStats day{1.25, 600, {"a", "b"}, true, std::map<std::string, AgentDayEntry>{}};
  day.entries->emplace("a", AgentDayEntry{"Fix the build", 600, agentReferenceDate + 100, "done", std::nullopt});
  book.days["2025-03-07"] = day;
  // This day has no entries at all, which differs from an empty map: the key must be missing from
  // the JSON.
  book.days["2025-03-06"] = AgentDayStats{0.5, 0, {}, false, std::nullopt};
  book.lastCost["a"] = 1.25;
  book.claude = AgentQuota{"claude", {{"five_hour", 42, agentReferenceDate + 5}}, agentReferenceDate + 1};

  const auto root = json::parse(agentUsageBookJson(book));
  const auto& entry = root["days"]["2025-03-07"]["entries"]["a"];
  // Entry dates are stored relative to `agentReferenceDate`, just like the quota's reset below.
  EXPECT_EQ(entry["started"], 100);
  EXPECT_FALSE(entry.contains("taskId"));
  EXPECT_FALSE(root["days"]["2025-03-06"].contains("entries"));
  EXPECT_EQ(root["claude"]["windows"][0]["resets"], 5);

  const auto read = agentDecodeUsageBook(agentUsageBookJson(book));
  EXPECT_FALSE(read.damaged);
  EXPECT_EQ(read.book, book);
}

TEST(UsageBook, DamagedPartsAreDroppedAndTheRestKept) {
  struct Case {
    const char* name;
    const char* text;
    size_t days;
    size_t lastCosts;
    bool claude;
  };
  // A day is kept or dropped whole: one bad entry, or a missing "summarized", removes that day but
  // not its neighbour. In the quota case the text cost "b" is dropped, "a" stays and the
  // incomplete quota goes. A missing "lastCost" already counts as damage although the day
  // survives.
  const Case cases[] = {
      {"a day without summarized",
       R"({"days": {"2025-03-07": {"cost": 1, "seconds": 2, "sessions": []},
                    "2025-03-06": {"cost": 1, "seconds": 2, "sessions": [], "summarized": false}},
           "lastCost": {"a": 1}})",
       1, 1, false},
      {"lastCost missing", R"({"days": {"2025-03-06": {"cost": 1, "seconds": 2, "sessions": [], "summarized": true}}})",
       1, 0, false},
      {"a bad quota", R"({"days": {}, "lastCost": {"a": 1, "b": "x"}, "claude": {"source": "claude"}})", 0, 1, false},
      {"not json", "{\"days\": ", 0, 0, false},
      {"a bad entry", R"({"days": {"2025-03-07": {"cost": 1, "seconds": 2, "sessions": [], "summarized": true,
                          "entries": {"a": {"title": "t", "seconds": 1}}}}, "lastCost": {}})",
       0, 0, false},
  };
  for (const auto& c : cases) {
    const auto read = agentDecodeUsageBook(c.text);
    EXPECT_TRUE(read.damaged) << c.name;
    EXPECT_EQ(read.book.days.size(), c.days) << c.name;
    EXPECT_EQ(read.book.lastCost.size(), c.lastCosts) << c.name;
    EXPECT_EQ(read.book.claude.has_value(), c.claude) << c.name;
  }
}

TEST(UsageBook, SaveIsPrivateAndADamagedFileIsSetAside) {
  test::TempHome home;
  const auto file = agentUsageBookURL(home.path());
  EXPECT_EQ(file, home.path() / ".zarn-nimbar" / "usage-days.json");
  // A missing file is the normal first start: it loads as an empty book, not as a failure.
  EXPECT_EQ(loadAgentUsageBook(file), AgentUsageBook{});

  AgentUsageBook book;
  book.addCost("a", 1, "2025-03-07");
  // The first call only sets the baseline at 1; this one books 2, so the saved book holds a day as
  // well as a last cost.
  book.addCost("a", 3, "2025-03-07");
  saveAgentUsageBook(book, file);
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(file.parent_path()), 0700u);
  EXPECT_EQ(loadAgentUsageBook(file), book);

  const std::string damaged = R"({"days": {"2025-03-07": {"cost": 1}}, "lastCost": {"a": 2}})";
  test::writeText(file, damaged);
  ::chmod(file.c_str(), 0644);
  const auto loaded = loadAgentUsageBook(file);
  ASSERT_TRUE(loaded);
  // The day lacks its other fields and is dropped, while the last cost is kept. Without it the
  // session's next total would become a new baseline and its growth would go unbooked.
  EXPECT_TRUE(loaded->days.empty());
  EXPECT_EQ(loaded->lastCost.at("a"), 2);
  auto bad = file;
  bad += ".bad";
  EXPECT_EQ(test::readText(bad), damaged);
  saveAgentUsageBook(*loaded, file);
  EXPECT_EQ(modeOf(file), 0600u);
  // Saving the rescued part must leave the damaged copy alone, since it is the only place the
  // dropped day still exists.
  EXPECT_EQ(test::readText(bad), damaged);
}

// Whatever stands where the book is read at start, the read ends at once,
// and what was there is set aside once, never replaced by an empty book.
TEST(UsageBook, ABookThatCannotBeReadIsSetAsideOnceAndANewOneStarted) {
  using test::NotAFile;
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> place;
    std::filesystem::file_type asideType;
  };
  // The expected types show that the entry itself is moved aside: the link is still a link
  // afterwards, not a copy of what it points to. The last two are regular files, one nested too
  // deeply and one that is valid but may not be read.
  const std::vector<Case> cases{
      {"a FIFO", [](const auto& f) { test::placeNotAFile(f, NotAFile::fifo); }, std::filesystem::file_type::fifo},
      {"a link to /dev/zero", [](const auto& f) { test::placeNotAFile(f, NotAFile::deviceLink); },
       std::filesystem::file_type::symlink},
      {"a folder", [](const auto& f) { test::placeNotAFile(f, NotAFile::folder); },
       std::filesystem::file_type::directory},
      {"nested 100,000 deep", [](const auto& f) { test::writeText(f, test::deepJsonMember("days", 100000)); },
       std::filesystem::file_type::regular},
      {"no permission", [](const auto& f) { test::writeText(f, R"({"days": {}, "lastCost": {"a": 2}})"); },
       std::filesystem::file_type::regular},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempHome home;
    const auto file = agentUsageBookURL(home.path());
    c.place(file);
    std::optional<AgentUsageBook> loaded;
    {
      // The case's name switches the fault on, so renaming the case means changing this text too.
      const bool locked = std::string(c.name) == "no permission";
      std::optional<test::FilesFault> fault;
      // Only the load runs under the fault. It ends with the block, so the checks and the save
      // after it work on ordinary files.
      if (locked) fault.emplace(test::FilesFault::unreadable, file);
      loaded = loadAgentUsageBook(file);
    }
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, AgentUsageBook{});
    auto bad = file;
    bad += ".bad";
    EXPECT_EQ(std::filesystem::symlink_status(bad).type(), c.asideType);
    AgentUsageBook next;
    next.addCost("a", 1, "2025-03-07");
    saveAgentUsageBook(next, file);
    // The new book loads back equal, so the old entry no longer stands in the way.
    EXPECT_EQ(loadAgentUsageBook(file), next);
    // This looks for a second aside after the save and another load. `symlink_status` counts a
    // link as present even if its target is gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(bad.string() + ".2"))) << "set aside once";
  }
}
