// The pixel cat's frames, palettes, accessories, furs and the outfit record.
#include "agents/list/agent_status_text.h"
#include "cat/cat_paint.h"
#include "cat/cat_sprite.h"
#include "core/gui/colors.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace nimbar {
namespace {

using M = AgentCatMood;

QStringList rows(std::initializer_list<const char*> list) {
  QStringList out;
  for (const char* r : list) out << r;
  return out;
}

TEST(CatSprite, StillFramesOfEveryMood) {
  struct Case {
    M mood;
    QStringList rows;
  };
  const std::vector<Case> cases{
      {M::calm, rows({"#.....#....", "##...##....", "#######....", "#.###.#....", "#######....", ".#####..#..",
                      ".#####.#...", ".######...."})},
      {M::waiting, rows({"#.....#...#", "##...##...#", "#######...#", "#.###.#....", "#######.#.#", ".#####.#...",
                         ".#####.#...", ".######...."})},
      {M::working, rows({"#.....#....", "##...##....", "#######....", "#.###.#....", "#######....", ".#####..#..",
                         ".#####.#...", ".#.####...#"})},
      {M::done, rows({"#.....#..+.", "##...##...#", "#######....", "#+###+#....", "#######.#..", ".#####.#...",
                      ".#####.#...", ".######...."})},
      {M::failed, rows({"#.....#....", "##...##....", "#######....", "#.###.#....", "###.###....", ".#####.....",
                        ".#####..#..", ".#######..."})},
      {M::compacting, rows({"#.....#....", "##...##....", "#######....", "#.###.#....", "#######...+",
                            ".#####..#..", ".#####.#...", ".######...."})},
  };
  for (const auto& c : cases) {
    // Animation off gives the frame of time 0 whatever the time.
    const AgentCatFrame frame = agentCatFrame(c.mood, 1234.5, false);
    EXPECT_EQ(frame.rows, c.rows) << int(c.mood);
    EXPECT_EQ(frame.dx, 0);
    EXPECT_EQ(frame.dy, 0);
    for (const auto& r : frame.rows) EXPECT_EQ(r.size(), agentCatColumns);
  }
  EXPECT_EQ(agentCatFrame(M::failedQuiet, 0, false).rows, agentCatFrame(M::failed, 0, false).rows);
}

TEST(CatSprite, AnimatedFramesAtChosenTimes) {
  // Working at 0.2 s: other legs, tail A, the overlay cell low, no bob.
  auto working = agentCatFrame(M::working, 0.2, true);
  EXPECT_EQ(working.rows[7], ".###.##...#");
  EXPECT_EQ(working.dy, 0);
  // At 0.5 s the overlay cell climbs to row 3 and the cat bobs up.
  working = agentCatFrame(M::working, 0.5, true);
  EXPECT_EQ(working.rows[3], "#.###.#...#");
  EXPECT_EQ(working.dy, -1);
  // Waiting: the exclamation mark blinks, the cat hops at the start of 0.9 s.
  const auto hop = agentCatFrame(M::waiting, 0.05, true);
  EXPECT_EQ(hop.rows[0], "#.....#...#");
  EXPECT_EQ(hop.dy, -2);
  const auto blink = agentCatFrame(M::waiting, 0.5, true);
  EXPECT_EQ(blink.rows[0], "#.....#....");
  EXPECT_EQ(blink.dy, 0);
  // Failed shakes right, then left, then rests.
  EXPECT_EQ(agentCatFrame(M::failed, 0.0, true).dx, 1);
  EXPECT_EQ(agentCatFrame(M::failed, 0.1, true).dx, -1);
  EXPECT_EQ(agentCatFrame(M::failed, 1.0, true).dx, 0);
  EXPECT_EQ(agentCatFrame(M::failedQuiet, 0.0, true).dx, 0);
  // Calm blinks near the end of 4.2 s and drops an ear near the end of 7.3 s.
  EXPECT_EQ(agentCatFrame(M::calm, 4.1, true).rows[3], "#+###+#....");
  EXPECT_EQ(agentCatFrame(M::calm, 7.2, true).rows[0], "#..........");
  // Done: the sparkles swap and the tail wags.
  const auto done = agentCatFrame(M::done, 0.35, true);
  EXPECT_EQ(done.rows[0], "#.....#...+");
  EXPECT_EQ(done.rows[2], "#######..#.");
}

TEST(CatSprite, SquashWithAndWithoutNeck) {
  const QString empty(agentCatColumns, '.');
  const auto plain = agentCatFrame(M::compacting, 0.5, true);
  const auto still = agentCatFrame(M::compacting, 0, false);
  ASSERT_EQ(plain.rows.size(), 8);
  EXPECT_EQ(plain.rows[0], empty);
  for (int r = 0; r <= 3; ++r) EXPECT_EQ(plain.rows[r + 1], still.rows[r]) << r;
  EXPECT_EQ(plain.rows[5], "#######....");  // the overlay cell went down to row 6
  EXPECT_EQ(plain.rows[6], ".#####.#..+");  // old row 5 is gone
  EXPECT_EQ(plain.rows[7], ".######....");

  CatOutfit bell;
  bell.neck = "bell";
  const auto collar = agentCatFrame(M::compacting, 0.5, true, bell);
  ASSERT_EQ(collar.rows.size(), 8);
  EXPECT_EQ(collar.rows[0], empty);
  EXPECT_EQ(collar.rows[6], ".nnmnn..#..");  // the collar's row survives, old row 6 goes
  EXPECT_EQ(collar.rows[7], ".######....");
}

TEST(CatSprite, OutfitCellsAndPalettes) {
  CatOutfit outfit;
  outfit.hat = "crown";
  outfit.eyes = "shades";
  const auto frame = agentCatFrame(M::calm, 0, false, outfit);
  EXPECT_EQ(frame.rows[0], "#a.a.a#....");
  EXPECT_EQ(frame.rows[1], "##aba##....");
  EXPECT_EQ(frame.rows[3], "#efeee#....");
  const auto palette = catOutfitPalette(outfit);
  EXPECT_EQ(palette.value("a"), colorFromHex(0xF2C14E));
  EXPECT_EQ(palette.value("f"), colorFromHex(0x8E99AB));

  // An accessory worn in another slot draws nothing but still colours.
  CatOutfit wrong;
  wrong.eyes = "crown";
  EXPECT_TRUE(catOutfitCells(wrong).empty());
  EXPECT_EQ(catOutfitPalette(wrong).value("b"), colorFromHex(0xE5484D));
  wrong.eyes = "no-such-thing";
  EXPECT_TRUE(catOutfitCells(wrong).empty());
  EXPECT_TRUE(catOutfitPalette(wrong).isEmpty());

  // A later slot wins an equal letter.
  CatOutfit both;
  both.hat = "party";
  both.eyes = "hearts";
  both.neck = "bell";
  EXPECT_EQ(catOutfitPalette(both).size(), 5);
  EXPECT_EQ(catAccessories().size(), 10u);
  EXPECT_EQ(catFurs().size(), 4u);
  EXPECT_EQ(catAccessory(std::string("bowtie"))->slot, CatSlot::neck);
  EXPECT_EQ(catAccessory(std::nullopt), nullptr);
}

TEST(CatSprite, ColoursByMoodAndFur) {
  const auto palette = agentCatPalette(QColor(255, 0, 0));
  EXPECT_EQ(palette.value("#"), QColor(255, 0, 0));
  EXPECT_NEAR(palette.value("+").alphaF(), 0.42, 0.01);
  EXPECT_NEAR(palette.value("-").alphaF(), 0.16, 0.01);
  EXPECT_FALSE(palette.contains("."));

  CatOutfit ginger;
  ginger.fur = "orange";
  EXPECT_EQ(agentCatColor(M::calm, ginger), colorFromHex(0xF0A35E));
  EXPECT_EQ(agentCatColor(M::waiting, ginger), agentStatusColor(AgentStatus::waiting));
  EXPECT_EQ(agentCatColor(M::done), agentStatusColor(AgentStatus::ready));
  EXPECT_EQ(agentCatColor(M::failedQuiet), agentStatusColor(AgentStatus::failed));
  EXPECT_EQ(nimbarCatCalmColor(ginger, true), colorFromHex(0xF0A35E));
  CatOutfit unknown;
  unknown.fur = "tabby";
  EXPECT_FALSE(catFurColor(unknown));
  if (!nimbarColors().fg) {
    EXPECT_EQ(agentCatColor(M::calm, unknown), colorFromHex(0xE6E6E6));
    EXPECT_EQ(nimbarCatCalmColor(unknown, true), colorFromHex(0x1C1C1E));
    EXPECT_EQ(nimbarCatCalmColor(unknown, false), colorFromHex(0xE6E6E6));
  }
}

// What a calm cat's timer redraws between two moments: only the cells of a
// blink, the ear or the tail; the whole picture when the mood, a shift or
// the water changes.
TEST(CatSprite, ChangedCellsBetweenTwoPictures) {
  const auto scene = [](M mood, double t) {
    AgentCatScene s;
    s.mood = mood;
    s.time = t;
    s.animated = true;
    s.frame = agentCatFrame(mood, t, true);
    return s;
  };
  // A blink closes the eyes of row 3 only.
  auto cells = agentCatChangedCells(scene(M::calm, 4.0), scene(M::calm, 4.1));
  ASSERT_TRUE(cells);
  EXPECT_EQ(cells->top(), 3);
  EXPECT_EQ(cells->height(), 1);
  // The tail swings at the right of the lower rows.
  cells = agentCatChangedCells(scene(M::calm, 2.0), scene(M::calm, 2.6));
  ASSERT_TRUE(cells);
  EXPECT_GE(cells->left(), 6);
  EXPECT_GE(cells->top(), 4);
  EXPECT_EQ(cells->bottom(), agentCatRows - 1);

  // The ear drops in the top row; the mouth stays where it was.
  cells = agentCatChangedCells(scene(M::calm, 7.0), scene(M::calm, 7.2));
  ASSERT_TRUE(cells);
  EXPECT_EQ(cells->top(), 0);
  EXPECT_EQ(cells->height(), 1);
  // A squash moves the mouth a row down.
  EXPECT_FALSE(agentCatChangedCells(scene(M::compacting, 0.0), scene(M::compacting, 0.5)));
  EXPECT_FALSE(agentCatChangedCells(scene(M::calm, 4.0), scene(M::calm, 4.0))) << "nothing changed";
  EXPECT_FALSE(agentCatChangedCells(scene(M::calm, 4.0), scene(M::done, 4.0))) << "another mood";
  auto shifted = scene(M::calm, 4.1);
  shifted.frame.dx = 1;
  EXPECT_FALSE(agentCatChangedCells(scene(M::calm, 4.0), shifted)) << "the whole cat moved";
  auto watered = scene(M::calm, 4.1);
  watered.fill = 3;
  EXPECT_FALSE(agentCatChangedCells(scene(M::calm, 4.0), watered)) << "the water rose";
  auto waving = scene(M::calm, 4.0), waved = scene(M::calm, 4.1);
  waving.fill = waved.fill = 3;
  EXPECT_FALSE(agentCatChangedCells(waving, waved)) << "a partial surface waves across the cells";
}

// The cells a repaint is limited to hold every pixel that differs between
// the two pictures, with and without water, at the bar's size and larger.
TEST(CatSprite, ChangedCellsHoldEveryChangedPixel) {
  const auto scene = [](double t, int fill) {
    AgentCatScene s;
    s.mood = M::calm;
    s.time = t;
    s.animated = true;
    s.frame = agentCatFrame(M::calm, t, true);
    s.fill = fill;
    s.body = agentCatColor(M::calm);
    s.water = agentStatusColor(AgentStatus::ready);
    return s;
  };
  const auto picture = [](const AgentCatScene& s, double px) {
    QImage image(QSizeF(px * agentCatColumns, px * agentCatRows).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintAgentCat(p, s, px, QPointF(0, 0));
    return image;
  };
  struct Change {
    const char* name;
    double from, to;
  };
  const Change changes[]{{"blink", 4.0, 4.1}, {"tail", 2.0, 2.6}, {"ear", 7.0, 7.2}};
  for (const Change& change : changes)
    for (const int fill : {0, agentCatRows})
      for (const double px : {2.0, 6.0}) {
        SCOPED_TRACE(testing::Message() << change.name << ", water rows " << fill << ", px " << px);
        const auto a = scene(change.from, fill), b = scene(change.to, fill);
        const auto cells = agentCatChangedCells(a, b);
        ASSERT_TRUE(cells);
        const QRect area(QPointF(cells->x() * px, cells->y() * px).toPoint(),
                         QSizeF(cells->width() * px, cells->height() * px).toSize());
        const QImage before = picture(a, px), after = picture(b, px);
        int changed = 0;
        for (int y = 0; y < before.height(); ++y)
          for (int x = 0; x < before.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y)) {
              ++changed;
              EXPECT_TRUE(area.contains(x, y)) << x << "," << y;
            }
        EXPECT_GT(changed, 0);
      }
}

TEST(CatOutfitRecord, JsonReadingAndWriting) {
  auto read = catOutfitFromJson(nlohmann::json::parse(R"({"hat":"crown","size":80,"other":[1]})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->hat, "crown");
  EXPECT_EQ(read->size, 80);
  EXPECT_FALSE(read->eyes || read->neck || read->fur || read->skin);
  EXPECT_FALSE(catOutfitFromJson(nlohmann::json::parse(R"({"hat":5})")));
  EXPECT_FALSE(catOutfitFromJson(nlohmann::json::parse(R"({"size":"80"})")));
  EXPECT_FALSE(catOutfitFromJson(nlohmann::json::parse(R"({"size":true})")));
  EXPECT_FALSE(catOutfitFromJson(nlohmann::json::parse(R"(["hat"])")));
  EXPECT_EQ(catOutfitFromJson(nlohmann::json::parse(R"({"hat":null,"skin":"17"})"))->skin, "17");

  CatOutfit furOnly;
  furOnly.fur = "pink";
  EXPECT_EQ(catOutfitJson(furOnly).dump(), R"({"fur":"pink"})");
  EXPECT_EQ(catOutfitJson(CatOutfit::plain()).dump(), "{}");
  CatOutfit all{"crown", "stars", "bell", "gray", "123", 56.5};
  EXPECT_EQ(catOutfitFromJson(catOutfitJson(all)), all);
}

TEST(CatOutfitRecord, Slots) {
  CatOutfit outfit;
  outfit[CatSlot::eyes] = "hearts";
  EXPECT_EQ(outfit.eyes, "hearts");
  EXPECT_FALSE(outfit.hat || outfit.neck);
  EXPECT_EQ(outfit[CatSlot::eyes], "hearts");
}

}  // namespace
}  // namespace nimbar
