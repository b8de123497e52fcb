/*
 * Builds predictable data for the map tests: each task's fields follow from its index by
 * remainders, so a test can name a task and know its contents. The snapshot wraps such a list with
 * a revision and three fixed ideas.
 */
#include "map_fixture.h"

#include "model_host.h"

namespace nimbar::test {

nlohmann::json mapTasks(int count) {
  nlohmann::json tasks = nlohmann::json::array();
  static const char* titles[] = {"Write the release notes", "Fix the login bug", "Plan the sprint", "Call the bank",
                                 "Review pull requests", "Draft the talk", "Water the plants"};
  for (int i = 0; i < count; ++i) {
    // For example, t3 is "Call the bank", priority 1 + 9 % 4 = 2, 60 minutes, for today and not
    // done. From index 7 the titles repeat, so the index is appended.
    nlohmann::json extra = {{"title", std::string(titles[i % 7]) + (i >= 7 ? " " + std::to_string(i) : "")},
                            {"priority", 1 + (i * 3) % 4},
                            {"estimate", 15 + 15 * (i % 4)},
                            {"today", i % 3 == 0},
                            {"done", i % 7 == 6}};
    if (i % 5 == 4) extra["overdue"] = true;
    if (i % 4 == 1) extra["due"] = "Fri";
    if (i % 2 == 0) {
      extra["steps"] = {"Open the draft", "Write the first line", "Send it"};
      extra["stepIds"] = {"s" + std::to_string(i) + "a", "s" + std::to_string(i) + "b", "s" + std::to_string(i) + "c"};
    }
    tasks.push_back(ModelHost::task("t" + std::to_string(i), extra));
  }
  return tasks;
}

std::string mapSnapshot(int count, int revision) {
  return ModelHost::snapshotJson(
      {{"revision", revision}, {"tasks", mapTasks(count)}, {"ideas", {"a thought", "another", "a third"}}});
}

}  // namespace nimbar::test
