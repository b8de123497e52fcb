/*
 * Turns clipboard content into picture paths. Picture files are used where they are, a bitmap
 * without real text is written as a PNG into a private folder, and other content gives no value,
 * so that it can be pasted as text. Before writing, the folder and its parent must pass a check of
 * their kind and mode. Each test works in a temporary home of its own, so what one writes cannot
 * affect the next.
 */
#include "agents/session/pasted_images.h"
#include "temp_home.h"

#include <QByteArray>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

namespace nimbar {
namespace {

namespace fs = std::filesystem;

QImage picture(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(QColor(200, 40, 40));
  return image;
}

// The error_code form gives an empty list for a missing folder instead of throwing, so tests can
// ask whether something was written before the folder exists.
std::vector<fs::path> filesIn(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) out.push_back(entry.path());
  return out;
}

// lstat looks at a link itself and not at its target. The mask drops the file type and keeps the
// permission bits for comparing with values such as 0600.
mode_t modeOf(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

class PastedImages : public ::testing::Test {
 protected:
  // Must stay above folder, whose initialiser uses it: members are initialised in the order they
  // are declared.
  test::TempHome home;
  fs::path folder = home / "run/zarn-nimbar/paste";
  // Only the outer run folder is made here; the two levels below are left to the tested code,
  // whose modes are checked later.
  void SetUp() override { fs::create_directories(home / "run"); }
};

TEST_F(PastedImages, PictureFilesAreTakenWhereTheyAreInClipboardOrder) {
  QMimeData data;
  // The report and the web address are skipped, and the upper-case extension counts as a picture.
  data.setUrls({QUrl::fromLocalFile("/home/me/b.PNG"), QUrl::fromLocalFile("/home/me/report.pdf"),
                QUrl::fromLocalFile("/home/me/a.jpeg"), QUrl("https://example.com/c.png")});
  // Accompanying text does not hold back picture files, though it does hold back a bitmap.
  data.setText("b.PNG report.pdf a.jpeg");
  const auto images = agentPastedImages(&data, folder);
  ASSERT_TRUE(images);
  EXPECT_EQ(*images, (std::vector<std::string>{"/home/me/b.PNG", "/home/me/a.jpeg"}));
  EXPECT_FALSE(fs::exists(folder));  // nothing written for files
}

TEST_F(PastedImages, TextOrNothingPastesAsText) {
  QMimeData fileAndName;  // a non-picture file and its name
  fileAndName.setUrls({QUrl::fromLocalFile("/home/me/report.pdf")});
  fileAndName.setText("report.pdf");
  QMimeData textAndImage;
  // Text with something besides white space wins over the bitmap, so the caption is not lost.
  textAndImage.setText("  a caption \n");
  textAndImage.setImageData(picture(4, 4));
  QMimeData empty;
  for (const QMimeData* data : {&fileAndName, &textAndImage, &empty}) EXPECT_FALSE(agentPastedImages(data, folder));
  EXPECT_FALSE(agentPastedImages(nullptr, folder));
  EXPECT_TRUE(filesIn(folder).empty());
}

TEST_F(PastedImages, ABitmapBecomesAPrivatePngFile) {
  QMimeData data;
  data.setText(" \n\t");  // blank text does not count
  data.setImageData(picture(37, 21));
  const auto images = agentPastedImages(&data, folder);
  ASSERT_TRUE(images);
  ASSERT_EQ(images->size(), 1u);
  const fs::path file = images->front();
  EXPECT_EQ(file.parent_path(), folder);
  EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex("paste-[0-9A-F]{8}\\.png")));
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(folder), 0700u);
  // The parent is created private too, not only the paste folder itself.
  EXPECT_EQ(modeOf(folder.parent_path()), 0700u);
  const QImage back(QString::fromStdString(file.string()));
  EXPECT_EQ(back.size(), QSize(37, 21));  // pixel size kept
  // A second paste gets a file of its own.
  const auto again = agentPastedImages(&data, folder);
  ASSERT_TRUE(again);
  EXPECT_NE(again->front(), file.string());
  EXPECT_EQ(filesIn(folder).size(), 2u);
}

TEST_F(PastedImages, AFolderThatFailsItsCheckGetsNothing) {
  QMimeData data;
  data.setImageData(picture(4, 4));
  // A link in the folder's place, pointing at a folder of our own.
  fs::create_directories(home / "run/zarn-nimbar");
  // The parent gets the right mode, so that the link alone is what makes the check fail.
  fs::permissions(home / "run/zarn-nimbar", fs::perms(0700));
  fs::create_directories(home / "elsewhere");
  fs::create_directory_symlink(home / "elsewhere", folder);
  EXPECT_FALSE(agentPastedImages(&data, folder));
  EXPECT_TRUE(filesIn(home / "elsewhere").empty());
  // A real folder, but open to others.
  fs::remove(folder);
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms(0755));
  EXPECT_FALSE(agentPastedImages(&data, folder));
  EXPECT_TRUE(filesIn(folder).empty());
  // The same folder is accepted once its mode is 0700. A wrong mode is refused and not put right
  // by the code.
  fs::permissions(folder, fs::perms(0700));
  EXPECT_TRUE(agentPastedImages(&data, folder));
  // The parent open to others fails the check as well.
  fs::permissions(folder.parent_path(), fs::perms(0755));
  EXPECT_FALSE(agentPastedImages(&data, folder));
}

TEST_F(PastedImages, TheFolderLivesInTheRuntimeFolder) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied at once, because setenv may invalidate the text that getenv returned. Afterwards the
  // old pointer serves only to tell whether the variable was set.
  const std::string keep = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  EXPECT_EQ(agentPasteFolder(), home / "run/zarn-nimbar/paste");
  // An unset variable is unset again and not left empty, as later tests in the process share the
  // environment.
  if (saved)
    ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace nimbar
