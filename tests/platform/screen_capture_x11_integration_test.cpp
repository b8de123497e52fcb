/*
 * Takes one screenshot on a private X server, waits for the callback, then decodes the PNG and
 * compares its size and one pixel with what that server shows.
 */
#include "platform/screen_capture_linux.h"
#include "temp_home.h"
#include "x11_test_app.h"
#include "required_tools.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

namespace nimbar {
namespace {

// On X11 the screen is grabbed in-process: PNG data of the whole screen,
// handed over later on the main thread.
TEST(ScreenCaptureX11, GrabsTheScreenAsPng) {
  if (test::privateDisplay().empty()) NIMBAR_SKIP_MISSING_TOOL("Xvfb not available");
  // With this portal name a capture off X11 is unavailable, so available() rests on the X server
  // alone.
  LinuxScreenCapture capture(QStringLiteral("test.nimbar.no-portal"));
  ASSERT_TRUE(capture.available());

  std::vector<ScreenCaptureResult> results;
  capture.capture(nullptr, [&](ScreenCaptureResult r) { results.push_back(std::move(r)); });
  EXPECT_TRUE(results.empty()) << "the answer comes from the event loop";
  ASSERT_TRUE(test::waitUntil([&] { return !results.empty(); }));
  // Leaves time for a wrong second answer before the results are counted.
  test::settle(50);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].png.has_value()) << results[0].error;

  const QImage image = QImage::fromData(*results[0].png, "PNG");
  EXPECT_EQ(image.size(), QGuiApplication::primaryScreen()->size());
  // The check above follows whatever Qt reports; this one pins the private display's real size.
  EXPECT_EQ(image.size(), QSize(1280, 800));
  EXPECT_EQ(QColor(image.pixel(5, 5)), QColor(Qt::white)) << "the server's white root window";
}

}  // namespace
}  // namespace nimbar

int main(int argc, char** argv) { return nimbar::test::runOnPrivateX11(argc, argv); }
