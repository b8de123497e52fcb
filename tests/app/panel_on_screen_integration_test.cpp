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

// The window the X server finds under a point (0 for the root window).
long windowAt(const std::string& display, int x, int y) {
  std::string command = "DISPLAY=" + display + " xdotool mousemove " + std::to_string(x) + " " +
                        std::to_string(y) + " getmouselocation --shell 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char line[256];
  long window = -1;
  while (std::fgets(line, sizeof line, pipe))
    if (std::sscanf(line, "WINDOW=%ld", &window) == 1) break;
  ::pclose(pipe);
  return window;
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

  // Only the body takes the pointer: beside and below it the pointer reaches
  // the root window, although the panel's window spans those points.
  if (std::system("command -v xdotool >/dev/null") == 0) {
    const long root = windowAt(x.display(), 5, 700);
    const long onBody = windowAt(x.display(), 640, 10);
    EXPECT_NE(onBody, root);
    EXPECT_EQ(windowAt(x.display(), first - 20, 10), root);
    EXPECT_EQ(windowAt(x.display(), 640, 60), root);
  }

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0);
}

}  // namespace
}  // namespace nimbar
