/*
 * Works out, from plain values alone, which windows are status items, which candidate each one
 * matches, how icons wrap into rows, where a dragged icon would go and how far a move is off.
 * Nothing is stored between calls, so whoever repeats a move passes the range along:
 * nimbarMenuBarShiftRange narrows it and nimbarMenuBarNextShift picks an offset from it. The drop
 * made by nimbarMenuBarDrop is what nimbarMenuBarPlaced and nimbarMenuBarCorrection test and
 * measure against. Ids tie the lists together, and one that is not found gives a neutral result,
 * not an error.
 */
#include "menubar/menubar_records.h"

#include <algorithm>
#include <cmath>

namespace nimbar {

std::string NimbarMenuBarItem::name() const {
  if (app.empty()) return title;
  if (title.empty() || title == app) return app;
  return app + " — " + title;
}

std::vector<NimbarMenuBarWindow> nimbarMenuBarItemWindows(const std::vector<NimbarMenuBarWindow>& windows,
                                                          double screenTop, double screenMinX, double screenMaxX) {
  std::vector<NimbarMenuBarWindow> out;
  for (const auto& w : windows) {
    const QRectF& f = w.frame;
    const double centre = f.center().x();
    if (w.layer != nimbarStatusWindowLevel || std::abs(f.top() - screenTop) >= 1) continue;
    if (f.height() <= 0 || f.height() > 50 || f.width() <= 0 || f.width() >= screenMaxX - screenMinX) continue;
    // The slack of 400 keeps windows that lie past the left edge, while the right edge is
    // exclusive: on a screen from 0 to 1440 a centre at -400 stays and one at 1440 goes.
    if (centre < screenMinX - 400 || centre >= screenMaxX) continue;
    if (w.name.starts_with("DragPlaceholder")) continue;
    out.push_back(w);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.frame.left() < b.frame.left(); });
  return out;
}

std::map<int, int> nimbarMenuBarAssign(const std::vector<QRectF>& frames,
                                       const std::vector<NimbarMenuBarCandidate>& candidates) {
  std::map<int, int> result;
  std::vector<bool> taken(candidates.size(), false);
  for (size_t f = 0; f < frames.size(); ++f) {
    const QRectF& frame = frames[f];
    int best = -1;
    for (size_t c = 0; c < candidates.size(); ++c) {
      const auto& cand = candidates[c];
      const double mid = cand.frame.center().x();
      // The candidate's centre must lie within the frame, edges included, and slivers are refused:
      // a frame 30 wide needs a candidate at least 10.5 wide. A candidate taken by an earlier
      // frame is gone, so the order of frames matters.
      if (taken[c] || cand.frame.width() < 0.35 * frame.width() || mid < frame.left() || mid > frame.right()) continue;
      if (best < 0) {
        best = int(c);
        continue;
      }
      const auto& held = candidates[size_t(best)];
      const double gap = std::abs(cand.frame.width() - frame.width());
      const double heldGap = std::abs(held.frame.width() - frame.width());
      // Rank decides before width. On equal rank the closer width wins, and a full tie keeps the
      // earlier candidate.
      if (cand.rank < held.rank || (cand.rank == held.rank && gap < heldGap)) best = int(c);
    }
    if (best < 0) continue;
    result[int(f)] = best;
    taken[size_t(best)] = true;
  }
  return result;
}

std::vector<std::vector<int>> nimbarMenuBarRows(const std::vector<double>& widths, double width, double spacing) {
  std::vector<std::vector<int>> rows;
  std::vector<int> row;
  double running = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    // An icon wider than the row still gets a row of its own, because an empty row never wraps.
    // With spacing 4, three widths of 24 need exactly 80: they share a row at 80, and the third
    // wraps at 79.
    if (!row.empty() && running + spacing + widths[i] > width) {
      rows.push_back(std::move(row));
      row.clear();
    }
    running = row.empty() ? widths[i] : running + spacing + widths[i];
    row.push_back(int(i));
  }
  if (!row.empty()) rows.push_back(std::move(row));
  return rows;
}

