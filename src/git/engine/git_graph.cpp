/*
 * Lays out the commit graph in a single pass and picks its colours. The state carried from row to
 * row is a list of lanes, each holding the hash it waits for or nothing. A commit takes the first
 * lane waiting for it, and its parents then fill lanes for the rows below, so children must come
 * before their parents.
 */
#include "git/engine/git_graph.h"

#include "core/gui/colors.h"

#include <algorithm>
#include <optional>

namespace nimbar {

namespace {

using Slots = std::vector<std::optional<std::string>>;

int firstHolding(const Slots& lanes, const std::string& hash) {
  for (size_t i = 0; i < lanes.size(); ++i)
    if (lanes[i] == hash) return static_cast<int>(i);
  return -1;
}

// Returns a free lane without filling it; the caller stores the hash.
int firstFreeOrNew(Slots& lanes) {
  for (size_t i = 0; i < lanes.size(); ++i)
    if (!lanes[i]) return static_cast<int>(i);
  lanes.emplace_back();
  return static_cast<int>(lanes.size() - 1);
}

// Merge M with parents A and B, on empty lanes, sits in column 0 and leaves [A, B].
GitGraphRow layoutRow(Slots& lanes, const GitGraphInput& commit) {
  GitGraphRow row;
  Slots next = lanes;
  row.column = firstHolding(lanes, commit.hash);
  if (row.column < 0) row.column = firstFreeOrNew(next);
  // All lanes waiting for this commit bend into its column.
  for (size_t j = 0; j < lanes.size(); ++j)
    if (lanes[j]) row.top.push_back({int(j), lanes[j] == commit.hash ? row.column : int(j)});
  for (auto& slot : next)
    if (slot == commit.hash) slot.reset();
  // Runs before the parents are placed, so only lanes passing by get a straight line.
  for (size_t k = 0; k < next.size(); ++k)
    if (next[k]) row.bottom.push_back({int(k), int(k)});
  for (size_t p = 0; p < commit.parents.size(); ++p) {
    const std::string& parent = commit.parents[p];
    if (p == 0) {
      next[row.column] = parent;
      row.bottom.push_back({row.column, row.column});
      continue;
    }
    int target = firstHolding(next, parent);
    if (target < 0) {
      target = firstFreeOrNew(next);
      next[target] = parent;
    }
    row.bottom.push_back({row.column, target});
  }
  while (!next.empty() && !next.back()) next.pop_back();
  // The column counts too: a lone commit without parents leaves no lanes but needs one.
  row.lanes = std::max({int(lanes.size()), int(next.size()), row.column + 1});
  lanes = std::move(next);
  return row;
}

}  // namespace

std::vector<GitGraphRow> gitGraphLayout(const std::vector<GitGraphInput>& commits) {
  std::vector<GitGraphRow> rows;
  rows.reserve(commits.size());
  Slots lanes;
  for (const auto& commit : commits) rows.push_back(layoutRow(lanes, commit));
  return rows;
}

QColor gitLaneColor(int lane) {
  const NimbarColors& colors = nimbarColors();
  const QColor table[] = {colors.blue, colors.green, colors.orange, colors.purple, colors.red, colors.cyan};
  // Keeps negatives in range: -1 gives 5.
  return table[((lane % 6) + 6) % 6];
}

QColor gitCodeColor(const std::string& code) {
  const NimbarColors& colors = nimbarColors();
  if (code == "A" || code == "U") return colors.green;
  if (code == "D") return colors.red;
  if (code == "R" || code == "C") return colors.blue;
  if (code == "!") return colors.purple;
  return colors.orange;
}

}  // namespace nimbar
