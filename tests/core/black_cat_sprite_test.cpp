// The cat tab's black cat sprite and its blinking, winking and ear frames.
#include "core/gui/sprites.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

// The rows of `frame` that differ from the sprite's.
std::vector<int> changedRows(const QStringList& frame) {
  std::vector<int> out;
  // Rows are looked up in the sprite by the frame's index, so a frame may not have more rows than
  // the sprite; rows missing at its end go unreported.
  for (int r = 0; r < frame.size(); ++r)
    if (frame[r] != blackCatPixels()[r]) out.push_back(r);
  return out;
}

TEST(BlackCatSprite, Shape) {
  ASSERT_EQ(blackCatPixels().size(), 38);
  for (const auto& row : blackCatPixels()) {
    EXPECT_EQ(row.size(), 32);
    for (QChar c : row) EXPECT_TRUE(QString("KDGW.").contains(c)) << row.toStdString();
  }
  EXPECT_EQ(blackCatFrame(false, false, false), blackCatPixels());
}

TEST(BlackCatSprite, TellingRowsOfEachFlag) {
  struct Case {
    bool blink, wink, ear;
    std::vector<std::pair<int, const char*>> rows;
  };
  // In row 19 the blink draws KKKKK at columns 9 to 13 and 20 to 24, the wink only at 20 to 24.
  // The ear flag touches rows 0 to 2 instead.
  const std::vector<Case> cases{
      {true, false, false,
       {{18, "...KGWDKWWWWWWWWWWWWWWWWWWWWK..."},
        {19, "...KGWG.WKKKKKWWWWWWKKKKKWWWGGGK"},
        {20, "....GWWGWWWWWWWWWWWWWWWWWWWWDWWK"}}},
      {false, true, false,
       {{18, "...KGWDKWWWWGWWWWWWWWWWWWWWWK..."},
        {19, "...KGWG.DGGDDWWWWWWWKKKKKWWWGGGK"},
        {20, "....GWWGKKKKGWWWWWWWWWWWWWWWDWWK"}}},
      {false, false, true,
       {{0, ".........KGD.........DGK........"},
        {1, "........KGWG.........GWGK......."},
        {2, "........GWWWD.......DWWWG......."}}},
  };
  for (const auto& c : cases) {
    const auto frame = blackCatFrame(c.blink, c.wink, c.ear);
    std::vector<int> expected;
    for (const auto& [row, pixels] : c.rows) {
      EXPECT_EQ(frame[row], pixels) << row;
      expected.push_back(row);
    }
    // Comparing the whole list also catches a row that changed without being named. The rows in
    // each case must be in ascending order, as changedRows returns them.
    EXPECT_EQ(changedRows(frame), expected);
  }
}

TEST(BlackCatSprite, FlagsCombine) {
  EXPECT_EQ(blackCatFrame(true, true, false), blackCatFrame(true, false, false));
  const auto wink = blackCatFrame(false, true, false);
  // Columns 8 to 14 hold the eye that stays open in a wink.
  for (int r = 18; r <= 20; ++r) EXPECT_EQ(wink[r].mid(8, 7), blackCatPixels()[r].mid(8, 7));
  const auto both = blackCatFrame(true, false, true);
  // The two flags change separate rows, so the combined frame shows both sets.
  EXPECT_EQ(changedRows(both), (std::vector<int>{0, 1, 2, 18, 19, 20}));
  for (const auto& row : both) EXPECT_EQ(row.size(), 32);
  // The sprite itself never changes.
  EXPECT_EQ(blackCatPixels()[19], "...KGWG.DGGDDWWWWWWDDGGD.GWWGGGK");
}

}  // namespace
}  // namespace nimbar