std::optional<NimbarMenuBarDrop> nimbarMenuBarDrop(QPointF at, const NimbarMenuBarFrames& frames) {
  std::vector<NimbarMenuBarFrames> rows;
  for (const auto& entry : frames) {
    // An icon joins the first row whose first icon has a centre less than 4 points above or below
    // its own, so icons of slightly different heights still share a row.
    auto row = std::find_if(rows.begin(), rows.end(), [&](const NimbarMenuBarFrames& r) {
      return std::abs(r.front().second.center().y() - entry.second.center().y()) < 4;
    });
    if (row == rows.end())
      rows.push_back({entry});
    else
      row->push_back(entry);
  }
  if (rows.empty()) return std::nullopt;
  auto distance = [&](const NimbarMenuBarFrames& row) {
    double top = row.front().second.top(), bottom = row.front().second.bottom();
    for (const auto& [id, f] : row) top = std::min(top, f.top()), bottom = std::max(bottom, f.bottom());
    // Each row reaches 6 points beyond its icons and counts as distance 0 inside that band. Where
    // two bands overlap, the strict comparison below keeps the row met first.
    if (at.y() < top - 6) return (top - 6) - at.y();
    if (at.y() > bottom + 6) return at.y() - (bottom + 6);
    return 0.0;
  };
  size_t chosen = 0;
  for (size_t r = 1; r < rows.size(); ++r)
    if (distance(rows[r]) < distance(rows[chosen])) chosen = r;
  NimbarMenuBarFrames row = rows[chosen];
  std::stable_sort(row.begin(), row.end(), [](const auto& a, const auto& b) { return a.second.left() < b.second.left(); });
  // Centres, not edges, split the sides: with centres at 12 and 40, x = 20 gives the left of the
  // second icon and x = 40 or more gives the right of it.
  for (const auto& [id, f] : row)
    if (at.x() < f.center().x()) return NimbarMenuBarDrop{id, NimbarMenuBarSide::left};
  return NimbarMenuBarDrop{row.back().first, NimbarMenuBarSide::right};
}

namespace {
template <typename T>
std::optional<size_t> firstIndex(const std::vector<T>& list, uint32_t id, uint32_t (*key)(const T&)) {
  for (size_t i = 0; i < list.size(); ++i)
    if (key(list[i]) == id) return i;
  return std::nullopt;
}
uint32_t plainId(const uint32_t& id) { return id; }
uint32_t pairId(const std::pair<uint32_t, double>& p) { return p.first; }
}  // namespace

bool nimbarMenuBarPlaced(const std::vector<uint32_t>& order, uint32_t item, const NimbarMenuBarDrop& drop) {
  const auto i = firstIndex(order, item, plainId);
  const auto t = firstIndex(order, drop.target, plainId);
  if (!i || !t || item == drop.target) return false;
  // Only direct neighbours count: in the order 7, 8, 9, item 8 is placed to the right of 7 and to
  // the left of 9, but 9 is not placed to the right of 7.
  return drop.side == NimbarMenuBarSide::right ? *t + 1 == *i : *t == *i + 1;
}

NimbarMenuBarShift nimbarMenuBarShifted(const std::vector<NimbarMenuBarWindow>& before,
                                        const std::vector<NimbarMenuBarWindow>& after, uint32_t item) {
  std::map<uint32_t, bool> shownBefore;
  for (const auto& w : before) shownBefore.emplace(w.id, w.onScreen);
  NimbarMenuBarShift shift;
  for (const auto& w : after) {
    const auto was = shownBefore.find(w.id);
    // A window missing from the earlier list has no state to compare with, so it is neither pushed
    // nor revealed.
    if (w.id == item || was == shownBefore.end()) continue;
    if (!w.onScreen && was->second) shift.pushed.push_back(w.id);
    if (w.onScreen && !was->second) shift.revealed.push_back(w.id);
  }
  return shift;
}

