// Decoding look pictures (GIF delays from fixtures written here) and the
// crops measured from their opaque pixels.
#include "cat/cat_crops.h"
#include "hostile_inputs.h"
#include "temp_home.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace nimbar {
namespace {

namespace fs = std::filesystem;

// A transparent picture with one opaque rectangle of the given alpha.
fs::path picture(const fs::path& file, QSize size, QRect opaque, int alpha = 255) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.fillRect(opaque, QColor(200, 80, 40, alpha));
  p.end();
  EXPECT_TRUE(image.save(QString::fromStdString(file.string())));
  return file;
}

struct CatCrops : ::testing::Test {
  test::TempHome home;
  fs::path at(const std::string& name) const { return home.path() / name; }
  fs::path gif(const std::string& name, int frames, int delay) {
    std::ofstream(at(name), std::ios::binary) << test::animatedGif(frames, delay);
    return at(name);
  }
};

TEST_F(CatCrops, AlphaThreshold) {
  const auto faint = picture(at("faint.png"), {40, 40}, {10, 10, 5, 5}, 24);
  const auto seen = picture(at("seen.png"), {40, 40}, {10, 10, 5, 5}, 25);
  EXPECT_FALSE(catSkinMeasure(faint));
  const auto m = catSkinMeasure(seen);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->size, QSizeF(40, 40));
  EXPECT_EQ(m->box, QRectF(10, 10, 5, 5));
  EXPECT_FALSE(catSkinMeasure(at("missing.png")));
}

TEST_F(CatCrops, FilesOfOneSizeShareOneCrop) {
  const auto a = picture(at("a.png"), {400, 400}, {100, 100, 100, 100});
  const auto b = picture(at("b.png"), {400, 400}, {150, 120, 100, 100});
  const auto other = picture(at("c.png"), {200, 100}, {50, 25, 100, 50});
  const auto crops = catSkinCrops({a, b, other, at("missing.png")});
  ASSERT_EQ(crops.size(), 3u);
  // The union (100, 100, 150, 120) padded to a square of 162, about its
  // centre; 400 pixels are examined on 128 cells, so within a cell.
  const double cellShare = 400.0 / 128 / 400 * 1.08;
  for (const char* name : {"a.png", "b.png"}) {
    const QRectF c = crops.at(name);
    EXPECT_NEAR(c.x(), 0.235, cellShare) << name;
    EXPECT_NEAR(c.y(), 0.1975, cellShare) << name;
    EXPECT_NEAR(c.width(), 0.405, cellShare) << name;
    EXPECT_EQ(c.width(), c.height()) << name;  // a square: same share of a square frame
  }
  EXPECT_EQ(crops.at("a.png"), crops.at("b.png"));
  // The 200 x 100 picture is cropped on its own: a square of 108 around (100, 50).
  const QRectF c = crops.at("c.png");
  EXPECT_NEAR(c.x(), (100 - 54) / 200.0, 1e-9);
  EXPECT_NEAR(c.y(), (50 - 54) / 100.0, 1e-9);  // reaches above the frame
  EXPECT_NEAR(c.width(), 108 / 200.0, 1e-9);
  EXPECT_NEAR(c.height(), 108 / 100.0, 1e-9);
}

TEST_F(CatCrops, LargePicturesAreExaminedOnASmallGrid) {
  // 1000 x 500 is examined on 128 x 64 cells; the box comes back in pixels.
  const auto big = picture(at("big.png"), {1000, 500}, {250, 125, 500, 250});
  const auto m = catSkinMeasure(big);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->size, QSizeF(1000, 500));
  const double kx = 1000.0 / 128, ky = 500.0 / 64;
  EXPECT_NEAR(m->box.x(), 32 * kx, kx);
  EXPECT_NEAR(m->box.y(), 16 * ky, ky);
  EXPECT_NEAR(m->box.width(), 64 * kx, 2 * kx);
  EXPECT_NEAR(m->box.height(), 32 * ky, 2 * ky);
  // The grid is a whole number of cells: box edges fall on multiples of k.
  EXPECT_NEAR(std::fmod(m->box.x(), kx), 0, 1e-9);
  // A small picture is never enlarged: one cell a pixel.
  const auto small = catSkinMeasure(picture(at("small.png"), {100, 50}, {3, 7, 1, 1}));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->box, QRectF(3, 7, 1, 1));
}

TEST_F(CatCrops, BoxOfNothingAndOfEmptyImages) {
  EXPECT_FALSE(catSkinBox({}, {10, 10}, {10, 10}));
  QImage clear(10, 10, QImage::Format_ARGB32);
  clear.fill(Qt::transparent);
  EXPECT_FALSE(catSkinBox({clear}, {10, 10}, {10, 10}));
}

TEST_F(CatCrops, GifDelays) {
  const auto quick = gif("quick.gif", 3, 5);
  const auto frames = catSkinDecode(quick);
  ASSERT_EQ(frames.size(), 3u);
  for (const auto& f : frames) EXPECT_DOUBLE_EQ(f.seconds, 0.05);
  EXPECT_EQ(frames[0].image.size(), QSize(8, 8));

  const auto zero = catSkinDecode(gif("zero.gif", 2, 0));
  ASSERT_EQ(zero.size(), 2u);
  for (const auto& f : zero) EXPECT_DOUBLE_EQ(f.seconds, 0.02);

  const auto single = catSkinDecode(gif("single.gif", 1, 7));
  ASSERT_EQ(single.size(), 1u);
  EXPECT_DOUBLE_EQ(single[0].seconds, 0.18);

  const auto long40 = gif("forty.gif", 40, 10);
  EXPECT_EQ(catSkinDecode(long40).size(), 40u);
  EXPECT_EQ(catSkinDecode(long40, 30).size(), 30u);
  EXPECT_TRUE(catSkinMeasure(long40));

  // A still picture lasts 0.18 s.
  const auto still = catSkinDecode(picture(at("still.png"), {4, 4}, {0, 0, 4, 4}));
  ASSERT_EQ(still.size(), 1u);
  EXPECT_DOUBLE_EQ(still[0].seconds, 0.18);
  EXPECT_TRUE(catSkinDecode(at("missing.gif")).empty());
}

// A look's picture that is no regular file decodes to nothing and is no
// animation, and the look returns: Qt's own open of a FIFO nobody writes
// would hold the picture queue for good.
TEST_F(CatCrops, APictureThatIsNoFileDecodesToNothing) {
  for (auto kind : {test::NotAFile::fifo, test::NotAFile::deviceLink, test::NotAFile::folder}) {
    SCOPED_TRACE(test::notAFileName(kind));
    const auto file = at("calm.gif");
    test::placeNotAFile(file, kind);
    auto seen = std::make_shared<std::pair<size_t, bool>>();
    ASSERT_TRUE(test::returnsAtAll([seen, file] { *seen = {catSkinDecode(file).size(), catSkinAnimated(file)}; }));
    EXPECT_EQ(*seen, std::make_pair(size_t(0), false));
  }
  const auto file = gif("moving.gif", 3, 5);
  EXPECT_TRUE(catSkinAnimated(file));
  EXPECT_EQ(catSkinDecode(file).size(), 3u);
}

}  // namespace
}  // namespace nimbar
