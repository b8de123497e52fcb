#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace nimbar::bench {

// Prints the usual console report, then one line per (subject, baseline)
// pair, both measured in this run. Runs are named by their function and
// arguments ("BM_Feed" or "BM_Feed/200").
//
// Compare::rate divides the subject's rate by the baseline's: bytes or items
// per second when set, else iterations per second of real time.
// Compare::cost divides the subject's real time per iteration by the
// baseline's and prints both times.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  enum class Compare { rate, cost };
  struct Pair {
    Pair(std::string subjectName, std::string baselineName, std::string labelText, Compare by = Compare::rate,
         std::string goalText = {})
        : subject(std::move(subjectName)),
          baseline(std::move(baselineName)),
          label(std::move(labelText)),
          compare(by),
          goal(std::move(goalText)) {}
    std::string subject;
    std::string baseline;
    std::string label;
    Compare compare;
    std::string goal;  // printed after the ratio when set, e.g. "<= 2"
  };
  explicit RatioReporter(std::vector<Pair> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  struct Figures {
    double rate = 0;
    double secondsPerIteration = 0;
  };
  void printRatio(const Pair& pair, const Figures& subject, const Figures& baseline) const;

  std::vector<Pair> pairs_;
  std::map<std::string, Figures> figures_;
};

// Runs the registered benchmarks with the reporter; returns the exit code.
int runWithRatios(int argc, char** argv, std::vector<RatioReporter::Pair> pairs);

// A new private folder under $TMPDIR (else /tmp) named `prefix.XXXXXX`.
std::filesystem::path scratchFolder(const std::string& prefix);

}  // namespace nimbar::bench