NimbarMenuBarRange nimbarMenuBarShiftRange(NimbarMenuBarRange range, double releasedAt,
                                           const std::vector<uint32_t>& landed,
                                           const std::map<uint32_t, QRectF>& lifted, uint32_t item) {
  const auto i = firstIndex(landed, item, plainId);
  if (!i) return range;
  // A missing neighbour leaves its side infinite, and the max and min below then keep the old
  // bound on that side.
  const double inf = std::numeric_limits<double>::infinity();
  double leftMid = -inf, rightMid = inf;
  if (*i > 0)
    if (auto it = lifted.find(landed[*i - 1]); it != lifted.end()) leftMid = it->second.center().x();
  if (*i + 1 < landed.size())
    if (auto it = lifted.find(landed[*i + 1]); it != lifted.end()) rightMid = it->second.center().x();
  // The offset is the release point less the place where the item took effect, which lies between
  // its neighbours' centres. Released at 500 between centres 440 and 470, it is 30 to 60, and this
  // is intersected with the range known so far.
  const double lo = std::max(range.lower, releasedAt - rightMid);
  const double hi = std::min(range.upper, releasedAt - leftMid);
  if (lo <= hi) return {lo, hi};
  // An empty intersection means the earlier range contradicts this landing, so the newest
  // measurement replaces it.
  const NimbarMenuBarRange replaced{releasedAt - rightMid, releasedAt - leftMid};
  // An inverted replacement (neighbours out of their order) says nothing.
  return replaced.lower <= replaced.upper ? replaced : range;
}

double nimbarMenuBarNextShift(double current, NimbarMenuBarRange range) {
  // Two finite bounds are halved, so 30 to 60 gives 45. With one bound open, the current offset
  // moves just far enough to be 2 inside the known one: 0 with a lower bound of 30 becomes 32.
  if (std::isfinite(range.lower) && std::isfinite(range.upper)) return (range.lower + range.upper) * 0.5;
  return std::min(std::max(current, range.lower + 2), range.upper - 2);
}

std::optional<double> nimbarMenuBarCorrection(const std::vector<std::pair<uint32_t, double>>& items, uint32_t item,
                                              const NimbarMenuBarDrop& drop) {
  const auto i = firstIndex(items, item, pairId);
  const auto t = firstIndex(items, drop.target, pairId);
  if (!i || !t) return std::nullopt;
  const long last = long(items.size()) - 1;
  // Signed arithmetic, since the slot before the first item is -1 until the clamp turns it into 0.
  const long n = std::clamp(drop.side == NimbarMenuBarSide::right ? long(*t) + 1 : long(*t) - 1, 0L, last);
  const long at = long(*i);
  if (at == n) return std::nullopt;
  double sum = 0;
  if (at < n) {
    for (long k = at + 1; k <= n; ++k) sum += items[size_t(k)].second;
    return sum;
  }
  // The item's own value is left out of both sums. With values 20, 30, 40, moving the third item
  // to the right of the first gives slot 1 and -30; moving the first to the right of the third
  // gives 30 + 40 = 70.
  for (long k = n; k <= at - 1; ++k) sum += items[size_t(k)].second;
  return -sum;
}

std::optional<bool> glyphsAreLight(const std::vector<QImage>& pictures) {
  int light = 0, dark = 0;
  for (const QImage& picture : pictures) {
    if (picture.isNull()) continue;
    const QImage small =
        picture.scaled(16, 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    int count = 0;
    double sum = 0;
    for (int y = 0; y < small.height(); ++y) {
      const uchar* px = small.constScanLine(y);
      for (int x = 0; x < small.width(); ++x, px += 4) {
        // Skipping the more transparent pixels leaves only the glyph's body to be judged, and also
        // keeps the division by alpha below away from zero.
        if (px[3] <= 128) continue;
        ++count;
        // The channels are premultiplied, so dividing by alpha restores the true brightness from 0
        // to 1: white at alpha 200 is stored as 200 and still counts as 1.
        sum += (0.3 * px[0] + 0.59 * px[1] + 0.11 * px[2]) / px[3];
      }
    }
    // Each picture casts one vote whatever its size; one with fewer than two solid pixels casts
    // none.
    if (count < 2) continue;
    (sum / count > 0.5 ? light : dark) += 1;
  }
  if (light + dark == 0) return std::nullopt;
  // A tie counts as light.
  return light >= dark;
}

}  // namespace nimbar
