#include "core/process_run.h"

#include "temp_home.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

ProcessRunRequest shell(const std::string& script) {
  ProcessRunRequest request;
  request.executable = "/bin/sh";
  request.arguments = {"-c", script};
  request.environment = processEnvironment();
  return request;
}

// Every way a run ends gives back every pipe and pidfd it opened.
TEST(ProcessRun, LeavesNoDescriptorOpenHoweverTheRunEnds) {
  const size_t before = test::openDescriptorCount();

  const auto ran = processRun(shell("echo out; echo err >&2; exit 3"));
  EXPECT_TRUE(ran.started);
  EXPECT_EQ(ran.code, 3);
  EXPECT_EQ(ran.out, "out\n");
  EXPECT_EQ(ran.err, "err\n");

  ProcessRunRequest missing;
  missing.executable = "/nonexistent/program";
  const auto notStarted = processRun(missing);
  EXPECT_FALSE(notStarted.started);
  EXPECT_FALSE(notStarted.startError.empty());

  auto slow = shell("exec sleep 30");
  slow.timeout = 0.05;
  slow.killGrace = 0.05;
  slow.drainGrace = 0.05;
  const auto stopped = processRun(slow);
  EXPECT_TRUE(stopped.timedOut);
  EXPECT_EQ(stopped.code, 128 + 15);

  EXPECT_EQ(test::openDescriptorCount(), before);
}

}  // namespace
}  // namespace nimbar
