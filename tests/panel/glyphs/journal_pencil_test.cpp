#include "panel/glyphs/journal_pencil.h"

#include <gtest/gtest.h>

#include <QPainterPath>

#include <cmath>
#include <vector>

using namespace nimbar;

namespace {

// A point of the upright pencil's frame (u across, v along) in the icon.
QPointF icon(double u, double v) { return {(u + v) * 0.75, (u - v) * 0.75}; }

QPointF unit(QPointF v) { return v / std::hypot(v.x(), v.y()); }

// A point `depth` icon points inside a corner, on the corner's bisector.
QPointF intoCorner(QPointF before, QPointF corner, QPointF next, double depth) {
  const QPointF c = corner;
  return c + unit(unit(before - c) + unit(next - c)) * depth;
}

}  // namespace

TEST(JournalPencil, FivePiecesWithinTheSquareTipAtTheLowerLeft) {
  const QPainterPath& path = nimbarJournalPencilPath();
  int subpaths = 0;
  for (int i = 0; i < path.elementCount(); ++i) subpaths += path.elementAt(i).isMoveTo() ? 1 : 0;
  EXPECT_EQ(subpaths, 5);

  const QRectF bounds = path.boundingRect();
  EXPECT_GE(bounds.left(), 0);
  EXPECT_GE(bounds.top(), 0);
  EXPECT_LE(bounds.right(), 12.75);
  EXPECT_LE(bounds.bottom(), 12.75);
  // The rounded tip stops just short of (0, 12.75); the cap reaches the
  // upper right.
  EXPECT_LT(bounds.left(), 0.3);
  EXPECT_GT(bounds.bottom(), 12.45);
  EXPECT_LT(bounds.top(), 0.5);
  EXPECT_GT(bounds.right(), 12.25);
  EXPECT_TRUE(path.contains(QPointF(0.5, 12.2)));
  EXPECT_EQ(path.fillRule(), Qt::WindingFill);
}

TEST(JournalPencil, PiecesAreFilledAndTheGapsBetweenThemStayEmpty) {
  struct Case {
    const char* name;
    QPointF point;
    bool filled;
  };
  const std::vector<Case> cases{
      {"segment 1", icon(5.55, -1.25), true},
      {"segment 2", icon(8.5, -1.25), true},
      {"segment 3", icon(11.45, -1.25), true},
      {"cap", icon(8.5, 3.2), true},
      {"tip", icon(8.5, -5.5), true},
      {"between segments 1 and 2", icon(7.0, -1.25), false},
      {"between segments 2 and 3", icon(10.0, -1.25), false},
      {"between body and cap", icon(8.5, 1.5), false},
      {"between body and tip", icon(8.5, -4.05), false},
      {"beside the tip", icon(5.6, -6.5), false},
  };
  for (const Case& c : cases) EXPECT_EQ(nimbarJournalPencilPath().contains(c.point), c.filled) << c.name;
}

TEST(JournalPencil, CornersAreRoundedByTheirRadius) {
  // A right-angled corner of radius r is cut back r (sqrt(2) - 1) along its
  // bisector: 0.37 for the cap's top corners, 0.16 for the others.
  const QPointF capCorner = icon(4.5, 4.5);
  const QPointF capRight = icon(12.5, 4.5);
  const QPointF capBelow = icon(4.5, 1.9);
  const QPointF segCorner = icon(12.5, 1.1);
  const QPointF segLeft = icon(10.4, 1.1);
  const QPointF segBelow = icon(12.5, -3.6);
  struct Case {
    const char* name;
    QPointF point;
    bool filled;
  };
  const std::vector<Case> cases{
      {"cap corner, 0.25 in", intoCorner(capBelow, capCorner, capRight, 0.25), false},
      {"cap corner, 0.55 in", intoCorner(capBelow, capCorner, capRight, 0.55), true},
      {"segment corner, 0.08 in", intoCorner(segLeft, segCorner, segBelow, 0.08), false},
      {"segment corner, 0.3 in", intoCorner(segLeft, segCorner, segBelow, 0.3), true},
  };
  for (const Case& c : cases) EXPECT_EQ(nimbarJournalPencilPath().contains(c.point), c.filled) << c.name;
}
