// The wardrobe store and the look operations on real temporary folders,
// with the folder watch, a writer in another process and the measuring
// thread.
#include "cat/cat_settings_cat.h"
#include "cat/cat_wardrobe.h"
#include "hostile_inputs.h"
#include "temp_home.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

namespace nimbar {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Runs the wardrobe store against real files: it reads looks and the outfit, imports and edits
// looks, measures crops, decodes frames and follows changes made by another process. Each test
// fills a temporary folder, opens a wardrobe on it and then checks both what the object reports
// and what is left on disk. Measuring and decoding finish later than the call that asks for them,
// so tests wait until the set of pending work is empty before they look at results. A wardrobe
// opened without its watch learns of outside changes when it next reads the folder.
fs::path picture(const fs::path& file, QSize size = {20, 20}, QRect opaque = {5, 5, 10, 10}) {
  fs::create_directories(file.parent_path());
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.fillRect(opaque, Qt::red);
  // Painting has to end before the image is saved, so that the save doesn't read it under an
  // active painter.
  p.end();
  // A fatal assertion can't be used in a function that returns a value, so a failed save is
  // reported and the test goes on.
  EXPECT_TRUE(image.save(QString::fromStdString(file.string())));
  return file;
}

std::vector<std::string> names(const std::vector<fs::path>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.filename().string());
  return out;
}

std::vector<std::string> folderEntries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // A directory iterator gives entries in no set order, so they are sorted to be comparable.
  std::sort(out.begin(), out.end());
  return out;
}

// Waits until the pictures a wardrobe was asked for are read.
void decodedAll(const CatWardrobe& wardrobe) {
  // A timeout fails the test but leaves only this helper; the caller goes on with its next line.
  ASSERT_TRUE(test::waitUntil([&] { return wardrobe.decoding().empty(); }, 120000));
}

// What the worn look shows once the pictures it asks for are decoded.
std::optional<CatSkinShow> shownOnceDecoded(CatWardrobe& wardrobe, AgentCatMood mood, double time, bool animated) {
  // This first call asks for the pictures. Its result is dropped, since it may be empty while they
  // are still being read.
  wardrobe.show(mood, time, animated);
  decodedAll(wardrobe);
  return wardrobe.show(mood, time, animated);
}

// Each test gets a temporary home of its own. "home" must stay the first member, because members
// are set up in the order they are declared and the two paths below read it. The fixture creates
// neither folder, so a test can start with no wardrobe on disk.
struct Wardrobe : ::testing::Test {
  test::TempHome home;
  fs::path root = home.path() / "data" / "Zarn Nimbar" / "Cat Wardrobe";
  fs::path picked = home.path() / "picked";
  fs::path skins() const { return root / "skins"; }
};

TEST_F(Wardrobe, ReadsLooksInOrder) {
  picture(skins() / "1700000000001" / "calm-10.png");
  picture(skins() / "1700000000001" / "calm-2.png");
  picture(skins() / "1700000000001" / "Calm-1.PNG");
  picture(skins() / "1700000000001" / "hello.png");
  picture(skins() / "1700000000001" / "working_3.png");
  // A file that is no picture adds no frame, and a folder holding nothing else is still listed as
  // a look.
  test::writeText(skins() / "1700000000001" / "notes.txt", "hi");
  test::writeText(skins() / "1700000000000" / "notes.txt", "only text");
  fs::create_directories(skins() / "abc");
  fs::create_directories(skins() / "Zoe");
  fs::create_directories(skins() / ".hidden");
  test::writeText(skins() / "1700000000001" / "skin.json", R"({"name":"Kit","crops":{"x.png":[1,2,3],"y.png":[0.1,0.2,0.3,0.4]}})");
  CatWardrobe wardrobe(root, false);
  std::vector<std::string> ids;
  for (const auto& s : wardrobe.skins()) ids.push_back(s.id);
  // Looks are sorted by the plain bytes of their folder names: the dot first, then digits, then
  // "Zoe" before "abc". Frames within a look use the natural order instead, where case doesn't
  // count.
  EXPECT_EQ(ids, (std::vector<std::string>{".hidden", "1700000000000", "1700000000001", "Zoe", "abc"}));
  const CatSkin& kit = wardrobe.skins()[2];
  EXPECT_EQ(kit.name, "Kit");
  EXPECT_EQ(names(kit.frames.at("calm")),
            (std::vector<std::string>{"Calm-1.PNG", "calm-2.png", "calm-10.png", "hello.png"}));
  EXPECT_EQ(names(kit.frames.at("working")), std::vector<std::string>{"working_3.png"});
  EXPECT_EQ(kit.crops.size(), 1u);  // the entry of three numbers is dropped
  EXPECT_EQ(kit.crops.at("y.png"), QRectF(0.1, 0.2, 0.3, 0.4));
  EXPECT_TRUE(wardrobe.skins()[1].frames.empty());
  // Without a name in skin.json the look goes by its folder name.
  EXPECT_EQ(wardrobe.skins()[1].name, "1700000000000");
}

