/*
 * Checks how clip looks play, first on fake players and then on real clips. The list tests replace
 * the player factory, so a test can end, fail or feed a player by hand and read back what it was
 * given to load. The fixture tests import generated clips into a temporary wardrobe, wear them and
 * poll rendered widgets for the clips' colours, because playback runs at its own pace. The last
 * one follows sampling: a first thumbnail request gives nothing, a signal announces the picture,
 * and a later request returns it.
 */
#include "cat/cat_crops.h"
#include "cat/cat_wardrobe.h"
#include "model_host.h"
#include "tabs/cat/agent_cat.h"
#include "platform/video_clips.h"
#include "platform/video_clips_fake.h"
#include "tabs/cat/cat_skin_video.h"
#include "tabs/cat/cat_skin_view.h"
#include "temp_home.h"
#include "test_clips.h"
#include "required_tools.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

#include <fstream>

namespace nimbar {
namespace {

// Long enough for a clip to load and play on a busy machine.
constexpr int kPlaying = 10000;

namespace fs = std::filesystem;
using Clips = std::vector<fs::path>;
using Crops = std::vector<std::optional<QRectF>>;

// Every player made while it lives is a fake the test holds.
struct FakePlayers {
  // Pointers without ownership, in the order the players were made. Each view owns its player, so
  // an entry is valid only while that view lives.
  std::vector<FakeVideoPlayer*> made;
  // Installs the fake factory and keeps the one it replaces. The lambda holds this object's
  // address, so the destructor has to put the earlier factory back.
  VideoPlayerFactory previous = setVideoPlayerFactory([this] {
    auto player = std::make_unique<FakeVideoPlayer>();
    // The address is noted before the pointer is moved out to the view.
    made.push_back(player.get());
    return std::unique_ptr<VideoPlayer>(std::move(player));
  });
  ~FakePlayers() { setVideoPlayerFactory(previous); }
};

QImage filled(QColor colour) {
  QImage picture(20, 20, QImage::Format_ARGB32);
  picture.fill(colour);
  return picture;
}

TEST(CatSkinVideoList, APlayListLoopsOnItsOwnPlayersEnds) {
  FakePlayers fakes;
  CatSkinVideo view;
  CatSkinVideo other;
  view.show({}, {}, true);
  EXPECT_TRUE(fakes.made.empty()) << "no player before the first clip";
  view.show({"a.mov", "b.mov", "c.mov"}, {std::nullopt, std::nullopt, std::nullopt}, true);
  ASSERT_EQ(fakes.made.size(), 1u);
  FakeVideoPlayer& player = *fakes.made[0];
  // A fake logs each clip it is given, an empty one included, so the counts below tell a reload
  // from a clip that was kept.
  ASSERT_EQ(player.loads.size(), 1u);
  EXPECT_EQ(player.clip(), fs::path("a.mov"));
  EXPECT_TRUE(player.playing());

  // Three clips play 0, 1, 2, 0; each new clip plays at once.
  for (const char* next : {"b.mov", "c.mov", "a.mov"}) {
    player.finish();
    EXPECT_EQ(player.clip(), fs::path(next));
    EXPECT_TRUE(player.playing()) << next;
  }
  EXPECT_EQ(view.index(), 0u);

  // Another view's player ending does not move this list.
  other.show({"x.mov"}, {std::nullopt}, true);
  fakes.made[1]->finish();
  EXPECT_EQ(view.index(), 0u);
  // The four loads are a, b, c and a again; the other view's clip went to its own player.
  EXPECT_EQ(player.loads.size(), 4u);

  // Equal lists change nothing; new crops keep the clip and its place.
  view.show({"a.mov", "b.mov", "c.mov"}, {QRectF(0.25, 0.25, 0.5, 0.5), std::nullopt, std::nullopt}, true);
  EXPECT_EQ(player.loads.size(), 4u);
  // One play for each of the four loads. The new crop caused neither a load nor another play.
  EXPECT_EQ(player.plays, 4);

  // Not playing pauses without reloading; playing again resumes the clip.
  view.show({"a.mov", "b.mov", "c.mov"}, {QRectF(0.25, 0.25, 0.5, 0.5), std::nullopt, std::nullopt}, false);
  EXPECT_FALSE(player.playing());
  EXPECT_EQ(player.pauses, 1);
  view.show({"a.mov", "b.mov", "c.mov"}, {QRectF(0.25, 0.25, 0.5, 0.5), std::nullopt, std::nullopt}, true);
  EXPECT_TRUE(player.playing());
  EXPECT_EQ(player.loads.size(), 4u);

  // One clip loops; an empty list leaves the player without a clip.
  view.show({"solo.mp4"}, {std::nullopt}, true);
  player.finish();
  player.finish();
  // Four loads before, one for the new list and one for each of the two endings make seven: a
  // single clip loops by being loaded again.
  EXPECT_EQ(player.loads.size(), 7u);
  EXPECT_EQ(player.clip(), fs::path("solo.mp4"));
  EXPECT_TRUE(player.playing());
  view.show({}, {}, true);
  // The player is told to drop its clip by a load without a value, and is not destroyed.
  EXPECT_EQ(player.loads.back(), std::nullopt);
  EXPECT_FALSE(player.playing());

  // A list loaded while not playing rests on its first clip.
  view.show({"a.mov"}, {std::nullopt}, false);
  EXPECT_EQ(player.clip(), fs::path("a.mov"));
  EXPECT_FALSE(player.playing());
}

TEST(CatSkinVideoList, FailedClipsArePassedOverAndAllFailedDrawsNothing) {
  FakePlayers fakes;
  CatSkinView view;
  view.resize(40, 40);
  int changes = 0;
  QObject::connect(&view, &CatSkinView::drawsChanged, [&] { ++changes; });
  // The bad clip comes first, so the view has to get past it before it has anything to draw.
  view.setShow(CatSkinVideoShow{{"bad.mov", "good.mp4"}, {std::nullopt, std::nullopt}}, true);
  ASSERT_NE(view.video(), nullptr);
  FakeVideoPlayer& player = *fakes.made.at(0);
  EXPECT_FALSE(view.draws()) << "nothing to draw before the first picture";
  player.fail();
  EXPECT_EQ(player.clip(), fs::path("good.mp4"));
  EXPECT_TRUE(player.playing());
  player.show(filled(Qt::green));
  EXPECT_TRUE(view.draws());
  // The signal fires when the answer of draws() changes: the first failure changed nothing, and
  // the first picture did.
  EXPECT_EQ(changes, 1);

  // The good clip loops past the bad one; when it fails too, all is off.
  player.finish();
  EXPECT_EQ(player.clip(), fs::path("bad.mov"));
  // A clip that failed is tried again on the next round. Its second failure does not stop the
  // list, since the other clip has not failed yet; only when that one fails too is everything off.
  player.fail();
  EXPECT_EQ(player.clip(), fs::path("good.mp4"));
  player.fail();
  EXPECT_TRUE(view.video()->stopped());
  EXPECT_FALSE(view.draws());
  EXPECT_EQ(player.clip(), std::nullopt);
  // One change when the first picture came and one when the last clip failed; the failures of
  // bad.mov added none.
  EXPECT_EQ(changes, 2);

  // A picture show puts the player away without a clip.
  view.setShow(CatSkinImageShow{filled(Qt::red), std::nullopt}, true);
  EXPECT_TRUE(view.draws());
  EXPECT_FALSE(view.video()->isVisible());
  EXPECT_EQ(player.clip(), std::nullopt);
}

TEST(CatSkinVideoList, AClipsCropFillsTheCentredSquare) {
  FakePlayers fakes;
  CatSkinVideo view;
  view.resize(100, 80);
  QImage picture(20, 20, QImage::Format_ARGB32);
  picture.fill(Qt::blue);
  // Paints the top left quarter, pixels 0 to 9 both ways, red on blue. The crop of half the width
  // and height from the corner covers exactly that part.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) picture.setPixelColor(x, y, Qt::red);
  view.show({"a.mov"}, {QRectF(0, 0, 0.5, 0.5)}, true);
  fakes.made.at(0)->show(picture);
  QImage shot(view.size(), QImage::Format_ARGB32);
  shot.fill(Qt::transparent);
  view.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
  // The red quarter fills the 80 x 80 square in the middle; the sides stay clear.
  EXPECT_EQ(shot.pixelColor(11, 1), QColor(Qt::red));
  // The square starts at x = (100 - 80) / 2 = 10 and ends at 89, so this point and the one above
  // lie just inside opposite corners, while x = 5 and x = 95 fall in the sides.
  EXPECT_EQ(shot.pixelColor(88, 78), QColor(Qt::red));
  EXPECT_EQ(shot.pixelColor(5, 40).alpha(), 0);
  EXPECT_EQ(shot.pixelColor(95, 40).alpha(), 0);
  // Without the crop the whole picture fits: blue shows too.
  view.show({"a.mov"}, {std::nullopt}, true);
  shot.fill(Qt::transparent);
  view.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
  // Uncropped, the 20 x 20 picture is scaled by 4, so this point shows picture pixel (15, 15),
  // outside the red quarter.
  EXPECT_EQ(shot.pixelColor(70, 60), QColor(Qt::blue));
  EXPECT_EQ(fakes.made.at(0)->loads.size(), 1u) << "a new crop keeps the clip";
}

// ---- the real player on clips made by ffmpeg ----

QImage grab(QWidget& w, const QString& name) {
  // Handles waiting events first, so a picture the player has just delivered is on the widget
  // before it is rendered. The ground is transparent, which lets callers tell painted pixels from
  // empty ones. Repeated polls under one name overwrite the file, leaving the last shot.
  QCoreApplication::processEvents();
  QImage image(w.size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  w.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  p.end();
  const QString dir = QString(NIMBAR_BINARY_DIR) + "/renders/cat";
  QDir().mkpath(dir);
  image.save(dir + "/" + name + ".png");
  return image;
}

// Encoding shifts colours a little, so each channel may differ by up to 23.
bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 && std::abs(a.blue() - b.blue()) < 24;
}

struct CatSkinVideoPlays : ::testing::Test {
  test::TempHome home;
  // Declared after home, so the wardrobe is made once its folder exists and is destroyed before it
  // is removed.
  std::unique_ptr<CatWardrobe> wardrobe = std::make_unique<CatWardrobe>(home.path() / "wardrobe", false);

