#include "child_process.h"
#include "temp_home.h"
#include "xvfb_server.h"

#include <QImage>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace nimbar {
namespace {

// Screenshot of the whole X screen through ImageMagick's import.
QImage screenshot(const std::string& display, const std::filesystem::path& file) {
  std::string command = "import -display " + display + " -window root " + file.string() + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  return QImage(QString::fromStdString(file.string()));
}

bool dark(QRgb pixel) { return qGray(pixel) < 40; }

// The run of dark pixels on row y that contains x, as [first, last].
std::pair<int, int> darkRun(const QImage& image, int x, int y) {
  int first = x, last = x;
  while (first > 0 && dark(image.pixel(first - 1, y))) --first;
  while (last + 1 < image.width() && dark(image.pixel(last + 1, y))) ++last;
  return {first, last};
}

TEST(PanelOnScreen, RealApplicationShowsTheBodyAtTheTopCentre) {
  test::XvfbServer x("1280x800x24");
  if (!x.ok()) GTEST_SKIP() << "Xvfb not available";
  if (std::system("command -v import >/dev/null") != 0) GTEST_SKIP() << "imagemagick not available";
  test::TempHome home;
  auto env = test::environmentWith({{"HOME", home.path().string()},
                                    {"XDG_CONFIG_HOME", home.configHome().string()},
                                    {"DISPLAY", x.display()},
                                    {"QT_QPA_PLATFORM", "xcb"}});
  test::ChildProcess app(test::binaryDir() / "ZarnNimbar", {}, env, home / "app.log");
  ASSERT_TRUE(app.started());

  QImage shot;
  const auto file = home / "screen.png";
  bool shown = test::waitUntil(
      [&] {
        if (!app.running()) return true;
        shot = screenshot(x.display(), file);
        return !shot.isNull() && dark(shot.pixel(640, 4));
      },
      30000);
  ASSERT_TRUE(shown);
  ASSERT_TRUE(app.running()) << test::readText(home / "app.log");
  ASSERT_EQ(shot.width(), 1280);

  // The collapsed body: centred on the screen, hanging from its top edge,
  // as wide as the narrowest bar and as tall as the bar without a top bar.
  auto [first, last] = darkRun(shot, 640, 4);
  EXPECT_NEAR((first + last) / 2.0, 640, 1.5);
  EXPECT_NEAR(last - first + 1, 246, 2);
  EXPECT_TRUE(dark(shot.pixel(640, 25)));
  EXPECT_FALSE(dark(shot.pixel(640, 36)));  // below the 30-point bar
  // Around the body the window is shaped away: the screen shows through.
  EXPECT_FALSE(dark(shot.pixel(first - 20, 4)));
  EXPECT_FALSE(dark(shot.pixel(last + 20, 4)));
  EXPECT_FALSE(dark(shot.pixel(640, 300)));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0);
}

}  // namespace
}  // namespace nimbar