// A crop of the wrong length is dropped alone, but a value that is no number voids the whole set:
// here the good entry for calm.png is lost too.
TEST_F(Wardrobe, CropsThatAreNotNumbersMeanNoCrops) {
  picture(skins() / "1" / "calm.png");
  test::writeText(skins() / "1" / "skin.json", R"({"crops":{"calm.png":[0,0,1,1],"b.png":["x",1,2,3]}})");
  CatWardrobe wardrobe(root, false);
  EXPECT_TRUE(wardrobe.skins()[0].crops.empty());
  EXPECT_TRUE(wardrobe.measuring().empty());  // "crops" is there: not measured again
}

TEST_F(Wardrobe, DamagedOutfitIsReadAsPlainAndLeftAlone) {
  for (const char* text : {"{not json", R"({"size":"80"})", R"(["hat"])"}) {
    test::writeText(root / "outfit.json", text);
    CatWardrobe wardrobe(root, false);
    EXPECT_EQ(wardrobe.outfit(), CatOutfit::plain()) << text;
    // Reading again must not write either; the damaged text has to survive until somebody wears
    // something.
    wardrobe.reload();
    EXPECT_EQ(test::readText(root / "outfit.json"), text);
  }
  // The file still holds the last text of the loop, and that is the one expected to be set aside.
  CatWardrobe wardrobe(root, false);
  CatOutfit crown;
  crown.hat = "crown";
  wardrobe.wear(crown);
  EXPECT_EQ(test::readText(root / "outfit.json"), R"({"hat":"crown"})");
  EXPECT_EQ(test::readText(root / "outfit.json.unreadable"), R"(["hat"])") << "kept aside before the write";
}

// What a damaged or hostile wardrobe can hold: the store comes up, writes
// only regular files inside its own folders and sets an unreadable file
// aside once before it writes there.
TEST_F(Wardrobe, HostileFilesAreSetAsideAndLinksNeverWrittenThrough) {
  CatOutfit crown;
  crown.hat = "crown";
  fs::remove_all(root);
  // Opening a fifo for reading normally blocks until a writer comes, so a store that simply opened
  // the outfit would hang here.
  test::placeNotAFile(root / "outfit.json", test::NotAFile::fifo);
  {
    // The block closes this wardrobe before its folder is removed for the next case.
    CatWardrobe wardrobe(root, false);
    EXPECT_EQ(wardrobe.outfit(), CatOutfit::plain());
    wardrobe.wear(crown);
    EXPECT_EQ(test::readText(root / "outfit.json"), R"({"hat":"crown"})");
    // The fifo itself was moved aside. symlink_status looks at the entry without opening it or
    // following a link.
    EXPECT_EQ(fs::symlink_status(root / "outfit.json.unreadable").type(), fs::file_type::fifo);
  }
  // A link to a device is read as nothing and never written through.
  fs::remove_all(root);
  test::placeNotAFile(root / "outfit.json", test::NotAFile::deviceLink);
  {
    CatWardrobe wardrobe(root, false);
    EXPECT_EQ(wardrobe.outfit(), CatOutfit::plain());
    wardrobe.wear(crown);
    // The link is still in place with its old target, so the new outfit replaced neither the link
    // nor anything behind it.
    EXPECT_EQ(fs::read_symlink(root / "outfit.json"), fs::path("/dev/zero"));
  }

  // Links out of the wardrobe: neither the outfit nor a linked look is
  // edited in its target.
  fs::remove_all(root);
  const fs::path outside = home.path() / "elsewhere";
  // The text isn't valid JSON on purpose: any write through the link would show as a change,
  // whatever outfit was read from it.
  test::writeText(outside / "outfit.json", "theirs");
  picture(outside / "look" / "calm.png");
  picture(outside / "look" / "hello.png");
  fs::create_directories(skins());
  fs::create_symlink(outside / "outfit.json", root / "outfit.json");
  fs::create_directory_symlink(outside / "look", skins() / "linked");
  CatWardrobe wardrobe(root, false);
  wardrobe.wear(crown);
  EXPECT_EQ(test::readText(outside / "outfit.json"), "theirs");
  wardrobe.clear("linked", "calm");
  wardrobe.rename("linked", "Renamed");
  wardrobe.replace("linked", "calm", {outside / "look" / "calm.png"});
  // Both pictures are still there, and no skin.json or new frame has joined them, so clear, rename
  // and replace all left the linked folder alone.
  EXPECT_EQ(folderEntries(outside / "look"), (std::vector<std::string>{"calm.png", "hello.png"}));

  // A look nested past the limit keeps its folder name; renaming it keeps
  // the damaged file aside.
  const std::string deep = R"({"name": )" + test::deepJsonArray(100000) + "}";
  picture(skins() / "7" / "calm.png");
  test::writeText(skins() / "7" / "skin.json", deep);
  // The look was added after the wardrobe was opened and there is no watch, so it has to be read
  // in before it can be renamed.
  wardrobe.reload();
  wardrobe.rename("7", "Seven");
  EXPECT_EQ(test::readText(skins() / "7" / "skin.json.unreadable"), deep);
  wardrobe.reload();
  // The linked look is listed too, so this one is searched by its id and not taken by position.
  const auto seven = std::find_if(wardrobe.skins().begin(), wardrobe.skins().end(), [](const CatSkin& s) { return s.id == "7"; });
  ASSERT_NE(seven, wardrobe.skins().end());
  EXPECT_EQ(seven->name, "Seven");
}

