#pragma once

class QPainterPath;

namespace nimbar {

// Side of the square frame the journal pencil is drawn in, in points.
inline constexpr double nimbarJournalPencilSide = 13.5;

// The journal tab's icon: a pencil of five rounded pieces (three body
// segments, the cap, the tip) slanted from the cap at the upper right to
// the tip at (0, 12.75), lying within 0...12.75 on both axes of its
// 13.5-point frame. Filled with the non-zero rule; the gaps between the
// pieces stay empty. Built once and shared.
const QPainterPath& nimbarJournalPencilPath();

}  // namespace nimbar
