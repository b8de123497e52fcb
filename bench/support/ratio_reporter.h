#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace nimbar::bench {

// Prints the usual console report, then one line per (subject, baseline)
// pair: the subject's figure divided by the baseline's, both measured in
// this run. The figure is bytes or items per second when set, else the
// inverse of the real time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Pair {
    std::string subject;
    std::string baseline;
    std::string label;
  };
  explicit RatioReporter(std::vector<Pair> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  std::vector<Pair> pairs_;
  std::map<std::string, double> rates_;
};

// Runs the registered benchmarks with the reporter; returns the exit code.
int runWithRatios(int argc, char** argv, std::vector<RatioReporter::Pair> pairs);

}  // namespace nimbar::bench
