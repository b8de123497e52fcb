// Without a sound server: one log line, no wait, nothing crashes, and later
// plays stay silent without more lines.
#include "platform/audio_output.h"
#include "sound/nimbar_audio.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

using namespace nimbar;
using namespace nimbar::test;

namespace {

// Runs the event loop for about `ms`.
void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

int lines(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(AudioNoServer, OneLineAndSilence) {
  TempHome home;
  qputenv("PULSE_SERVER", QByteArray::fromStdString("unix:" + (home / "missing.sock").string()));
  testing::internal::CaptureStderr();
  {
    NimbarAudio audio;
    audio.playCue(NimbarCue::done, 100, false);
    spin(300);  // the answer arrives
    audio.play(440, true, 50);
    audio.playJingle(80);
    audio.stop();
    auto files = makeAudioOutput();
    std::optional<bool> outcome;
    files->playFile((home / "x.wav").string(), 1, [&](bool started) { outcome = started; });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 10000));
    EXPECT_FALSE(*outcome);
    EXPECT_FALSE(files->playing());
  }
  QCoreApplication::processEvents();
  const auto log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines(log, "Zarn Nimbar no sound output ("), 1) << log;
  EXPECT_EQ(lines(log, "\n"), 1) << log;
}