// A look whose skin.json cannot be written is measured once, not again on
// every reload, and measuring never rewrites outfit.json.
TEST_F(Wardrobe, ALookWhoseCropsCannotBeSavedIsMeasuredOnce) {
  picture(skins() / "1" / "calm.png");
  // A folder in the place of skin.json can't be read or replaced as a file, so the measured crops
  // have nowhere to go.
  fs::create_directories(skins() / "1" / "skin.json");  // a folder of that name
  picture(skins() / "2" / "calm.png");
  fs::create_symlink(home.path() / "nowhere.json", skins() / "2" / "skin.json");  // a dangling link
  CatWardrobe wardrobe(root, false);
  EXPECT_EQ(wardrobe.measuring().size(), 2u);
  ASSERT_TRUE(test::waitUntil([&] { return wardrobe.measuring().empty(); }));
  // On disk both looks still lack crops after the first measurement. A store that judged by the
  // file alone would start over at each of these reloads.
  for (int i = 0; i < 3; ++i) {
    wardrobe.reload();
    EXPECT_TRUE(wardrobe.measuring().empty());
  }
  EXPECT_FALSE(fs::exists(root / "outfit.json"));
  // Writing through the dangling link would have created its target.
  EXPECT_FALSE(fs::exists(home.path() / "nowhere.json"));
}

// Covers the echo of the wardrobe's own writes: the watch sees them as changes in the folder, yet
// they must not be announced a second time.
TEST_F(Wardrobe, WearPublishesOnceAndOwnWritesPublishNothingMore) {
  CatWardrobe wardrobe(root, true, milliseconds(50));
  int outfits = 0, looks = 0;
  QObject::connect(&wardrobe, &CatWardrobe::outfitChanged, [&] { ++outfits; });
  QObject::connect(&wardrobe, &CatWardrobe::skinsChanged, [&] { ++looks; });
  CatOutfit outfit;
  outfit.fur = "gray";
  wardrobe.wear(outfit);
  // The root doesn't exist until the first wear creates it, so the watch attaches at a later
  // retry, set to 50 ms here.
  ASSERT_TRUE(test::waitUntil([&] { return wardrobe.watching(); }));
  wardrobe.wear(outfit);  // an equal outfit is published too
  // A condition that is never true makes this a plain pause of 400 ms, time for a late signal to
  // arrive before the counts are checked.
  test::waitUntil([] { return false; }, 400);
  // Two calls, two signals; an echo from the watch would make it three.
  EXPECT_EQ(outfits, 2);
  EXPECT_EQ(looks, 0);
  EXPECT_EQ(wardrobe.outfit().fur, "gray");
}

// An absent argument means "leave as it is": the crops survive a change of name, along with keys
// the wardrobe doesn't know. Keys come out sorted at each level, which gives the text a fixed form
// to compare.
TEST_F(Wardrobe, WriteMetaKeepsForeignKeysSorted) {
  fs::create_directories(skins() / "1");
  test::writeText(skins() / "1" / "skin.json", R"({"zeta":{"b":1,"a":2},"crops":{"a.png":[0,0,1,1]}})");
  CatWardrobe wardrobe(root, false);
  wardrobe.writeMeta(skins() / "1", "Kit", std::nullopt);
  EXPECT_EQ(test::readText(skins() / "1" / "skin.json"),
            R"({"crops":{"a.png":[0,0,1,1]},"name":"Kit","zeta":{"a":2,"b":1}})");
  // A damaged file is kept aside and gives way to a new one holding only
  // what was given.
  test::writeText(skins() / "1" / "skin.json", "[1,2");
  wardrobe.writeMeta(skins() / "1", std::nullopt, std::map<std::string, QRectF>{{"a.png", QRectF(0.5, 0.25, 1, 2)}});
  // A rectangle is stored as x, y, width and height, each a share of the picture. Values written
  // from a QRectF carry a decimal point, while the crops kept above stay the whole numbers they
  // were.
  EXPECT_EQ(test::readText(skins() / "1" / "skin.json"), R"({"crops":{"a.png":[0.5,0.25,1.0,2.0]}})");
  EXPECT_EQ(test::readText(skins() / "1" / "skin.json.unreadable"), "[1,2");
}

