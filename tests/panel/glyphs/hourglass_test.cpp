/*
 * Checks three free functions that together decide what an hourglass icon shows. One turns a level
 * and a grain flag into nine text rows, with "#" for glass, "s" for sand and "." for nothing; one
 * picks sand cells group by group; one derives the grain flag from the time. The time is an
 * argument like the rest, so the cases are plain tables and need no widget or timer.
 */
#include "panel/glyphs/hourglass.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace nimbar;

namespace {

// A whole number of seconds, so the fraction a case adds decides alone which half of a second it
// falls in.
constexpr double kReference = 978307200;  // 2001-01-01 in seconds since 1970

QStringList rows(std::initializer_list<const char*> list) {
  QStringList out;
  for (const char* row : list) out << QString::fromLatin1(row);
  return out;
}

}  // namespace

// Each bulb has seven cells, and sand missing from the top lies at the bottom: level 0.5 puts 3
// above and 4 below, level 0.9 puts 6 above and 1 below. The grain in the neck comes on top of
// these seven.
TEST(HourglassRows, SandFollowsTheLevel) {
  const QStringList frame = rows({"#######", ".#...#.", ".#...#.", "..#.#..", "...#...", "..#.#..",
                                  ".#...#.", ".#...#.", "#######"});
  const QStringList full = rows({"#######", ".#sss#.", ".#sss#.", "..#s#..", "...s...", "..#.#..",
                                 ".#...#.", ".#...#.", "#######"});
  const QStringList empty = rows({"#######", ".#...#.", ".#...#.", "..#.#..", "...#...", "..#s#..",
                                  ".#sss#.", ".#sss#.", "#######"});
  const QStringList half = rows({"#######", ".#...#.", ".#s.s#.", "..#s#..", "...s...", "..#.#..",
                                 ".#.s.#.", ".#sss#.", "#######"});
  const QStringList most = rows({"#######", ".#s.s#.", ".#sss#.", "..#s#..", "...s...", "..#.#..",
                                 ".#...#.", ".#.s.#.", "#######"});
  // Without the grain the neck is a glass cell, not a gap.
  QStringList fullSteady = full;
  fullSteady[4] = QStringLiteral("...#...");
  struct Case {
    const char* name;
    std::optional<double> level;
    bool stream;
    QStringList rows;
  };
  const std::vector<Case> cases{
      {"no level: the plain frame", std::nullopt, true, frame},
      {"level 1: full top, grain in the neck", 1.0, true, full},
      {"level 1 without the grain", 1.0, false, fullSteady},
      {"level 0: full bottom, never a grain", 0.0, true, empty},
      {"level 0.5: 3.5 ties, 3 wins", 0.5, true, half},
      {"level 0.9: 6.3 gives 6", 0.9, true, most},
      {"above 1 counts as 1", 1.7, true, full},
      {"below 0 counts as 0", -0.3, true, empty},
  };
  for (const Case& c : cases) EXPECT_EQ(nimbarHourglassRows(c.level, c.stream), c.rows) << c.name;
}

TEST(SandCells, WholeGroupsUpToTheCountStoppingAtTheFirstTooLarge) {
  const NimbarSandGroups groups{{{0, 0}}, {{1, 0}, {2, 0}}, {{3, 0}}};
  struct Case {
    int count;
    std::vector<NimbarSandCell> cells;
  };
  const std::vector<Case> cases{
      {0, {}},
      {2, {{0, 0}}},  // the later single cell is not tried
      {3, {{0, 0}, {1, 0}, {2, 0}}},
      {10, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(nimbarSandCells(groups, c.count), c.cells) << c.count;
}

// The half-seconds are rounded down before their parity is taken: 0.7 s gives 1, odd, so no grain;
// 1.0 s gives 2, even, so a grain. A glass that is not animated ignores the clock and keeps its
// grain at 0.7 s.
TEST(HourglassStream, GrainShowsInEvenHalfSecondsSince2001) {
  struct Case {
    std::optional<double> level;
    bool animated;
    double seconds;
    bool stream;
  };
  const std::vector<Case> cases{
      {std::nullopt, true, kReference, false},   {std::nullopt, false, kReference, false},
      {0.4, false, kReference + 0.7, true},      {0.4, true, kReference + 0.2, true},
      {0.4, true, kReference + 0.7, false},      {0.4, true, kReference + 1.0, true},
      {0.4, true, kReference + 1.6, false},      {0.4, true, kReference + 7e8 + 0.25, true},
      {0.4, true, kReference + 7e8 + 0.75, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nimbarHourglassStream(c.level, c.animated, c.seconds), c.stream)
        << c.level.value_or(-1) << " " << c.animated << " " << c.seconds - kReference;
  }
}
