#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace nimbar::test {

// `count` tasks spread over the three zones (every third for today, every
// fifth overdue, every seventh done), priorities 1 to 4, a few with steps
// and step ids, a few with a due date; ids "t0", "t1", ...
nlohmann::json mapTasks(int count);

// A snapshot text holding those tasks and a few ideas.
std::string mapSnapshot(int count, int revision = 1);

}  // namespace nimbar::test