TEST_F(Wardrobe, GroupsPickedFoldersByMood) {
  picture(picked / "look" / "idle.png");
  picture(picked / "look" / "working" / "w2.png");
  picture(picked / "look" / "working" / "w10.png");
  picture(picked / "look" / "Done" / "x.png");
  picture(picked / "look" / "misc" / "calm.png");
  picture(picked / "look" / "misc" / "other.png");
  test::writeText(picked / "look" / "readme.txt", "");
  // A subfolder named after a mood gives that mood to its files, whatever they are called. In
  // "misc", which names none, each file is read by its own name, so calm.png counts and other.png
  // is dropped.
  const auto groups = catSkinGroups({picked / "look"});
  ASSERT_EQ(groups.size(), 3u);
  // Natural order holds within a folder and not across them: idle.png lies directly in the picked
  // folder and comes before calm.png from "misc".
  EXPECT_EQ(names(groups.at("calm")), (std::vector<std::string>{"idle.png", "calm.png"}));
  EXPECT_EQ(names(groups.at("working")), (std::vector<std::string>{"w2.png", "w10.png"}));
  EXPECT_EQ(names(groups.at("done")), std::vector<std::string>{"x.png"});

  // Numbered pictures in a folder named after a mood: the folder's own name
  // is not read; digit-only names name no mood, so all go to "calm".
  picture(picked / "working" / "1.png");
  picture(picked / "working" / "2.png");
  const auto numbered = catSkinGroups({picked / "working"});
  ASSERT_EQ(numbered.size(), 1u);
  EXPECT_EQ(names(numbered.at("calm")), (std::vector<std::string>{"1.png", "2.png"}));

  // A loose picture is dropped once another file names a mood.
  const auto mixed = catSkinGroups({picked / "look" / "misc" / "calm.png", picked / "look" / "misc" / "other.png"});
  ASSERT_EQ(mixed.size(), 1u);
  EXPECT_EQ(names(mixed.at("calm")), std::vector<std::string>{"calm.png"});
  EXPECT_TRUE(catSkinGroups({picked / "look" / "readme.txt"}).empty());
}

TEST_F(Wardrobe, ImportCopiesGroupsAndMeasures) {
  picture(picked / "cat" / "waiting.png", {40, 40}, {10, 10, 20, 20});
  // The width of each picture is its number, so a copied frame can be traced to its source after
  // it has been renamed. The folder name "work" stands for the mood working.
  for (int n = 1; n <= 40; ++n) picture(picked / "cat" / "work" / (std::to_string(n) + ".png"), {n, 40}, {0, 0, n, 40});
  CatWardrobe wardrobe(root, true, milliseconds(50));
  // A fixed clock makes the new look's id, which is the time in milliseconds, predictable.
  wardrobe.setClock([] { return int64_t{1765000000000}; });
  EXPECT_FALSE(wardrobe.importSkin({picked / "nothing.txt"}, std::nullopt));
  // An import that finds no picture must not leave an empty looks folder behind.
  EXPECT_FALSE(fs::exists(skins()));
  const auto id = wardrobe.importSkin({picked / "cat"}, std::nullopt);
  ASSERT_EQ(id, "1765000000000");
  ASSERT_EQ(wardrobe.skins().size(), 1u);
  // This is a copy, so it stays valid when the wardrobe replaces its list after measuring.
  const CatSkin look = wardrobe.skins()[0];
  EXPECT_EQ(look.name, "cat");
  // A mood takes 30 frames at most, so the last ten of the 40 are left out.
  ASSERT_EQ(look.frames.at("working").size(), 30u);
  const auto first = look.frames.at("working").front().filename().string();
  EXPECT_TRUE(QString::fromStdString(first).contains(QRegularExpression("^working-01-[0-9A-F]{6}\\.png$"))) << first;
  const auto last = look.frames.at("working").back();
  EXPECT_EQ(last.filename().string().substr(0, 11), "working-30-");
  EXPECT_EQ(QImage(QString::fromStdString(last.string())).width(), 30);  // the 30th picked, in natural order
  EXPECT_EQ(look.frames.at("waiting").size(), 1u);
  // The new look has no crops yet: it is measured on the worker thread.
  ASSERT_TRUE(test::waitUntil([&] { return !wardrobe.skins()[0].crops.empty(); }));
  EXPECT_TRUE(wardrobe.measuring().empty());
  const auto waitingCrop = wardrobe.skins()[0].crop(wardrobe.skins()[0].frames.at("waiting")[0]);
  ASSERT_TRUE(waitingCrop);
  // The opaque part is 20 of 40 pixels wide and is widened by 8 percent: 21.6 / 40 = 0.54.
  EXPECT_NEAR(waitingCrop->width(), 20 * 1.08 / 40, 1e-9);

  // The same millisecond again takes the next free one, never the old look.
  const auto second = wardrobe.importSkin({picked / "cat" / "waiting.png"}, std::string("  "));
  EXPECT_EQ(second, "1765000000001");
  // A name given at import is kept as it is, even if blank, whereas rename trims names and ignores
  // blank ones.
  EXPECT_EQ(wardrobe.skins()[1].name, "  ");
  EXPECT_EQ(folderEntries(skins() / "1765000000001").size(), 2u);  // one frame and skin.json
}

