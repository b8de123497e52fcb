#pragma once

#include <QColor>

#include <string>
#include <vector>

namespace nimbar {

// One line piece within a graph row: lane `from` above, lane `to` below.
struct GitGraphEdge {
  int from = 0;
  int to = 0;
  bool operator==(const GitGraphEdge&) const = default;
};

// The layout of one commit's row.
struct GitGraphRow {
  int column = 0;
  std::vector<GitGraphEdge> top;     // row's top edge down to the dot
  std::vector<GitGraphEdge> bottom;  // dot down to the row's bottom edge
  int lanes = 1;
  bool operator==(const GitGraphRow&) const = default;
};

struct GitGraphInput {
  std::string hash;
  std::vector<std::string> parents;
};

// One row per commit, in order (newest first), in one pass.
std::vector<GitGraphRow> gitGraphLayout(const std::vector<GitGraphInput>& commits);

inline constexpr double gitLaneWidth = 10;
// Blue, green, orange, purple, red, cyan of the current colours, by lane mod 6.
QColor gitLaneColor(int lane);
// The colour of a status letter: "A", "U" green; "D" red; "R", "C" blue;
// "!" purple; any other orange.
QColor gitCodeColor(const std::string& code);

}  // namespace nimbar
