/*
 * Picks the Qt platform through the environment before the application object is built, as Qt
 * reads it then, and runs the tests inside that object. runOnPrivateX11() sets gDisplay before the
 * tests start, and the helpers read it from there.
 */
#include "x11_test_app.h"

#include "xvfb_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace nimbar::test {

namespace {
std::string gDisplay;
}  // namespace

int runOnPrivateX11(int argc, char** argv, bool widgets) {
  ::testing::InitGoogleTest(&argc, argv);
  // Test discovery only lists the tests: no server needed for that.
  std::unique_ptr<XvfbServer> server;
  if (!GTEST_FLAG_GET(list_tests)) server = std::make_unique<XvfbServer>("1280x800x24");
  if (server && server->ok()) {
    gDisplay = server->display();
    ::setenv("DISPLAY", gDisplay.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  } else {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  int code = 0;
  // Each application lives in an inner block, so it is gone before `server`, declared further out,
  // is destroyed.
  if (widgets) {
    QApplication app(argc, argv);
    code = RUN_ALL_TESTS();
  } else {
    QGuiApplication app(argc, argv);
    code = RUN_ALL_TESTS();
  }
  return code;
}

const std::string& privateDisplay() { return gDisplay; }

bool xdotool(const std::string& args) {
  const std::string command = "DISPLAY=" + gDisplay + " xdotool " + args + " 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

void settle(int ms) {
  QElapsedTimer timer;
  timer.start();
  // processEvents() returns early once nothing is pending, so it is repeated until the time is up,
  // with a short sleep against spinning.
  while (timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

}  // namespace nimbar::test