TEST_F(Wardrobe, ImportNamesTheLookAfterTheFirstPick) {
  test::writeText(picked / "story.txt", "");
  picture(picked / "a.png");
  CatWardrobe wardrobe(root, false);
  // The first pick gives the name, without its extension, even though it isn't a picture and adds
  // no frame.
  wardrobe.importSkin({picked / "story.txt", picked / "a.png"}, std::nullopt);
  ASSERT_EQ(wardrobe.skins().size(), 1u);
  EXPECT_EQ(wardrobe.skins()[0].name, "story");
}

TEST_F(Wardrobe, ReplaceClearRenameAndRemove) {
  picture(picked / "calm.png");
  picture(picked / "done.png");
  picture(picked / "new.png");
  CatWardrobe wardrobe(root, false);
  wardrobe.setClock([] { return int64_t{5}; });
  const auto id = *wardrobe.importSkin({picked / "calm.png", picked / "done.png"}, std::nullopt);
  // Written behind the wardrobe's back with no watch on; the edits below still have to find it.
  picture(skins() / id / "hello.png");  // names no mood: a calm frame

  wardrobe.replace(id, "done", {picked / "new.png", picked / "notes.txt"});
  // The text file in the picks is skipped, and the old done frame is gone instead of standing
  // beside the new one.
  EXPECT_EQ(wardrobe.skins()[0].frames.at("done").size(), 1u);
  EXPECT_NE(wardrobe.skins()[0].frames.at("done")[0].filename().string().find("done-01-"), std::string::npos);
  wardrobe.replace(id, "sleeping", {picked / "new.png"});  // not a mood: nothing happens
  EXPECT_FALSE(wardrobe.skins()[0].frames.count("sleeping"));

  wardrobe.clear(id, "calm");
  EXPECT_FALSE(wardrobe.skins()[0].frames.count("calm"));  // hello.png went too
  EXPECT_FALSE(fs::exists(skins() / id / "hello.png"));

  wardrobe.rename(id, "  Tiger \n");
  EXPECT_EQ(wardrobe.skins()[0].name, "Tiger");
  wardrobe.rename(id, " \t ");
  // A name that is blank after trimming is ignored, so the look can't lose its name this way.
  EXPECT_EQ(wardrobe.skins()[0].name, "Tiger");
  wardrobe.rename("gone", "X");
  // Renaming an unknown id must not create a folder just to hold a skin.json.
  EXPECT_FALSE(fs::exists(skins() / "gone"));

  CatOutfit outfit;
  outfit.hat = "crown";
  outfit.skin = "other";
  wardrobe.wear(outfit);
  wardrobe.remove(id);  // not the worn look: the outfit stays
  EXPECT_EQ(wardrobe.outfit().skin, "other");
  EXPECT_TRUE(wardrobe.skins().empty());

  const auto worn = *wardrobe.importSkin({picked / "calm.png"}, std::nullopt);
  outfit.skin = worn;
  wardrobe.wear(outfit);
  ASSERT_TRUE(wardrobe.skin());
  wardrobe.remove(worn);
  // Removing the worn look takes the skin out of the outfit, in memory and on disk, but keeps the
  // hat.
  EXPECT_FALSE(wardrobe.outfit().skin);
  EXPECT_EQ(wardrobe.outfit().hat, "crown");
  EXPECT_EQ(test::readText(root / "outfit.json"), R"({"hat":"crown"})");
}

TEST_F(Wardrobe, RemoveNeverLeavesTheLooksFolder) {
  const fs::path outside = home.path() / "mine";
  picture(outside / "calm.png");
  fs::create_directories(skins());
  fs::create_directory_symlink(outside, skins() / "linked");
  test::writeText(home.path() / "keep.txt", "keep");
  CatWardrobe wardrobe(root, false);
  ASSERT_EQ(wardrobe.skins().size(), 1u);
  wardrobe.remove("linked");
  // A plain exists() would follow the link and ask about its target; symlink_status asks about the
  // link itself.
  EXPECT_FALSE(fs::exists(fs::symlink_status(skins() / "linked")));
  EXPECT_TRUE(fs::exists(outside / "calm.png"));  // the link went, not the files
  // Joined to the looks folder, these ids lead to that folder itself or to one above it:
  // "a/../../.." ends at the parent of the root. Deleting by such an id would take far more than
  // one look.
  for (const char* id : {"..", "../..", ".", "", "a/../../.."}) wardrobe.remove(id);
  EXPECT_TRUE(fs::exists(home.path() / "keep.txt"));
  EXPECT_TRUE(fs::exists(root));
}

