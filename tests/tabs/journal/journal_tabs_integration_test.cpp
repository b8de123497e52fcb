// The journal and calendar tabs on screen, hosted by a program of their own
// (the running panel never shows them): typing a task reference, picking it
// and sending the entry; an agenda row asking the companion app to open
// its event.
#include "atspi_session.h"
#include "temp_home.h"
#include "view_host.h"
#include "xvfb_server.h"
#include "required_tools.h"

#include <QDir>
#include <QImage>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace nimbar {
namespace {

// The first logged message the host sent with this action.
std::optional<nlohmann::json> sentAction(const test::ViewHost& host, const std::string& action, int timeoutMs = 8000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The log is read again from its start on each pass, so a message sent before this call counts
  // as much as a later one. Callers can therefore press first and ask afterwards without missing
  // the message.
  while (std::chrono::steady_clock::now() < until) {
    for (const auto& line : host.log()) {
      if (line.rfind("send ", 0) != 0) continue;
      // "send " is five characters, so substr(5) leaves the JSON alone. With exceptions switched
      // off by the last argument, malformed text gives a discarded value, which is_object() below
      // turns away.
      auto message = nlohmann::json::parse(line.substr(5), nullptr, false);
      if (message.is_object() && message.value("action", "") == action) return message;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

// Keeps a screenshot under <build>/renders/journal/ for a person to look at.
void keep(const QImage& shot, const QString& name) {
  const QString dir = QString(NIMBAR_BINARY_DIR) + "/renders/journal";
  QDir().mkpath(dir);
  // A failed ASSERT returns from this helper alone: the failure is recorded, nothing is saved, and
  // the calling test goes on.
  ASSERT_FALSE(shot.isNull());
  shot.save(dir + "/" + name + ".png");
}

struct OnScreen : ::testing::Test {
  void SetUp() override {
    if (!xvfb.ok()) NIMBAR_SKIP_MISSING_TOOL("Xvfb is not available");
    if (auto missing = test::AtspiSession::unavailable(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
    atspi = std::make_unique<test::AtspiSession>();
    ASSERT_TRUE(atspi->ok()) << atspi->lastError();
  }
  // Members are destroyed in reverse order, so the accessibility session ends while its X server
  // still runs. The session is a pointer because it is created in SetUp, after the checks that may
  // skip the test.
  test::XvfbServer xvfb;
  std::unique_ptr<test::AtspiSession> atspi;
  test::TempHome home;
};

TEST_F(OnScreen, AReferencePickedFromTheListTravelsWithTheEntry) {
  test::ViewHost host(*atspi, xvfb.display(), "journal_view_host", home.path(),
                      {"journal", QString::fromStdString(home.path().string())});
  ASSERT_TRUE(host.running()) << host.errors();
  ASSERT_TRUE(host.waitForLog("shown")) << host.errors();
  const auto box = atspi->extents(host.app(), "text", "Journal entry", 10000);
  ASSERT_TRUE(box) << atspi->lastError();
  // The typed keys go to whatever holds the keyboard, so a real click in the middle of the field
  // comes first.
  ASSERT_TRUE(test::xdotool(xvfb.display(), "mousemove " + std::to_string(box->center().x()) + " " +
                                                std::to_string(box->center().y()) + " click 1"));
  ASSERT_TRUE(test::xdotool(xvfb.display(), "type --delay 40 'Done: [[pa'"));
  // Waits for the last typed letter to reach the model, so that the screenshot and the press below
  // meet the finished query.
  ASSERT_TRUE(host.waitForLog("journal Done: [[pa")) << host.errors();
  keep(host.screenshot("journal-picker", QSize(520, 420)), "onscreen-journal-picker");
  ASSERT_TRUE(atspi->press(host.app(), "push button", "Paint the fence", 5000)) << atspi->lastError();
  // Picking replaces the unfinished "[[pa" with the whole title, closing brackets and a trailing
  // space.
  ASSERT_TRUE(host.waitForLog("journal Done: [[Paint the fence]] ")) << host.errors();
  ASSERT_TRUE(test::xdotool(xvfb.display(), "key Return"));
  const auto sent = sentAction(host, "journal");
  ASSERT_TRUE(sent) << host.errors();
  EXPECT_EQ((*sent)["text"], "Done: [[Paint the fence]] ");
  // "Done: " takes positions 0 to 5, so the link starts at 6. "[[Paint the fence]]" is 2 + 15 + 2
  // = 19 characters, which gives the end 25: the brackets are inside the range, the trailing space
  // is not.
  EXPECT_EQ((*sent)["links"], nlohmann::json::array({{{"start", 6}, {"end", 25}, {"targetId", "task:t2"}}}));
  EXPECT_EQ((*sent)["images"], nlohmann::json::array());
  EXPECT_TRUE(host.waitForLog("message Noted")) << host.errors();
  EXPECT_TRUE(host.waitForLog("journal ")) << host.errors();
  keep(host.screenshot("journal-noted", QSize(520, 420)), "onscreen-journal-noted");
}

TEST_F(OnScreen, AnAgendaRowAsksToOpenItsEvent) {
  test::ViewHost host(*atspi, xvfb.display(), "journal_view_host", home.path(),
                      {"calendar", QString::fromStdString(home.path().string())});
  ASSERT_TRUE(host.running()) << host.errors();
  ASSERT_TRUE(host.waitForLog("shown")) << host.errors();
  keep(host.screenshot("calendar-tab", QSize(520, 420)), "onscreen-calendar-tab");
  // The row is looked up by its accessible name, so a change to how title and time are joined
  // there breaks this line.
  ASSERT_TRUE(atspi->press(host.app(), "push button", "Meeting c 10:00", 10000)) << atspi->lastError();
  const auto sent = sentAction(host, "open-event");
  ASSERT_TRUE(sent) << host.errors();
  EXPECT_EQ((*sent)["event"]["id"], "c");
  EXPECT_EQ((*sent)["event"]["local"], false);
  EXPECT_FALSE(sent->contains("requestId"));
}

}  // namespace
}  // namespace nimbar
