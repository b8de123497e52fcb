#include "ratio_reporter.h"

#include <cstdio>

namespace nimbar::bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const auto& run : runs) {
    if (run.run_type != Run::RT_Iteration && run.aggregate_name != "mean") continue;
    double rate = 0;
    if (auto it = run.counters.find("bytes_per_second"); it != run.counters.end()) {
      rate = it->second;
    } else if (auto items = run.counters.find("items_per_second"); items != run.counters.end()) {
      rate = items->second;
    } else if (run.GetAdjustedRealTime() > 0) {
      rate = 1.0 / run.GetAdjustedRealTime();
    }
    std::string name = run.run_name.function_name;
    rates_[name] = rate;
  }
}

void RatioReporter::Finalize() {
  ConsoleReporter::Finalize();
  for (const auto& pair : pairs_) {
    auto s = rates_.find(pair.subject);
    auto b = rates_.find(pair.baseline);
    if (s == rates_.end() || b == rates_.end() || b->second <= 0) continue;
    std::printf("ratio %s: %.3f (%s / %s)\n", pair.label.c_str(), s->second / b->second, pair.subject.c_str(),
                pair.baseline.c_str());
  }
}

int runWithRatios(int argc, char** argv, std::vector<RatioReporter::Pair> pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace nimbar::bench