TEST_F(Wardrobe, OnlyTheNewestMeasurementIsWritten) {
  picture(picked / "a.png", {40, 40}, {0, 0, 10, 10});
  picture(picked / "b.png", {40, 40}, {20, 20, 10, 10});
  CatWardrobe wardrobe(root, false);
  const auto id = *wardrobe.importSkin({picked / "a.png"}, std::string("ab"));
  // The measurement started by the import has to finish before the signal is connected, or its
  // crops would be recorded as well.
  ASSERT_TRUE(test::waitUntil([&] { return wardrobe.measuring().empty(); }));
  std::vector<std::map<std::string, QRectF>> published;
  QObject::connect(&wardrobe, &CatWardrobe::skinsChanged, [&] { published.push_back(wardrobe.skins()[0].crops); });
  wardrobe.replace(id, "calm", {picked / "a.png"});
  // The name is copied now, because the next replace puts another file in this place.
  const std::string firstName = wardrobe.skins()[0].frames.at("calm")[0].filename().string();
  wardrobe.replace(id, "calm", {picked / "b.png"});
  const std::string secondName = wardrobe.skins()[0].frames.at("calm")[0].filename().string();
  // Pending measurements are counted by look, so the second replace takes over from the first and
  // doesn't add to it.
  EXPECT_EQ(wardrobe.measuring().size(), 1u);
  ASSERT_TRUE(test::waitUntil([&] { return wardrobe.measuring().empty(); }));
  // A further 200 ms gives a late result of the first measurement the chance to show up wrongly.
  test::waitUntil([] { return false; }, 200);
  EXPECT_TRUE(wardrobe.skins()[0].crops.count(secondName));
  // Checking each published state, and not just the last, catches a stale result that was written
  // and then overwritten.
  for (const auto& crops : published) EXPECT_FALSE(crops.count(firstName)) << "the first measurement was written";
}

TEST_F(Wardrobe, AnotherProcessRenamingIntoPlaceReloads) {
  // The root must exist before the wardrobe is opened for the watch to attach at once.
  fs::create_directories(root);
  CatWardrobe wardrobe(root, true);
  ASSERT_TRUE(wardrobe.watching());
  QProcess writer;
  writer.setWorkingDirectory(QString::fromStdString(root.string()));
  // The shell fills a temporary file and renames it over the outfit, so a reader sees the old text
  // or the new one, never half of it. The rename puts a different file under that name, which a
  // watch bound to the old file alone would miss.
  writer.start("/bin/sh", {"-c", "printf '%s' '{\"hat\":\"crown\"}' > .outfit.tmp && mv .outfit.tmp outfit.json"});
  ASSERT_TRUE(writer.waitForFinished(10000));
  EXPECT_TRUE(test::waitUntil([&] { return wardrobe.outfit().hat == "crown"; }));
}

TEST_F(Wardrobe, AMissingRootIsFoundByTheRetry) {
  CatWardrobe wardrobe(root, true, milliseconds(100));
  EXPECT_FALSE(wardrobe.watching());
  EXPECT_EQ(wardrobe.outfit(), CatOutfit::plain());
  test::writeText(root / "outfit.json", R"({"fur":"black"})");
  ASSERT_TRUE(test::waitUntil([&] { return wardrobe.watching(); }, 3000));
  // No further wait is needed: once the watch is attached, the outfit written before it has been
  // read too.
  EXPECT_EQ(wardrobe.outfit().fur, "black");
  test::writeText(root / "outfit.json.new", R"({"fur":"pink"})");
  fs::rename(root / "outfit.json.new", root / "outfit.json");
  EXPECT_TRUE(test::waitUntil([&] { return wardrobe.outfit().fur == "pink"; }));
}

TEST_F(Wardrobe, ShowsTheWornLook) {
  // Each picture has its own size, so the size of a shown image tells which file it came from.
  picture(skins() / "1" / "calm-1.png", {8, 8});
  picture(skins() / "1" / "calm-2.png", {9, 9});
  picture(skins() / "1" / "done.png", {10, 10});
  test::writeText(skins() / "1" / "working.mov", "not really a clip");
  test::writeText(skins() / "1" / "skin.json", R"({"crops":{"calm-2.png":[0.1,0.1,0.5,0.5]}})");
  test::writeText(skins() / "2" / "skin.json", R"({"crops":{}})");
  test::writeText(root / "outfit.json", R"({"skin":"1"})");
  CatWardrobe wardrobe(root, false);
  ASSERT_TRUE(wardrobe.skin());
  // Two stills of 0.18 s each: the second shows from 0.18 s, with its crop.
  auto shown = shownOnceDecoded(wardrobe, AgentCatMood::calm, 0.2, true);
  ASSERT_TRUE(shown);
  auto* image = std::get_if<CatSkinImageShow>(&*shown);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->image.size(), QSize(9, 9));
  EXPECT_EQ(image->crop, QRectF(0.1, 0.1, 0.5, 0.5));
  // With animation off the time is ignored and the first frame stands, although 0.2 s would be in
  // the second.
  EXPECT_EQ(std::get<CatSkinImageShow>(*wardrobe.show(AgentCatMood::calm, 0.2, false)).image.size(), QSize(8, 8));
  // Frames are decoded once until the next reload.
  EXPECT_EQ(&wardrobe.frames(skins() / "1" / "done.png"), &wardrobe.frames(skins() / "1" / "done.png"));
  // A mood with a clip shows the clip only; moods without files show calm.
  auto clip = wardrobe.show(AgentCatMood::working, 0, true);
  ASSERT_TRUE(clip);
  const auto* video = std::get_if<CatSkinVideoShow>(&*clip);
  ASSERT_TRUE(video);
  EXPECT_EQ(names(video->clips), std::vector<std::string>{"working.mov"});
  // The crops run parallel to the clips, one entry each, empty where skin.json has none.
  EXPECT_EQ(video->crops, std::vector<std::optional<QRectF>>{std::nullopt});
  EXPECT_EQ(std::get<CatSkinImageShow>(*wardrobe.show(AgentCatMood::failed, 0, true)).image.size().width(), 8);
  EXPECT_FALSE(wardrobe.thumbnail(skins() / "1" / "done.png")) << "made on the picture thread";
  decodedAll(wardrobe);
  EXPECT_TRUE(wardrobe.thumbnail(skins() / "1" / "done.png"));
  // A look whose files do not decode, or no look at all, shows nothing.
  CatOutfit other;
  other.skin = "2";
  wardrobe.wear(other);
  EXPECT_FALSE(wardrobe.show(AgentCatMood::calm, 0, true));
  fs::remove_all(skins() / "1");
  other.skin = "1";
  wardrobe.wear(other);
  EXPECT_FALSE(wardrobe.skin());
  // The outfit goes on naming a look that is gone; only the lookup of the look comes back empty.
  EXPECT_EQ(wardrobe.outfit().skin, "1");
  EXPECT_FALSE(wardrobe.show(AgentCatMood::calm, 0, true));
}

