// The card window on a real X server without a compositor: its rounded
// corners and clear margins show what lies behind it.
#include "core/defaults_store.h"
#include "model/scheduler.h"
#include "onboarding/nimbar_onboarding.h"
#include "onboarding/views/onboarding_windows.h"
#include "temp_home.h"
#include "x11_test_app.h"
#include "xvfb_server.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace nimbar;
using namespace nimbar::test;
using Step = NimbarOnboardingStep;

namespace {

const QColor behind(200, 40, 40);

// A plain full-screen window in one colour, under everything else.
std::unique_ptr<QWidget> wall() {
  auto w = std::make_unique<QWidget>();
  w->setWindowFlags(Qt::FramelessWindowHint);
  w->setAutoFillBackground(true);
  QPalette palette;
  palette.setColor(QPalette::Window, behind);
  w->setPalette(palette);
  w->setGeometry(0, 0, 1280, 800);
  w->show();
  return w;
}

bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 && std::abs(a.blue() - b.blue()) < 12;
}

TEST(OnboardingWindowX11, ShowsTheSkyAndCornersShowWhatLiesBehind) {
  if (privateDisplay().empty()) GTEST_SKIP() << "Xvfb not available";
  TempHome home;
  DefaultsStore store(home / "defaults.json");
  ManualScheduler clock;
  NimbarOnboardingHost neutral;
  NimbarOnboarding flow(neutral, {&store, &store}, clock, false);
  NimbarOnboardingWindows windows(flow);
  windows.reducesMotion = [] { return true; };
  flow.setHost(windows);
  auto background = wall();
  settle(300);

  // The welcome covers the screen and shows the sky (its glows), not black.
  flow.show(false, false);
  settle(800);
  const QImage welcome =
      screenshot(privateDisplay(), test::binaryDir().parent_path() / "renders" / "onboarding-x11-welcome.png");
  ASSERT_FALSE(welcome.isNull());
  double blue = 0;
  for (int y = 450; y < 650; ++y)
    for (int x = 100; x < 300; ++x) blue += welcome.pixelColor(x, y).blueF();
  EXPECT_GT(blue / (200 * 200), 0.1);

  flow.go(Step::connect, false);
  settle(800);
  screenshot(privateDisplay(), test::binaryDir().parent_path() / "renders" / "onboarding-x11-connect.png");
  flow.go(Step::first, false);
  settle(800);
  const QRect frame = windows.window()->geometry();
  const QImage shot = screenshot(privateDisplay(), home / "first.png");
  ASSERT_FALSE(shot.isNull());
  shot.save(QString::fromStdString((test::binaryDir().parent_path() / "renders" / "onboarding-x11-first.png").string()));
  struct Case {
    QPoint at;
    bool shows;
    const char* where;
  };
  const int m = 32;
  const Case cases[] = {
      {frame.topLeft() + QPoint(4, 4), true, "the margin"},
      {frame.topLeft() + QPoint(m + 1, m + 1), true, "the card's rounded corner"},
      {frame.topRight() + QPoint(-m - 1, m + 1), true, "the other corner"},
      {frame.bottomLeft() + QPoint(m + 1, -m - 1), true, "a lower corner"},
      {frame.center(), false, "the card"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(near(shot.pixelColor(c.at), behind), c.shows) << c.where << " " << shot.pixelColor(c.at).name().toStdString();
  flow.finish();
}

}  // namespace

int main(int argc, char** argv) { return nimbar::test::runOnPrivateX11(argc, argv, true); }
