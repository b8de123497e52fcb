/*
 * Tests the AT-SPI test session against a real Qt probe program on an Xvfb display. Each test
 * starts one or two probes, waits until a button can be found, then presses or lists controls
 * through the session. A probe records its presses in a file, which the tests read to learn what
 * really reached it. Its error output goes to a log beside that file.
 */
#include "atspi_session.h"
#include "temp_home.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace nimbar {
namespace {

namespace fs = std::filesystem;
using test::AtspiApp;

const AtspiApp kProbe("NimbarAtspiProbe");
constexpr const char* kButton = "push button";

// The probe window as a real child process on the session's bus and the
// Xvfb display; killed when it goes away.
class ProbeApp {
 public:
  ProbeApp(const test::AtspiSession& atspi, const std::string& display, const fs::path& pressed,
           const fs::path& log) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [k, v] : atspi.environment())
      env.insert(QString::fromStdString(k), QString::fromStdString(v));
    // Set after the session's variables so that these two win: the probe must open its window on
    // the test's own Xvfb display through Qt's X11 plugin.
    env.insert("DISPLAY", QString::fromStdString(display));
    env.insert("QT_QPA_PLATFORM", "xcb");
    process_.setProcessEnvironment(env);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QString::fromStdString(log.string()));
    process_.start(QString::fromStdString((test::binaryDir() / "atspi_probe_app").string()),
                   {QString::fromStdString(pressed.string())});
    // A failed start is not reported here; startProbe notices it through running().
    process_.waitForStarted(5000);
  }
  // Waits after the kill so that the child is normally reaped before QProcess is destroyed.
  ~ProbeApp() {
    process_.kill();
    process_.waitForFinished(3000);
  }

  bool running() const { return process_.state() == QProcess::Running; }
  pid_t pid() const { return static_cast<pid_t>(process_.processId()); }

 private:
  QProcess process_;
};