// A GIF of a few kilobytes whose frames each decode to 16 MiB: nothing is
// decoded on the main thread; the first frame comes scaled down, then the
// other frames, while the main loop keeps turning, no more of them than the
// kept frames' bytes allow.
TEST_F(Wardrobe, AnimatedLooksAreDecodedAwayFromTheMainThreadWithinBounds) {
  const fs::path bomb = skins() / "1" / "calm.gif";
  fs::create_directories(bomb.parent_path());
  // 200 frames of 0.05 s, each 2048 pixels square, which at four bytes a pixel is 16 MiB. The
  // temporary stream is closed at the end of this statement, so the file is complete before the
  // wardrobe opens it.
  std::ofstream(bomb, std::ios::binary) << test::animatedGif(200, 5, 2048);
  // The empty "crops" entry marks the look as measured, so no measuring runs beside the decoding
  // under test.
  test::writeText(skins() / "1" / "skin.json", R"({"crops":{}})");
  test::writeText(root / "outfit.json", R"({"skin":"1"})");
  CatWardrobe wardrobe(root, false);
  int decodedSignals = 0;
  QObject::connect(&wardrobe, &CatWardrobe::framesDecoded, [&] { ++decodedSignals; });

  // The call returns empty at once and puts the file in the queue, which the next two checks
  // confirm.
  EXPECT_FALSE(wardrobe.show(AgentCatMood::calm, 0, true)) << "the pixel cat shows until a frame is read";
  EXPECT_TRUE(wardrobe.frames(bomb).empty());
  EXPECT_EQ(wardrobe.decoding().count(bomb), 1u);

  int turns = 0, turnsBeforeDecoded = 0;
  QTimer turn;
  // A zero timer fires as often as the event loop comes round. Turns counted before the first
  // decoded signal show that the main thread was free in the meantime; decoding on that thread
  // would leave the count at 0.
  QObject::connect(&turn, &QTimer::timeout, [&] {
    ++turns;
    if (!decodedSignals) turnsBeforeDecoded = turns;
  });
  turn.start(0);
  ASSERT_TRUE(test::waitUntil([&] { return wardrobe.decoding().empty(); }, 60000));
  EXPECT_GT(turnsBeforeDecoded, 0);
  EXPECT_EQ(decodedSignals, 2) << "the first frame, then all";
  auto shown = wardrobe.show(AgentCatMood::calm, 0, true);
  ASSERT_TRUE(shown);
  // Scaled from 2048 to 512 a side, a frame takes 1 MiB at four bytes a pixel instead of 16.
  EXPECT_EQ(std::get<CatSkinImageShow>(*shown).image.size(), QSize(512, 512));

  // The reference is kept on purpose: the same address after the next wear shows that the decoded
  // list was neither dropped nor rebuilt.
  const auto& frames = wardrobe.frames(bomb);
  EXPECT_GT(frames.size(), 1u);
  qsizetype bytes = 0;
  for (const auto& frame : frames) {
    EXPECT_LE(std::max(frame.image.width(), frame.image.height()), catSkinShownBounds.side);
    EXPECT_DOUBLE_EQ(frame.seconds, 0.05);
    bytes += frame.image.sizeInBytes();
  }
  EXPECT_LE(bytes, catSkinShownBounds.bytes);
  // Reaching the byte limit cuts the animation short, so part of the 200 frames is never kept.
  EXPECT_LT(frames.size(), 200u);

  // Decoded once: a reload (the outfit saved again) keeps the frames of an
  // unchanged file, and a thumbnail reads the first frame only.
  wardrobe.wear(wardrobe.outfit());
  EXPECT_EQ(&wardrobe.frames(bomb), &frames);
  EXPECT_GT(wardrobe.frames(bomb).size(), 1u);
  EXPECT_TRUE(wardrobe.decoding().empty());
  // Thumbnails are kept apart from frames, so the first request comes back empty even though this
  // file is already decoded.
  EXPECT_FALSE(wardrobe.thumbnail(bomb));
  decodedAll(wardrobe);
  const auto thumb = wardrobe.thumbnail(bomb);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->size(), QSize(512, 512));
}