  // Wears a look of these files (copied in by the wardrobe).
  void wearLook(const std::vector<fs::path>& files) {
    // The file names decide the moods: working.mp4 fills working, and waiting_1.mp4 and
    // waiting_2.mp4 together fill waiting. An import that fails ends only this helper.
    const auto id = wardrobe->importSkin(files, std::nullopt);
    ASSERT_TRUE(id);
    CatOutfit outfit;
    outfit.skin = id;
    wardrobe->wear(outfit);
  }
};

TEST_F(CatSkinVideoPlays, AClipLookPlaysItsPicturesOverThePixelCat) {
  if (auto missing = test::videoMissing(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  const fs::path clip = home.path() / "working.mp4";
  // Two solid colours of 0.6 seconds each, so the colour on the widget tells which part of the
  // clip is playing.
  ASSERT_TRUE(test::makeTestClip(clip, {{QColor(220, 30, 30), 0.6}, {QColor(30, 60, 220), 0.6}}, 48, 48));
  wearLook({clip});

  CatSettingsPreview preview(*wardrobe, AgentCatMood::working, true, 6);
  preview.resize(120, 120);
  preview.show();
  EXPECT_FALSE(preview.showsLook()) << "the pixel cat shows until the clip's first picture";
  const QImage waiting = grab(preview, "video-look-before");
  EXPECT_NE(waiting, QImage());

  // The clip's colours follow each other on the widget, then it starts over.
  ASSERT_TRUE(test::waitUntil([&] { return preview.showsLook(); }, kPlaying));
  std::vector<QColor> seen;
  const auto sawColour = [&](QColor colour, const QString& name) {
    return test::waitUntil([&] {
      const QImage shot = grab(preview, name);
      seen.push_back(shot.pixelColor(60, 60));
      // The centre and a point near the corner both have to match, which shows that the clip
      // covers the widget and no pixel cat is left around it.
      return near(seen.back(), colour) && near(shot.pixelColor(5, 5), colour);
    }, kPlaying);
  };
  EXPECT_TRUE(sawColour(QColor(220, 30, 30), "video-look-red"));
  EXPECT_TRUE(sawColour(QColor(30, 60, 220), "video-look-blue"));
  // Red after blue can only come from a new start, because the clip has a single red part at its
  // beginning.
  EXPECT_TRUE(sawColour(QColor(220, 30, 30), "video-look-red-again")) << "the single clip loops";
  EXPECT_TRUE(preview.look()->video()->playing());
  EXPECT_FALSE(preview.findChild<CatPixelPreview*>()->isVisible());
}

TEST_F(CatSkinVideoPlays, APlayListReachesItsSecondClipAndComesBack) {
  if (auto missing = test::videoMissing(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  const fs::path first = home.path() / "waiting_1.mp4";
  const fs::path second = home.path() / "waiting_2.mp4";
  ASSERT_TRUE(test::makeTestClip(first, {{QColor(240, 200, 30), 0.4}}));
  ASSERT_TRUE(test::makeTestClip(second, {{QColor(140, 40, 200), 0.4}}));
  wearLook({first, second});

  CatSettingsPreview preview(*wardrobe, AgentCatMood::waiting, true, 6);
  preview.resize(100, 100);
  preview.show();
  ASSERT_TRUE(test::waitUntil([&] { return preview.showsLook(); }, kPlaying));
  CatSkinVideo& video = *preview.look()->video();
  ASSERT_EQ(video.clips().size(), 2u);
  const auto shows = [&](size_t index, QColor colour, const QString& name) {
    // Index and colour are checked in the same poll, so neither a moved index with the old picture
    // nor the reverse is enough.
    return test::waitUntil([&] { return video.index() == index && near(grab(preview, name).pixelColor(50, 50), colour); }, kPlaying);
  };
  EXPECT_TRUE(shows(1, QColor(140, 40, 200), "video-list-second"));
  // Asked for after the second clip was seen, so the first one returning means the list wrapped
  // around.
  EXPECT_TRUE(shows(0, QColor(240, 200, 30), "video-list-first-again"));
}

TEST_F(CatSkinVideoPlays, TheBarsCatPlaysAClipLookAndRestsWhenStill) {
  if (auto missing = test::videoMissing(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  const fs::path clip = home.path() / "calm.mp4";
  ASSERT_TRUE(test::makeTestClip(clip, {{QColor(230, 120, 20), 0.5}, {QColor(20, 180, 160), 0.5}}, 40, 40));
  wearLook({clip});
  test::ModelHost host;
  NimbarModel& model = host.make();
  // The preferences are copied, changed and assigned back as a whole; the second half of the test
  // does the same to turn the animation off.
  auto pref = *model.pref;
  pref.pixelAnim = true;
  model.pref = pref;

  AgentCat cat(model, *wardrobe, 6);
  const QPoint middle(cat.width() / 2, cat.height() / 2);
  ASSERT_TRUE(test::waitUntil([&] { return cat.video().hasPicture(); }, kPlaying));
  EXPECT_TRUE(cat.video().playing());
  const auto sawColour = [&](QColor colour, const QString& name) {
    return test::waitUntil([&] { return near(grab(cat, name).pixelColor(middle), colour); }, kPlaying);
  };
  EXPECT_TRUE(sawColour(QColor(230, 120, 20), "video-bar-orange"));
  EXPECT_TRUE(sawColour(QColor(20, 180, 160), "video-bar-teal"));

  // A still cat pauses its clip.
  pref.pixelAnim = false;
  model.pref = pref;
  // Ticked by hand, so the cat takes up the changed preference without waiting for a timer.
  cat.tick();
  EXPECT_FALSE(cat.video().playing());
  // The clip stays loaded while paused, and its path is the wardrobe's own copy of the file.
  EXPECT_EQ(cat.video().clips(), std::vector<fs::path>{wardrobe->skin()->frames.at("calm").front()});
}

TEST_F(CatSkinVideoPlays, ABrokenClipLeavesThePixelCat) {
  if (auto missing = test::videoMissing(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  const fs::path clip = home.path() / "calm.mov";
  // The text is written out when the temporary stream ends with the statement. The file is
  // accepted on import all the same, and the failure appears only when a player tries it.
  std::ofstream(clip) << "this is no video";
  wearLook({clip});

  CatSettingsPreview preview(*wardrobe, AgentCatMood::calm, true, 6);
  preview.resize(120, 120);
  preview.show();
  // Taken before waiting, as the view already has its video widget while the clip is still being
  // tried.
  CatSkinVideo* video = preview.look()->video();
  ASSERT_NE(video, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return video->stopped(); }, kPlaying));
  EXPECT_FALSE(preview.showsLook());
  EXPECT_TRUE(preview.findChild<CatPixelPreview*>()->isVisible());
  const QImage shot = grab(preview, "video-look-broken");
  // Counts the pixels that were painted at all. The shot has 14400, so more than 500 rules out an
  // empty widget without tying the test to the cat's exact shape.
  int opaque = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) opaque += shot.pixelColor(x, y).alpha() > 0;
  EXPECT_GT(opaque, 500) << "the pixel cat is drawn";
}

TEST_F(CatSkinVideoPlays, AClipIsThumbnailedAndMeasuredOffTheMainThread) {
  if (auto missing = test::videoMissing(); !missing.empty()) NIMBAR_SKIP_MISSING_TOOL(missing);
  installCatVideoSampler();
  const fs::path clip = home.path() / "done.m4v";
  ASSERT_TRUE(test::makeTestClip(clip, {{QColor(40, 200, 40), 0.3}, {QColor(200, 200, 40), 0.3}}, 64, 32));
  std::vector<fs::path> ready;
  QObject::connect(wardrobe.get(), &CatWardrobe::thumbnailReady, [&](const fs::path& file) { ready.push_back(file); });
  // The first request only starts the sampling and returns nothing; the signal connected above
  // names the file once its picture is there.
  EXPECT_FALSE(wardrobe->thumbnail(clip)) << "sampled on the wardrobe's thread";
  ASSERT_TRUE(test::waitUntil([&] { return !ready.empty(); }, kPlaying));
  EXPECT_EQ(ready, std::vector<fs::path>{clip});
  auto thumb = wardrobe->thumbnail(clip);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->size(), QSize(64, 32));
  // The picture comes from the start of the clip, where it is green and not yet yellow.
  EXPECT_TRUE(near(thumb->pixelColor(32, 16), QColor(40, 200, 40)));

  // An opaque clip's box is its whole frame: the crop is the padded square
  // around it, measured on the worker and written into the look.
  const auto measured = catSkinMeasure(clip);
  ASSERT_TRUE(measured);
  EXPECT_EQ(measured->size, QSizeF(64, 32));
  EXPECT_EQ(measured->box, QRectF(0, 0, 64, 32));
  wearLook({clip});
  ASSERT_TRUE(test::waitUntil([&] { return wardrobe->skin() && !wardrobe->skin()->crops.empty(); }, kPlaying));
  const auto crop = wardrobe->skin()->crop(wardrobe->skin()->frames.at("done").front());
  ASSERT_TRUE(crop);
  // The square's side is the longer edge with padding, 64 x 1.08 = 69.12 pixels. As fractions of
  // the frame that is 1.08 of the width and 2.16 of the height, so a crop may be larger than its
  // picture.
  EXPECT_NEAR(crop->width(), 64 * 1.08 / 64, 0.02);
  EXPECT_NEAR(crop->height(), 64 * 1.08 / 32, 0.02);
  // An empty sampler is set so that tests running later do not sample clips through this one.
  setCatVideoSampler({});
}

}  // namespace
}  // namespace nimbar
