/*
 * Runs benchmarks with the console reporter and keeps one set of figures per benchmark name as
 * results come in. Ratios are printed only in Finalize, when both sides of a pair have been
 * measured, whatever order they ran in. The folder helper is independent of the reporter.
 */
#include "ratio_reporter.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace nimbar::bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const auto& run : runs) {
    // With repetitions, each run overwrites the figures of the one before, and the mean reported
    // after them replaces the last; other aggregates, such as the median, are passed over.
    if (run.run_type != Run::RT_Iteration && run.aggregate_name != "mean") continue;
    if (run.error_occurred || run.iterations == 0) continue;
    Figures figures;
    // The adjusted time is in the run's own unit: 5 in milliseconds is 5 / 1000 = 0.005 s.
    figures.secondsPerIteration = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    if (auto it = run.counters.find("bytes_per_second"); it != run.counters.end()) {
      figures.rate = it->second;
    } else if (auto items = run.counters.find("items_per_second"); items != run.counters.end()) {
      figures.rate = items->second;
    } else if (figures.secondsPerIteration > 0) {
      figures.rate = 1.0 / figures.secondsPerIteration;
    }
    std::string name = run.run_name.function_name;
    // Suffixes such as min_time or real_time are left out, so a pair needs only the function and
    // its arguments.
    if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
    figures_[name] = figures;
  }
}

void RatioReporter::Finalize() {
  ConsoleReporter::Finalize();
  for (const auto& pair : pairs_) {
    auto s = figures_.find(pair.subject);
    auto b = figures_.find(pair.baseline);
    // A side that was filtered out or failed has no figures, and its pair prints nothing.
    if (s == figures_.end() || b == figures_.end()) continue;
    printRatio(pair, s->second, b->second);
  }
}

void RatioReporter::printRatio(const Pair& pair, const Figures& subject, const Figures& baseline) const {
  std::string detail = pair.subject + " / " + pair.baseline;
  double ratio = 0;
  if (pair.compare == Compare::rate) {
    if (baseline.rate <= 0) return;
    ratio = subject.rate / baseline.rate;
  } else {
    if (baseline.secondsPerIteration <= 0) return;
    ratio = subject.secondsPerIteration / baseline.secondsPerIteration;
    char times[96];
    std::snprintf(times, sizeof times, ", %.2f us / %.2f us per iteration", subject.secondsPerIteration * 1e6,
                  baseline.secondsPerIteration * 1e6);
    detail += times;
  }
  if (!pair.goal.empty()) detail += ", goal " + pair.goal;
  std::printf("ratio %s: %.3f (%s)\n", pair.label.c_str(), ratio, detail.c_str());
}

int runWithRatios(int argc, char** argv, std::vector<RatioReporter::Pair> pairs) {
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows from argv, so whatever is left is unrecognized.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

std::filesystem::path scratchFolder(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
  // mkdtemp replaces the X's inside `tmpl` itself, so `tmpl` then holds the real name.
  if (!::mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

}  // namespace nimbar::bench
