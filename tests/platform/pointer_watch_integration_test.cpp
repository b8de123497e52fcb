#include "platform/pointer_watch_linux.h"
#include "temp_home.h"
#include "x11_test_app.h"
#include "required_tools.h"

#include <QCursor>
#include <QRasterWindow>

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

void PrintTo(const QPointF& p, std::ostream* out) { *out << "(" << p.x() << ", " << p.y() << ")"; }

namespace nimbar {
namespace {

using Press = std::pair<QPointF, Qt::MouseButton>;

// What the watch reported.
struct Seen {
  std::vector<QPointF> moves;
  std::vector<Press> presses;

  PointerWatch::Handlers handlers() {
    return {.moved = [this](QPointF p) { moves.push_back(p); },
            .pressed = [this](QPointF p, Qt::MouseButton b) { presses.emplace_back(p, b); }};
  }
  bool movedTo(QPointF p) const { return !moves.empty() && moves.back() == p; }
};

class PointerWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::privateDisplay().empty()) NIMBAR_SKIP_MISSING_TOOL("Xvfb not available");
  }
  // xdotool's mousemove warps the pointer, which makes no raw events (a
  // device's motion does); the last step is device motion through XTest.
  void moveTo(int x, int y) {
    ASSERT_TRUE(test::xdotool("mousemove " + std::to_string(x - 1) + " " + std::to_string(y) +
                              " mousemove_relative 1 0"));
    ASSERT_TRUE(test::waitUntil([&] { return seen.movedTo(QPointF(x, y)); }));
  }
  Seen seen;
};

TEST_F(PointerWatchTest, ReportsMovesAndPressesOutsideOurWindows) {
  QRasterWindow ours;
  ours.setGeometry(100, 100, 200, 150);
  ours.show();
  ASSERT_TRUE(test::waitUntil([&] { return ours.isExposed(); }));

  X11PointerWatch watch;
  ASSERT_TRUE(watch.start(seen.handlers()));
  EXPECT_TRUE(watch.seesPresses());
  moveTo(640, 400);
  ASSERT_TRUE(test::xdotool("click 1"));
  ASSERT_TRUE(test::waitUntil([&] { return seen.presses.size() == 1; }));

  // A press over our window stays unreported: the pointer rests there until
  // it has surely been read. The wheel step after it is no press either; the
  // right click last proves both came through before it.
  ASSERT_TRUE(test::xdotool("mousemove 150 150 click 2"));
  test::settle(400);
  ASSERT_TRUE(test::xdotool("mousemove 900 600 click 4 click 3"));
  ASSERT_TRUE(test::waitUntil([&] { return seen.presses.size() >= 2; }));
  test::settle(100);
  EXPECT_EQ(seen.presses, (std::vector<Press>{{QPointF(640, 400), Qt::LeftButton},
                                              {QPointF(900, 600), Qt::RightButton}}));

  watch.stop();
  const auto moves = seen.moves.size();
  ASSERT_TRUE(test::xdotool("mousemove 300 300 click 1"));
  test::settle(200);
  EXPECT_EQ(seen.moves.size(), moves);
  EXPECT_EQ(seen.presses.size(), 2u);
}

// Twenty moves that arrive while the event loop is busy are read in one pass
// and reported once, at the place the pointer came to.
TEST_F(PointerWatchTest, BurstOfMovesIsReportedOnce) {
  X11PointerWatch watch;
  ASSERT_TRUE(watch.start(seen.handlers()));
  moveTo(10, 20);
  seen.moves.clear();
  std::string burst;
  for (int i = 1; i <= 20; ++i) burst += "mousemove_relative 5 0 ";
  ASSERT_TRUE(test::xdotool(burst));
  const QPointF end = QCursor::pos();
  EXPECT_NE(end, QPointF(10, 20));
  ASSERT_TRUE(test::waitUntil([&] { return seen.movedTo(end); }));
  test::settle(100);
  EXPECT_LE(seen.moves.size(), 3u);
}

TEST_F(PointerWatchTest, PollingSeesMovesButNoPresses) {
  X11PointerWatch watch(X11PointerWatch::Source::Polling);
  ASSERT_TRUE(watch.start(seen.handlers()));
  EXPECT_FALSE(watch.seesPresses());
  moveTo(333, 222);
  ASSERT_TRUE(test::xdotool("click 1"));
  test::settle(200);
  EXPECT_TRUE(seen.presses.empty());
}

}  // namespace
}  // namespace nimbar

int main(int argc, char** argv) { return nimbar::test::runOnPrivateX11(argc, argv); }
