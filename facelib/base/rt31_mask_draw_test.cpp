#include "rt31_mask_draw.h"

#include <gtest/gtest.h>

#include <vector>

#include "rt31_mask_test_support.h"

namespace {

using Rows = std::vector<std::string>;

uint32_t AddOne(uint32_t pixel, uint32_t) { return pixel + 1; }
uint32_t NonZero(uint32_t pixel, uint32_t) { return pixel != 0; }

TEST(Rt31MaskDrawLine, VisitsMajorAxisWithTruncatedMinorSteps) {
  struct Case {
    int32_t x0, y0, x1, y1;
    Rows expect;
  };
  const Case cases[] = {
      {0, 0, 4, 2, {"##...", "..##.", "....#"}},  // minor 0, 0.5, 1, 1.5, 2 truncated
      {4, 2, 0, 0, {"##...", "..##.", "....#"}},  // drawn from the smaller end
      {1, 0, 3, 2, {".#...", "..#..", "...#."}},  // equal extents: y is the major axis
      {4, 0, 2, 2, {"....#", "...#.", "..#.."}},  // minor coordinate falling
      {2, 2, 2, 0, {"..#..", "..#..", "..#.."}},  // vertical
      {0, 1, 4, 0, {".####", "#....", "....."}},  // steps toward zero from 1
      {3, 1, 3, 1, {".....", ".....", "....."}},  // one point: nothing
  };
  for (const Case& c : cases) {
    TestMask m(5, 3);
    RT31MaskDrawLine(m->pData, m->lPitch, c.x0, c.y0, c.x1, c.y1, nullptr, 255);
    EXPECT_EQ(m.Rows(), c.expect) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
  }
  TestMask m(Rows{"123", "...", "..."});
  RT31MaskDrawLine(m->pData, m->lPitch, 0, 0, 2, 0, AddOne, 0);
  EXPECT_EQ(m.Rows(), (Rows{"234", "...", "..."}));
}

TEST(Rt31MaskConvex, JoinsExtremesIntoAnOutline) {
  TestMask m(Rows{"...#...", ".......", ".......", "#.....#", ".......", ".......", "...#..."});
  RT31MaskConvex(m.get(), nullptr, 255, nullptr, 255);
  EXPECT_EQ(m.Rows(),
            (Rows{"...#...", "..#.#..", ".#...#.", "#.....#", ".#...#.", "..#.#..", "...#..."}));
}

TEST(Rt31MaskConvex, FillsExtremeSegmentsAndSkipsInwardSteps) {
  // Top row 1..4, left column rows 3..4, bottom row 1..3, right column row 1.
  // The upper-left chain skips (3, 2), which lies inward; the lower-right chain
  // climbs column 3 to it and on to the top row.
  TestMask m(Rows{".......", ".#..#..", "...#...", "#......", "#......", ".#.#...", "......."});
  m->rcMask = Rect{0, 1, 7, 7};
  RT31MaskConvex(m.get(), NonZero, 0, nullptr, 9);
  EXPECT_EQ(m.Rows(),
            (Rows{".......", ".9999..", "9..9...", "9..9...", "9..9...", ".999...", "......."}));
}

TEST(Rt31MaskConvex, EmptyRectangleChangesNothing) {
  TestMask m(Rows{"#..", "...", "..#"});
  m->rcMask = Rect{1, 0, 3, 2};
  RT31MaskConvex(m.get(), nullptr, 255, nullptr, 7);
  EXPECT_EQ(m.Rows(), (Rows{"#..", "...", "..#"}));
}

}  // namespace
