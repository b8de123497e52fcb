/*
 * Plays and samples short clips that are made on the spot from stretches of plain colour, so a
 * picture's middle pixel tells which part of the clip it came from. The player is followed through
 * its frame, ended and failed signals, which fill counters and lists while the test waits.
 * sampleVideo hands its pictures back directly. Each test is skipped when the video support it
 * needs is missing.
 */
#include "platform/video_clips.h"
#include "temp_home.h"
#include "test_clips.h"
#include "required_tools.h"

#include <gtest/gtest.h>


#include <fstream>

namespace nimbar {
namespace {

// Long enough for a clip to load and play on a busy machine.
constexpr int kPlaying = 10000;

using test::ClipPart;

// Video coding shifts colours slightly, so each channel may be off by up to 23: a red of 255 read
// back as 232 passes, 231 doesn't. Alpha is not compared.
bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 && std::abs(a.blue() - b.blue()) < 24;
}

// For a 32 by 32 picture this is pixel (16, 16), well away from the edges.
QColor centre(const QImage& picture) { return picture.pixelColor(picture.width() / 2, picture.height() / 2); }

TEST(VideoClips, APlayerShowsTheClipsPicturesAndEndsOnce) {
  if (auto missing = test::videoMissing(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::TempHome home;
  const auto clip = home.path() / "two.mp4";
  ASSERT_TRUE(test::makeTestClip(clip, {{QColor(Qt::red), 0.5}, {QColor(Qt::blue), 0.5}}));

  auto player = makeVideoPlayer();
  std::vector<QImage> pictures;
  int ends = 0;
  int failures = 0;
  QObject::connect(player.get(), &VideoPlayer::frame, [&](const QImage& p) { pictures.push_back(p); });
  QObject::connect(player.get(), &VideoPlayer::ended, [&] { ++ends; });
  QObject::connect(player.get(), &VideoPlayer::failed, [&] { ++failures; });
  player->load(clip);
  EXPECT_FALSE(player->playing());
  // Paused, the first picture shows and the clip stays there.
  ASSERT_TRUE(test::waitUntil([&] { return !pictures.empty(); }, kPlaying));
  EXPECT_TRUE(near(centre(pictures.back()), Qt::red));
  EXPECT_EQ(ends, 0);
  // Drops the paused picture, so front() below is the first one shown after play().
  pictures.clear();
  player->play();
  EXPECT_TRUE(player->playing());
  ASSERT_TRUE(test::waitUntil([&] { return ends > 0; }, kPlaying));
  EXPECT_FALSE(player->playing());
  EXPECT_EQ(failures, 0);
  // First and last picture together show that the whole clip ran: red is its first half, blue its
  // second.
  ASSERT_FALSE(pictures.empty());
  EXPECT_EQ(pictures.front().size(), QSize(32, 32));
  EXPECT_TRUE(near(centre(pictures.front()), Qt::red)) << centre(pictures.front()).name().toStdString();
  EXPECT_TRUE(near(centre(pictures.back()), Qt::blue)) << centre(pictures.back()).name().toStdString();

  // Loaded again, it plays again from the start.
  pictures.clear();
  // ends is not reset and already counts the first run, so the wait below asks for more than 1.
  player->load(clip);
  player->play();
  ASSERT_TRUE(test::waitUntil([&] { return ends > 1; }, kPlaying));
  ASSERT_FALSE(pictures.empty());
  EXPECT_TRUE(near(centre(pictures.front()), Qt::red));
}

TEST(VideoClips, ABrokenOrMissingClipFailsWithoutPictures) {
  if (auto missing = test::videoMissing(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::TempHome home;
  const auto broken = home.path() / "broken.mov";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // clip is loaded.
  std::ofstream(broken) << "not a video at all";
  // One file exists but holds no video, the other can't be opened at all; both have to end in the
  // same failed signal.
  for (const auto& clip : {broken, home.path() / "missing.mp4"}) {
    auto player = makeVideoPlayer();
    int pictures = 0;
    int failures = 0;
    QObject::connect(player.get(), &VideoPlayer::frame, [&](const QImage&) { ++pictures; });
    QObject::connect(player.get(), &VideoPlayer::failed, [&] { ++failures; });
    player->load(clip);
    player->play();
    // The failure arrives as a signal after load() and play() have returned, hence the wait before
    // the other checks.
    EXPECT_TRUE(test::waitUntil([&] { return failures > 0; }, kPlaying)) << clip;
    EXPECT_EQ(pictures, 0);
    EXPECT_FALSE(player->playing());
  }
  EXPECT_EQ(sampleVideo(broken, 1, 0), std::nullopt);
  EXPECT_EQ(sampleVideo(home.path() / "missing.mp4", 1, 0), std::nullopt);
}

TEST(VideoClips, SamplesAreTakenAtEvenTimesAndShrunk) {
  if (auto missing = test::videoMissing(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::TempHome home;
  const auto clip = home.path() / "four.m4v";
  ASSERT_TRUE(test::makeTestClip(clip,
                                 {{QColor(Qt::red), 1}, {QColor(Qt::green), 1}, {QColor(Qt::blue), 1},
                                  {QColor(Qt::yellow), 1}},
                                 400, 200));
  // Eight samples over four parts of equal length give two of each colour. The limit of 256
  // applies to the longer side: 400 by 200 is scaled by 0.64 to 256 by 128.
  auto samples = sampleVideo(clip, 8, 256);
  ASSERT_TRUE(samples);
  // The reported size is the clip's own, not that of the shrunk pictures.
  EXPECT_EQ(samples->size, QSizeF(400, 200));
  EXPECT_NEAR(samples->duration, 4, 0.15);
  ASSERT_EQ(samples->frames.size(), 8u);
  const std::vector<QColor> expected{Qt::red, Qt::red, Qt::green, Qt::green, Qt::blue, Qt::blue, Qt::yellow, Qt::yellow};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(samples->frames[i].size(), QSize(256, 128)) << i;
    EXPECT_TRUE(near(centre(samples->frames[i]), expected[i])) << i << " " << centre(samples->frames[i]).name().toStdString();
  }
  // A limit of 0 means no shrinking, so the picture keeps 400 by 200. The single sample comes from
  // the clip's first quarter, which is red.
  auto thumbnail = sampleVideo(clip, 1, 0);
  ASSERT_TRUE(thumbnail);
  ASSERT_EQ(thumbnail->frames.size(), 1u);
  EXPECT_EQ(thumbnail->frames[0].size(), QSize(400, 200));
  EXPECT_TRUE(near(centre(thumbnail->frames[0]), Qt::red));
}

TEST(VideoClips, AClipWithAlphaKeepsItsTransparency) {
  if (auto missing = test::videoMissing(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  test::TempHome home;
  const auto clip = home.path() / "alpha.mov";
  // The blue square covers pixels 8 to 23 both ways, so (1, 1) lies outside it and (16, 16)
  // inside.
  ASSERT_TRUE(test::makeAlphaTestClip(clip, QColor(Qt::blue), QRect(8, 8, 16, 16), 32, 32));
  auto samples = sampleVideo(clip, 1, 0);
  ASSERT_TRUE(samples);
  const QImage& picture = samples->frames.at(0);
  EXPECT_EQ(picture.pixelColor(1, 1).alpha(), 0);
  // An exact comparison, unlike near(): it also requires full opacity inside the square.
  EXPECT_EQ(picture.pixelColor(16, 16), QColor(Qt::blue));
}

}  // namespace
}  // namespace nimbar
