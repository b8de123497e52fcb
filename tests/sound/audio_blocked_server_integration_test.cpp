// A sound server that accepts the connection and never answers holds no
// caller: plays return before the 2 s check gives up, which logs once.
#include "sound/nimbar_audio.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QLocalServer>
#include <QTimer>
#include <QLocalSocket>

using namespace nimbar;
using namespace nimbar::test;

namespace {

// Runs the event loop for about `ms`.
void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}
}  // namespace

TEST(AudioBlockedServer, PlaysReturnAndTheCheckGivesUp) {
  TempHome home;
  QLocalServer silent;
  std::vector<QLocalSocket*> held;
  QObject::connect(&silent, &QLocalServer::newConnection, [&] {
    while (auto* socket = silent.nextPendingConnection()) held.push_back(socket);
  });
  const auto path = home / "silent.sock";
  ASSERT_TRUE(silent.listen(QString::fromStdString(path.string())));
  qputenv("PULSE_SERVER", QByteArray::fromStdString("unix:" + path.string()));
  testing::internal::CaptureStderr();
  NimbarAudio audio;
  audio.playCue(NimbarCue::done, 100, false);
  audio.play(440, false, 100);
  // Back on the main thread at once: the server has not been given up yet.
  const bool connected = waitUntil([&] { return !held.empty(); }, 1000);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(connected);
  EXPECT_EQ(log, "");
  testing::internal::CaptureStderr();
  spin(4000);  // the check gives up after 2 s
  audio.playCue(NimbarCue::question, 100, false);
  log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Zarn Nimbar no sound output (the sound server did not answer within 2 s)"), std::string::npos)
      << log;
}