// Probes are locals of the test bodies, so they end before the session, the home folder and the
// display, which are members destroyed in reverse order.
class AtspiHarness : public ::testing::Test {
 protected:
  // A missing tool goes to the skip macro, but a session that cannot start although its tools are
  // there fails the test.
  void SetUp() override {
    if (!xvfb_.ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb is not available");
    if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    atspi_ = std::make_unique<test::AtspiSession>();
    ASSERT_TRUE(atspi_->ok()) << atspi_->lastError();
  }

  // The tag names the probe's files, so two probes in one test need different tags. EXPECT is used
  // because ASSERT cannot return from a function that has a result.
  std::unique_ptr<ProbeApp> startProbe(const std::string& tag) {
    auto probe = std::make_unique<ProbeApp>(*atspi_, xvfb_.display(), pressedFile(tag),
                                            home_ / (tag + ".log"));
    EXPECT_TRUE(probe->running());
    return probe;
  }
  fs::path pressedFile(const std::string& tag) const { return home_ / (tag + ".pressed"); }
  std::string probeLog(const std::string& tag) const { return test::readText(home_ / (tag + ".log")); }

  test::XvfbServer xvfb_;
  test::TempHome home_;
  std::unique_ptr<test::AtspiSession> atspi_;
};

// Covers pressing by application name and by pid, refusal of controls that are not showing, and a
// wait that succeeds once a control appears.
TEST_F(AtspiHarness, PressesButtonsByNameInAWindowThatNeverTakesFocus) {
  auto probe = startProbe("probe");
  ASSERT_TRUE(atspi_->waitFor(kProbe, kButton, "Settings", 10000))
      << atspi_->lastError() << "\n" << probeLog("probe");

  EXPECT_TRUE(atspi_->press(kProbe, kButton, "Settings")) << atspi_->lastError();
  EXPECT_TRUE(atspi_->press(AtspiApp::process(probe->pid()), kButton, "设置")) << atspi_->lastError();
  const auto pressed = pressedFile("probe");
  // The probe writes from its own process, so the file is polled. One line per press, in order,
  // shows that both presses arrived and neither was doubled.
  EXPECT_TRUE(test::waitUntil([&] { return test::readText(pressed) == "Settings\n设置\n"; }, 5000))
      << test::readText(pressed);

  // A control that shows while one wait runs is found by that wait; while
  // it is hidden it cannot be pressed.
  EXPECT_FALSE(atspi_->press(kProbe, kButton, "Done", 0));
  EXPECT_NE(atspi_->lastError().find("not showing"), std::string::npos) << atspi_->lastError();
  // Nor can one that is not hidden but covers no pixel.
  EXPECT_FALSE(atspi_->press(kProbe, kButton, "Empty", 0));
  EXPECT_NE(atspi_->lastError().find("not showing"), std::string::npos) << atspi_->lastError();
  EXPECT_FALSE(atspi_->waitFor(kProbe, kButton, "Empty", 0));
  // Creates the ".show" file half a second into the press below, whose wait of 10 seconds leaves
  // ample room for the button to appear.
  std::thread reveal([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    test::writeText(fs::path(pressed.string() + ".show"), "");
  });
  // This has to be EXPECT: an ASSERT would return before the join, and destroying a joinable
  // std::thread ends the program.
  EXPECT_TRUE(atspi_->press(kProbe, kButton, "Done", 10000)) << atspi_->lastError();
  reveal.join();
  // The exact text also shows that the refused presses on "Done" and "Empty" left no line.
  EXPECT_TRUE(test::waitUntil([&] { return test::readText(pressed) == "Settings\n设置\nDone\n"; }))
      << test::readText(pressed);
}

// Checks what a listing reports for each button, then that the single lookup by extents() agrees
// with it.
TEST_F(AtspiHarness, ListsTheControlsWithDescriptionsAndPlaces) {
  auto probe = startProbe("probe");
  ASSERT_TRUE(atspi_->waitFor(kProbe, kButton, "设置", 10000)) << atspi_->lastError();

  const auto nodes = atspi_->names(kProbe);
  ASSERT_FALSE(nodes.empty()) << atspi_->lastError();
  // The application itself comes first in the list, ahead of its controls.
  EXPECT_EQ(nodes.front().role, "application");
  EXPECT_EQ(nodes.front().name, "NimbarAtspiProbe");
  std::vector<QRect> places;
  for (const char* name : {"Settings", "设置"}) {
    auto node = std::find_if(nodes.begin(), nodes.end(),
                             [&](const auto& n) { return n.role == kButton && n.name == name; });
    // ASSERT, because the iterator is dereferenced next; the same holds for the extents below.
    ASSERT_NE(node, nodes.end()) << name;
    EXPECT_EQ(node->description, "Ctrl+,") << name;
    EXPECT_TRUE(node->showing) << name;
    EXPECT_EQ(node->actions, std::vector<std::string>{"Press"}) << name;
    ASSERT_TRUE(node->extents) << name;
    EXPECT_EQ(node->extents->size(), QSize(96, 32)) << name;
    places.push_back(*node->extents);
  }
  // The window sits at (100, 100) with the two buttons side by side in it.
  EXPECT_TRUE(QRect(100, 100, 400, 100).contains(places[0]));
  EXPECT_EQ(places[1].top(), places[0].top());
  // QRect::right() is left + width - 1, so a button at 110 with width 96 ends at 205 and the next
  // may begin at 206. Strictly greater therefore means no overlap.
  EXPECT_GT(places[1].left(), places[0].right());
  EXPECT_EQ(atspi_->extents(kProbe, kButton, "设置"), places[1]) << atspi_->lastError();
}

// Each case differs from the real button in one respect, so a match by prefix, without regard to
// case, or by name alone would show up here.
TEST_F(AtspiHarness, MatchesRoleNameAndApplicationExactly) {
  auto probe = startProbe("probe");
  ASSERT_TRUE(atspi_->waitFor(kProbe, kButton, "Settings", 10000)) << atspi_->lastError();

  struct Case {
    AtspiApp app;
    std::string role, name, error;
  };
  // In order: a shortened name, another letter case, another role, a shortened application name,
  // and a pid that is not the probe's. The expected text shows which part of the lookup failed.
  const std::vector<Case> cases = {
      {kProbe, kButton, "Setting", "no push button \"Setting\""},
      {kProbe, kButton, "settings", "no push button \"settings\""},
      {kProbe, "toggle button", "Settings", "no toggle button \"Settings\""},
      {AtspiApp("NimbarAtspi"), kButton, "Settings", "no application named \"NimbarAtspi\""},
      {AtspiApp::process(probe->pid() + 100000), kButton, "Settings", "no application with pid"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(atspi_->press(c.app, c.role, c.name, 0)) << c.name;
    EXPECT_NE(atspi_->lastError().find(c.error), std::string::npos) << atspi_->lastError();
  }
  // None of the refused calls may have pressed the real button.
  EXPECT_TRUE(test::readText(pressedFile("probe")).empty());
}

// Both probes carry the same application name, so even the waits for them go by pid.
TEST_F(AtspiHarness, TwoProgramsOfOneNameAreToldApartByProcess) {
  auto first = startProbe("first");
  auto second = startProbe("second");
  for (const auto* probe : {first.get(), second.get()})
    ASSERT_TRUE(atspi_->waitFor(AtspiApp::process(probe->pid()), kButton, "Settings", 10000))
        << atspi_->lastError();

  // A name that fits two programs is refused instead of picking one, and the message tells the
  // caller to pass the pid.
  EXPECT_FALSE(atspi_->press(kProbe, kButton, "Settings", 0));
  EXPECT_NE(atspi_->lastError().find("pass the pid"), std::string::npos) << atspi_->lastError();
  EXPECT_TRUE(atspi_->press(AtspiApp::process(second->pid(), "NimbarAtspiProbe"), kButton, "设置"))
      << atspi_->lastError();
  EXPECT_TRUE(test::waitUntil([&] { return test::readText(pressedFile("second")) == "设置\n"; }, 5000));
  // Read after the second probe's press has arrived, so a press that went to the wrong program
  // would have had time to show.
  EXPECT_TRUE(test::readText(pressedFile("first")).empty());
}

}  // namespace
}  // namespace nimbar