// Many large GIFs share the bytes of their mood and of their look: the
// frames the wardrobe keeps for them all stay within both, and every file
// still shows its first frame.
TEST_F(Wardrobe, ManyLargeGifsShareTheBytesOfTheirMoodAndLook) {
  struct Case {
    std::vector<std::string> moods;
    int perMood;
  };
  // Thirty files in one mood press on the limit of a mood; ten in each of six moods press on the
  // limit of the whole look.
  const std::vector<Case> cases = {{{"calm"}, 30}, {{"calm", "working", "waiting", "done", "failed", "compacting"}, 10}};
  for (const auto& c : cases) {
    // The number of moods, 1 or 6, doubles as the folder name, which keeps the two cases apart in
    // the same wardrobe.
    const std::string id = std::to_string(c.moods.size());
    const std::string gif = test::animatedGif(12, 5, 1024);
    fs::create_directories(skins() / id);
    for (const auto& mood : c.moods)
      for (int i = 1; i <= c.perMood; ++i)
        std::ofstream(skins() / id / (mood + "-" + std::to_string(i) + ".gif"), std::ios::binary) << gif;
    test::writeText(skins() / id / "skin.json", R"({"crops":{}})");
    test::writeText(root / "outfit.json", R"({"skin":")" + id + R"("})");
    CatWardrobe wardrobe(root, false);
    // All six moods are asked for in both cases; in the first, the five without files fall back to
    // the calm ones.
    for (const auto mood : {AgentCatMood::calm, AgentCatMood::working, AgentCatMood::waiting, AgentCatMood::done,
                            AgentCatMood::failed, AgentCatMood::compacting})
      shownOnceDecoded(wardrobe, mood, 0, true);
    qsizetype look = 0;
    const auto worn = wardrobe.skin();
    ASSERT_TRUE(worn);
    for (const auto& [mood, files] : worn->frames) {
      qsizetype bytes = 0;
      for (const auto& file : files) {
        const auto& frames = wardrobe.frames(file);
        // The limits may shorten an animation but must not leave a file without a picture.
        EXPECT_FALSE(frames.empty()) << file;
        for (const auto& frame : frames) bytes += frame.image.sizeInBytes();
      }
      EXPECT_LE(bytes, catSkinShownBounds.bytes) << mood;
      look += bytes;
    }
    // The wardrobe's own count must match the frames it holds, or its limit would drift away from
    // the memory really used.
    EXPECT_EQ(wardrobe.decodedBytes(), look);
    EXPECT_LE(look, catSkinLookBytes) << id;
  }
}

TEST_F(Wardrobe, CatFolders) {
  CatSettingsCat::setSupport(home.path() / "share");
  EXPECT_EQ(CatSettingsCat(CatSettingsCat::nimbar).root(), home.path() / "share" / "Zarn Nimbar" / "Cat Wardrobe");
  EXPECT_EQ(CatSettingsCat(CatSettingsCat::screen).root(), home.path() / "share" / "Zarn Calendar" / "Cat Wardrobe");
  EXPECT_EQ(CatSettingsCat::named("screen"), CatSettingsCat(CatSettingsCat::screen));
  // Names are matched with their case, so "Screen" is unknown.
  EXPECT_FALSE(CatSettingsCat::named("Screen"));
  // The empty last part adds a trailing slash; the root must still be recognised as the same
  // folder.
  CatWardrobe::setSharedRoot(home.path() / "share" / "Zarn Nimbar" / "Cat Wardrobe" / "");
  EXPECT_TRUE(CatSettingsCat(CatSettingsCat::nimbar).own());
  // The program's own wardrobe is available before its folder exists, as nothing has been created
  // under "share" yet.
  EXPECT_TRUE(CatSettingsCat(CatSettingsCat::nimbar).available());
  EXPECT_FALSE(CatSettingsCat(CatSettingsCat::screen).own());
  EXPECT_FALSE(CatSettingsCat(CatSettingsCat::screen).available());
  fs::create_directories(home.path() / "share" / "Zarn Calendar");
  // For the other program its data folder is enough; the wardrobe inside it need not exist yet.
  EXPECT_TRUE(CatSettingsCat(CatSettingsCat::screen).available());
  CatWardrobe& screen = CatSettingsCat(CatSettingsCat::screen).wardrobe();
  // Two separate temporaries hand out the same object, so the wardrobe outlives the value it was
  // asked through and its state is shared.
  EXPECT_EQ(&screen, &CatSettingsCat(CatSettingsCat::screen).wardrobe());
  EXPECT_EQ(screen.root(), CatSettingsCat(CatSettingsCat::screen).root());
  EXPECT_EQ(CatSettingsCat::supportFor("/h").string().empty(), false);
}

}  // namespace
}  // namespace nimbar
