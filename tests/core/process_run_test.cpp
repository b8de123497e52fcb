#include "core/process_run.h"

#include "core/child_environment.h"
#include "temp_home.h"

#include <QProcess>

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

// A variable the application sets for itself stays its own: a real child
// gets the value the user started the application with, or none, through
// processRun and through Qt alike.
TEST(ProcessRun, ChildrenGetTheEnvironmentTheUserStartedWith) {
  ::setenv("NIMBAR_TEST_USERS", "theirs", 1);
  ::unsetenv("NIMBAR_TEST_OWN");
  setOwnEnvironment("NIMBAR_TEST_USERS", "ours");
  setOwnEnvironment("NIMBAR_TEST_OWN", "ours");
  setOwnEnvironment("NIMBAR_TEST_OWN", "ours again");
  EXPECT_STREQ(std::getenv("NIMBAR_TEST_USERS"), "ours");
  EXPECT_STREQ(std::getenv("NIMBAR_TEST_OWN"), "ours again");

  const auto ran = processRun(shell("echo \"${NIMBAR_TEST_USERS}|${NIMBAR_TEST_OWN-unset}|${HOME:+home}\""));
  EXPECT_EQ(ran.out, "theirs|unset|home\n");

  const auto qt = childProcessEnvironment();
  EXPECT_EQ(qt.value("NIMBAR_TEST_USERS"), "theirs");
  EXPECT_FALSE(qt.contains("NIMBAR_TEST_OWN"));
  EXPECT_EQ(qt.value("HOME").toStdString(), std::getenv("HOME"));
  QProcess child;
  child.setProcessEnvironment(qt);
  child.start("/bin/sh", {"-c", "echo \"${NIMBAR_TEST_USERS}|${NIMBAR_TEST_OWN-unset}\""});
  ASSERT_TRUE(child.waitForFinished(30000));
  EXPECT_EQ(child.readAllStandardOutput().toStdString(), "theirs|unset\n");
}

}  // namespace
}  // namespace nimbar
