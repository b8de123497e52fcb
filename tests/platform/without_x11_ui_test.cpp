#include "without_x11.h"

#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

// The headless application runs on Qt's offscreen platform.
TEST(PlatformOffscreen, NothingIsAvailable) {
  ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
  QWindow window;
  window.create();
  test::expectNoX11Services(&window);
}

}  // namespace
}  // namespace nimbar
