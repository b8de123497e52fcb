/*
 * Writes pictures and other files into a temporary home and asks agentTranscriptImage for them
 * with a reference, one transcript item and a folder. A result is expected when an item of an
 * accepted role shows the reference as a Markdown image and it leads to a readable local picture.
 * The first test varies reference, role and folder around good files; the second mostly varies the
 * file's name, kind and size. Results are PNG data URLs, which decoded turns back into an image
 * for the size check.
 */
#include "companion/sessions/transcript_image.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>

#include <fstream>

namespace nimbar {
namespace {

namespace fs = std::filesystem;
using Item = bridgeseam::AgentTranscriptItem;

Item item(const std::string& text, Item::Role role = Item::Role::assistant) {
  Item i;
  i.role = role;
  i.text = text;
  return i;
}

// ASSERT_TRUE needs a void function and returns from this helper alone, so a failed save is
// recorded but the calling test goes on.
void picture(const fs::path& path, int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::red);
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(image.save(QString::fromStdString(path.string())));
}

// No URL or another prefix gives nullopt. Data that is not a PNG gives a null QImage inside a
// filled optional, which the caller's size check then catches.
std::optional<QImage> decoded(const std::optional<std::string>& url) {
  const std::string prefix = "data:image/png;base64,";
  if (!url || !url->starts_with(prefix)) return std::nullopt;
  return QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(url->substr(prefix.size()))), "PNG");
}

TEST(TranscriptImage, ShownPicturesComeBackScaled) {
  test::TempHome home;
  const auto big = home / "shots/big shot.png";
  picture(big, 4000, 3000);
  auto out = decoded(agentTranscriptImage(big.string(), {item("see ![a](<" + big.string() + ">)")}, ""));
  ASSERT_TRUE(out);
  // Both sides shrink by the same factor: 4000 x 0.4 = 1600 and 3000 x 0.4 = 1200.
  EXPECT_EQ(out->size(), QSize(1600, 1200));

  const auto small = home / "shots/s.png";
  picture(small, 20, 10);
  struct Case {
    std::string reference, text, cwd;
    Item::Role role;
    bool shown;
  };
  const std::string s = small.string();
  const std::string url = "file://" + s;
  for (const auto& c : std::vector<Case>{
           {s, "![x](" + s + " \"title\")", "", Item::Role::user, true},
           {s, "![x](" + s + ")", "", Item::Role::plan, true},
           {"s.png", "![](s.png)", (home / "shots").string(), Item::Role::assistant, true},
           {"s.png", "![](s.png)", "", Item::Role::assistant, false},       // relative without a folder
           {s, "![x](" + s + ")", "", Item::Role::tool, false},             // tool items prove nothing
           {s, "![x](" + s + "x)", "", Item::Role::user, false},            // followed by another character
           {s, "[x](" + s + ")", "", Item::Role::user, false},              // a link, not an image
           {url, "![x](" + url + ")", "", Item::Role::user, true},
           {"file://localhost" + s, "![x](file://localhost" + s + ")", "", Item::Role::user, true},
           {"file://elsewhere" + s, "![x](file://elsewhere" + s + ")", "", Item::Role::user, false},
           {"https://h/x.png", "![x](https://h/x.png)", "", Item::Role::user, false},
           {"//h/x.png", "![x](//h/x.png)", "", Item::Role::user, false},
       }) {
    const bool got = agentTranscriptImage(c.reference, {item(c.text, c.role)}, c.cwd).has_value();
    EXPECT_EQ(got, c.shown) << c.reference << " in " << c.text;
  }
}

TEST(TranscriptImage, EscapesFilesAndSizes) {
  test::TempHome home;
  const auto spaced = home / "a b(1).png";
  picture(spaced, 8, 8);
  const std::string escaped = (home / "a%20b(1).png").string();
  // The escaped reference matches the transcript either way; the file is the decoded name.
  EXPECT_TRUE(agentTranscriptImage(escaped, {item("![](" + escaped + ")")}, ""));
  // The reference says %20 where the transcript has a plain space, so the two must match across
  // spellings.
  EXPECT_TRUE(agentTranscriptImage(escaped, {item("![](<" + spaced.string() + ">)")}, ""));
  // Regular-expression characters in the reference are taken literally.
  EXPECT_FALSE(agentTranscriptImage((home / "a.*").string(), {item("![](" + spaced.string() + ")")}, ""));

  fs::create_directories(home / "dir.png");
  test::writeText(home / "empty.png", "");
  test::writeText(home / "x.svg", "<svg/>");
  test::writeText(home / "junk.png", "not a picture");
  {
    std::ofstream big(home / "huge.png", std::ios::binary);
    // One byte put at offset 20971520 makes a file of 20971521 bytes, one more than 20 x 1048576,
    // without writing the bytes before it.
    big.seekp(20971521 - 1);
    big.put('\0');
  }
  // Each name is shown properly in the transcript, so the refusal has to come from the path or
  // what lies there.
  for (const char* name : {"dir.png", "empty.png", "x.svg", "junk.png", "huge.png", "missing.png"}) {
    const std::string p = (home / name).string();
    EXPECT_FALSE(agentTranscriptImage(p, {item("![](" + p + ")")}, "")) << name;
  }
  EXPECT_FALSE(agentTranscriptImage(std::string(8193, 'a'), {item("![](" + std::string(8193, 'a') + ")")}, ""));
  EXPECT_FALSE(agentTranscriptImage("", {item("![]()")}, ""));
}

}  // namespace
}  // namespace nimbar
