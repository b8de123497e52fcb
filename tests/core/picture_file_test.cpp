// Pictures in other programs' files (icons, journal pictures) are read
// through the regular-file reader and decoded at a bounded size.
#include "core/gui/picture_file.h"
#include "core/main_queue.h"
#include "hostile_inputs.h"
#include "temp_home.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

// Reads that wait until the test opens the gate, counting how often each
// key's read ran.
struct Gate : std::enable_shared_from_this<Gate> {
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
  std::map<std::string, int> runs;

  PictureReads::Read read(const std::string& key, std::optional<QImage> result) {
    return [self = shared_from_this(), key, result] {
      std::unique_lock guard(self->lock);
      ++self->runs[key];
      self->opened.wait(guard, [&] { return self->open; });
      return result;
    };
  }
  void release() {
    std::lock_guard guard(lock);
    open = true;
    opened.notify_all();
  }
  int ran(const std::string& key) {
    std::lock_guard guard(lock);
    return runs[key];
  }
};

// A look-up never waits for the read: it answers none while the read runs,
// starts at most `inFlight` reads, and after the arrival answers from the
// cache (a picture, or a null image for a file that gave none) without
// reading again; a look-up refused for room is taken after the arrival.
TEST(PictureReads, ReadsOffTheMainThreadOnceAndBounded) {
  auto gate = std::make_shared<Gate>();
  const std::shared_ptr<void> opensAtTheEnd(nullptr, [gate](void*) { gate->release(); });
  int arrivals = 0;
  PictureReads reads(2, 1 << 20, [&] { ++arrivals; });
  const QImage red = [] {
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
  }();
  EXPECT_EQ(reads.find("a", gate->read("a", red)), std::nullopt);
  EXPECT_EQ(reads.find("none", gate->read("none", std::nullopt)), std::nullopt);
  EXPECT_EQ(reads.find("c", gate->read("c", red)), std::nullopt) << "no room: refused";
  EXPECT_EQ(reads.find("a", gate->read("a", red)), std::nullopt) << "still reading";
  EXPECT_EQ(reads.reading(), 2u);
  ASSERT_TRUE(waitUntil([&] { return gate->ran("a") == 1 && gate->ran("none") == 1; }));
  EXPECT_EQ(gate->ran("c"), 0);
  EXPECT_EQ(arrivals, 0);

  gate->release();
  ASSERT_TRUE(waitUntil([&] { return arrivals > 0 && reads.reading() == 0; }));
  const auto a = reads.find("a", gate->read("a", red));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->size(), QSize(4, 2));
  const auto none = reads.find("none", gate->read("none", red));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->isNull());
  ASSERT_TRUE(waitUntil([&] { return reads.find("c", gate->read("c", red)).has_value(); }));
  EXPECT_EQ(gate->ran("a"), 1);
  EXPECT_EQ(gate->ran("none"), 1);
  EXPECT_EQ(gate->ran("c"), 1);
}

// Reads of 4 x 2 pictures into a cache that holds `pictures` of them,
// remembering `remembered` keys, noting the step that each announcement
// came in.
struct Viewer {
  static constexpr qsizetype kPicture = 4 * 2 * 4;
  std::vector<std::string> announced;
  std::string step;
  PictureReads reads;
  PictureReads::Read red = [] {
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return std::optional<QImage>(image);
  };

  Viewer(int pictures, std::size_t remembered)
      : reads(4, pictures * kPicture + 8, [this] { announced.push_back(step); }, remembered) {}

  // A look-up that misses the cache, then look-ups until the picture is
  // there; then every announcement queued meanwhile runs.
  void show(const std::string& key, const std::string& label) {
    step = label;
    EXPECT_FALSE(reads.find(key, red)) << label << ": not in the cache, read";
    EXPECT_TRUE(waitUntil([&] { return reads.find(key, red).has_value(); })) << label;
    bool flushed = false;
    onMain([&] { flushed = true; });
    EXPECT_TRUE(waitUntil([&] { return flushed; })) << label;
  }
};

// A picture pushed out of the cache is read again on its next look-up
// without being announced as new, so a viewer that shows more pictures than
// the cache holds is not sent round again by the pictures it pushed out.
// Which keys were answered is remembered for the keys used last: the key
// left unused the longest is forgotten, and its next read counts as new.
TEST(PictureReads, APictureReadAgainIsNoNewsAndTheAnsweredKeysAreBounded) {
  Viewer one(1, 2);
  one.show("a", "a");
  one.show("b", "b");  // the cache holds one picture: a leaves it
  one.show("a", "a again");
  one.show("c", "c");  // b, used longer ago than a, is forgotten
  one.show("a", "a once more");
  one.show("b", "b forgotten");
  EXPECT_EQ(one.announced, (std::vector<std::string>{"a", "b", "c", "b forgotten"}));

  // A look-up answered from the cache counts as a use.
  Viewer two(2, 2);
  two.show("a", "a");
  two.show("b", "b");
  ASSERT_TRUE(two.reads.find("a", two.red));
  two.show("c", "c");  // b is forgotten, and leaves the cache
  two.show("b", "b forgotten");
  EXPECT_EQ(two.announced, (std::vector<std::string>{"a", "b", "c", "b forgotten"}));
}

}  // namespace
}  // namespace nimbar::test
