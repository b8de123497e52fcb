// Pictures in other programs' files (icons, journal pictures) are read
// through the regular-file reader and decoded at a bounded size.
#include "core/gui/picture_file.h"
#include "hostile_inputs.h"
#include "temp_home.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <memory>

namespace nimbar::test {
namespace {

namespace fs = std::filesystem;

std::string png(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

const std::string kSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="8"><rect width="16" height="8" fill="red"/></svg>)";

TEST(PictureFile, DecodesBitmapsAndVectorsWithinTheFit) {
  struct Case {
    const char* name;
    std::string bytes;
    std::uint64_t limit;
    QSize fit;
    QSize size;  // empty: no picture
  };
  const Case cases[] = {
      {"a small bitmap is not scaled up", png(4, 4), 1 << 20, {64, 64}, {4, 4}},
      {"a large bitmap is scaled down, in proportion", png(200, 100), 1 << 20, {64, 64}, {64, 32}},
      {"no fit keeps the size", png(200, 100), 1 << 20, {}, {200, 100}},
      {"a vector picture is drawn to fit", kSvg, 1 << 20, {64, 64}, {64, 32}},
      {"a vector picture without a fit keeps its size", kSvg, 1 << 20, {}, {16, 8}},
      {"no picture", "plain text", 1 << 20, {64, 64}, {}},
      {"a file above the limit", png(4, 4), 16, {64, 64}, {}},
  };
  TempHome home;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(home / "picture", c.bytes);
    const auto image = readPictureFile(home / "picture", c.limit, c.fit);
    EXPECT_EQ(image ? image->size() : QSize(), c.size);
  }
  writeText(home / "icon.png", png(128, 128));
  const auto icon = readIconFile(home / "icon.png");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->size(), QSize(nimbarIconEdge, nimbarIconEdge));
  EXPECT_FALSE(readIconFile(home / "missing.png"));
}

TEST(PictureFile, APathThatIsNoFileIsNoPicture) {
  for (auto kind : {NotAFile::fifo, NotAFile::deviceLink, NotAFile::folder}) {
    SCOPED_TRACE(notAFileName(kind));
    TempHome home;
    placeNotAFile(home / "icon.png", kind);
    auto found = std::make_shared<bool>(true);
    ASSERT_TRUE(returnsAtAll([found, path = home / "icon.png"] { *found = readIconFile(path).has_value(); }));
    EXPECT_FALSE(*found);
  }
}

}  // namespace
}  // namespace nimbar::test
