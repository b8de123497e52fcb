// Look vocabulary: moods from file names, files for a mood, frame index
// and our natural order of names.
#include "cat/cat_skin.h"
#include "core/language.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

// Checks the rules that turn picture files into a cat's look: the mood read from a file name, the
// files that stand in for a mood without its own, the frame due at a given time and the order of
// names. The calls are tested on values and names alone, so no picture has to exist on disk.
TEST(CatSkinMoods, FromFileNames) {
  // Case, separators and trailing numbers don't matter, and the mood word may end a longer name:
  // "my-cat-working2" gives working. A name without a known word gives no mood, not calm.
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases{
      {"calm", "calm"},
      {"Calm-3", "calm"},
      {"calm_12", "calm"},
      {"idle 2", "calm"},
      {"待机", "calm"},
      {"my-cat-working2", "working"},
      {"cat.done", "done"},
      {"工作状态-雀跃庆祝", "done"},
      {"工作状态-思考冒泡 3", "working"},
      {"ERROR_01", "failed"},
      {"compact", "compacting"},
      {"sleepy", std::nullopt},
      {"12", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, mood] : cases) EXPECT_EQ(catSkinMoodNamed(QString::fromUtf8(name)), mood) << name;
  EXPECT_EQ(catSkinAliases().size(), 63u);
}

TEST(CatSkinMoods, KeysNamesAndTypes) {
  EXPECT_EQ(catSkinMood(AgentCatMood::failedQuiet), "failed");
  EXPECT_EQ(catSkinMood(AgentCatMood::compacting), "compacting");
  const bool english = nimbarEnglish();
  setNimbarEnglish(true);
  EXPECT_EQ(catSkinMoodName("waiting"), "Needs you");
  EXPECT_EQ(catSkinMoodName("nonsense"), "Calm");
  setNimbarEnglish(english);
  EXPECT_TRUE(catSkinAccepts("a/b/Cat.PNG"));
  EXPECT_TRUE(catSkinIsVideo("clip.MOV"));
  EXPECT_FALSE(catSkinIsVideo("clip.gif"));
  EXPECT_FALSE(catSkinAccepts("notes.txt"));
  // Without a dot, "png" is a bare name and not an extension.
  EXPECT_FALSE(catSkinAccepts("png"));
}

TEST(CatSkinLook, FilesForAMood) {
  CatSkin look;
  look.frames["calm"] = {"a/calm.png"};
  look.frames["working"] = {"a/w1.png", "a/w2.png"};
  // An empty list counts like a missing one, so done falls back to the calm files below.
  look.frames["done"] = {};
  EXPECT_EQ(look.framesFor(AgentCatMood::working).size(), 2u);
  EXPECT_EQ(look.framesFor(AgentCatMood::done), std::vector<std::filesystem::path>{"a/calm.png"});
  EXPECT_EQ(look.framesFor(AgentCatMood::failedQuiet), std::vector<std::filesystem::path>{"a/calm.png"});
  CatSkin noCalm;
  noCalm.frames["working"] = {"w.png"};
  // The fallback goes to calm and no further: the working picture doesn't stand in for waiting.
  EXPECT_TRUE(noCalm.framesFor(AgentCatMood::waiting).empty());
  look.crops["calm.png"] = QRectF(0.1, 0.2, 0.5, 0.5);
  // Crops are looked up by the bare file name, so the folder makes no difference.
  EXPECT_EQ(look.crop("elsewhere/calm.png"), QRectF(0.1, 0.2, 0.5, 0.5));
  EXPECT_FALSE(look.crop("w1.png"));
}

TEST(CatSkinLook, FrameIndex) {
  const std::vector<double> d{0.1, 0.2, 0.3};
  // The frames end at 0.1, 0.3 and 0.6 s, so 0.35 s falls in the third.
  EXPECT_EQ(catSkinFrameIndex(d, 0.35, true), 2);
  EXPECT_EQ(catSkinFrameIndex(d, 0.65, true), 0);  // remainder 0.05
  EXPECT_EQ(catSkinFrameIndex(d, 0.15, true), 1);
  EXPECT_EQ(catSkinFrameIndex(d, 0.35, false), 0);
  EXPECT_EQ(catSkinFrameIndex({}, 5, true), 0);
  EXPECT_EQ(catSkinFrameIndex({0.5}, 5, true), 0);
  // Durations that add up to zero leave no cycle to take a remainder of, so the first frame
  // stands.
  EXPECT_EQ(catSkinFrameIndex({0, 0}, 5, true), 0);
  // A GIF of three 0.1 s frames and a still of 0.18 s: four frames in 0.48 s.
  const std::vector<double> mixed{0.1, 0.1, 0.1, 0.18};
  EXPECT_EQ(catSkinFrameIndex(mixed, 0.25, true), 2);
  EXPECT_EQ(catSkinFrameIndex(mixed, 0.40, true), 3);
  EXPECT_EQ(catSkinFrameIndex(mixed, 0.50, true), 0);
}

TEST(CatSkinOrder, NaturalOrder) {
  const auto less = [](const char* a, const char* b) { return catNaturalCompare(a, b) < 0; };
  EXPECT_TRUE(less("calm-2.png", "calm-10.png"));
  EXPECT_TRUE(less("Calm-1.PNG", "calm-2.png"));
  EXPECT_TRUE(less("2.png", "10.png"));
  // Digit runs compare by value, 9 before 10, where comparing characters would put the "0" of
  // "010" first.
  EXPECT_TRUE(less("a9", "a010"));
  EXPECT_TRUE(less("abc", "abd"));
  EXPECT_TRUE(less("ab", "abc"));
  EXPECT_EQ(catNaturalCompare("CALM.png", "calm.png"), 0);
  // Names that differ in case or leading zeros compare equal, so 0 doesn't prove that two names
  // are the same.
  EXPECT_EQ(catNaturalCompare("x07", "x7"), 0);
}

}  // namespace
}  // namespace nimbar
