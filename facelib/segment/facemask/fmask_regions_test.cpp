// Face-mask moves, smoothing and connected regions, driven through the shared
// library.
#include <vector>

#include "fmask_regions.h"
#include "vmsk_test_support.h"

namespace {

struct Mask : vmsktest::OwnedMask {
  Mask(int w, int h) : OwnedMask(w, h) { m.rcMask = Rect{0, 0, 0, 0}; }
  void Fill(int x0, int y0, int x1, int y1, uint8_t v) {
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) at(x, y) = v;
    }
  }
  int Count(uint8_t v) const {
    int n = 0;
    for (uint8_t b : bytes) n += b == v;
    return n;
  }
};

TEST(FmaskRegions, MoveFaceMaskTakesRegionsReachingTheCentralEllipse) {
  Mask src(100, 100), dst(100, 100);
  const Rect face{30, 30, 70, 70};  // centre (50, 50), r = 20, central half-axes 10
  src.Fill(45, 45, 55, 80, 200);    // through the centre, on below the rectangle
  src.Fill(20, 48, 22, 52, 200);    // outside the central ellipse, not connected
  src.Fill(56, 45, 58, 50, 14);     // weak bytes touching the face region
  ASSERT_EQ(LIB(RT31MoveFaceMask)(nullptr, &src.m, &dst.m, &face), 0);
  EXPECT_EQ(dst.at(50, 50), 200);
  EXPECT_EQ(dst.at(50, 78), 200);   // inside the circle of radius r * sqrt(2) = 28
  EXPECT_EQ(dst.at(50, 79), 0);     // beyond it
  EXPECT_EQ(dst.at(21, 50), 0);     // the unconnected region stays behind
  EXPECT_EQ(dst.at(57, 47), 0);     // 14 or less never moves
  EXPECT_EQ(dst.m.rcMask.left, 45);
  EXPECT_EQ(dst.m.rcMask.top, 45);
  EXPECT_EQ(dst.m.rcMask.right, 56);
  EXPECT_EQ(dst.m.rcMask.bottom, 79);
  Mask none(100, 100), out(100, 100);
  none.Fill(20, 48, 22, 52, 200);
  EXPECT_EQ(LIB(RT31MoveFaceMask)(nullptr, &none.m, &out.m, &face), -1003);
  // Narrower than 4 pixels: result 0, nothing moved.
  const Rect thin{48, 30, 51, 70};
  Mask full(100, 100), got(100, 100);
  full.Fill(0, 0, 99, 99, 200);
  EXPECT_EQ(LIB(RT31MoveFaceMask)(nullptr, &full.m, &got.m, &thin), 0);
  EXPECT_EQ(got.Count(0), 100 * 100);
}

TEST(FmaskRegions, SmoothMaskSoftensAroundItsRectangle) {
  Mask src(40, 40), dst(40, 40);
  src.Fill(10, 10, 29, 29, 255);
  src.m.rcMask = Rect{10, 10, 30, 30};
  ASSERT_EQ(LIB(RT31SmoothMask)(nullptr, &src.m, &dst.m, 8), 0);
  EXPECT_EQ(dst.m.rcMask.left, 6);
  EXPECT_EQ(dst.m.rcMask.right, 34);
  EXPECT_EQ(dst.at(20, 20), 255);
  EXPECT_GT(dst.at(10, 20), 0);
  EXPECT_LT(dst.at(10, 20), 255);
  EXPECT_GT(dst.at(8, 20), 0);  // the edge spreads outward
  EXPECT_EQ(src.at(8, 20), 0);  // the source is left alone
}

TEST(FmaskRegions, CatchEachConnectedRegionInTurn) {
  Mask src(40, 30), dst(40, 30);
  src.Fill(5, 5, 9, 9, 100);     // 25 pixels
  src.Fill(20, 10, 24, 12, 200);  // 15 pixels, reaching 2 columns beyond rcMask
  src.m.rcMask = Rect{0, 0, 23, 30};
  int32_t row = 0, sum = 0;
  EXPECT_EQ(LIB(RT31CatchEachConnectedMask)(nullptr, &src.m, &dst.m, &row, &sum), 25u);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(sum, 2500);
  EXPECT_EQ(dst.m.rcMask.left, 5);
  EXPECT_EQ(dst.m.rcMask.right, 10);
  EXPECT_EQ(src.at(7, 7), 101);  // caught flag
  EXPECT_EQ(LIB(RT31CatchEachConnectedMask)(nullptr, &src.m, &dst.m, &row, &sum), 15u);
  EXPECT_EQ(row, 10);
  EXPECT_EQ(dst.at(24, 11), 200);          // beyond rcMask by 2: caught
  EXPECT_EQ(dst.m.rcMask.right, 23);       // the rectangle stays within rcMask
  EXPECT_EQ(LIB(RT31CatchEachConnectedMask)(nullptr, &src.m, &dst.m, &row, &sum), 0u);
  LIB(RT31ClearMaskFlag)(&src.m);
  EXPECT_EQ(src.at(7, 7), 100);
  EXPECT_EQ(src.at(24, 11), 200);
  // An empty rcMask: nothing cleared.
  src.at(7, 7) = 101;
  src.m.rcMask = Rect{5, 5, 5, 9};
  LIB(RT31ClearMaskFlag)(&src.m);
  EXPECT_EQ(src.at(7, 7), 101);
}

// A face rectangle with corners anywhere (a caller's values) moves what lies
// in the mask without overflowing the ellipse sums.
TEST(FmaskRegions, MoveFaceMaskWithCornersAnywhere) {
  Mask src(60, 40), dst(60, 40);
  src.Fill(20, 10, 40, 30, 200);
  const Rect far{-2147483647, -2147483647, 2147483647, 2147483647};
  EXPECT_EQ(LIB(RT31MoveFaceMask)(nullptr, &src.m, &dst.m, &far), 0);
  EXPECT_EQ(dst.at(30, 20), 200);
  const Rect thin{30, -2000000000, 31, 2000000000};  // a 1-pixel wide face: no central ellipse
  EXPECT_EQ(LIB(RT31MoveFaceMask)(nullptr, &src.m, &dst.m, &thin), 0);
  EXPECT_EQ(dst.Count(0), 60 * 40);
}

// The neighbours looked at lie inside rcMask widened by 4 pixels and clipped to
// the mask; a region starting in column 0 is found like any other.
TEST(FmaskRegions, CatchReachesFourPixelsBeyondTheRectangleOnly) {
  struct Case {
    int rcLeft, x0, x1;  // rcMask left; the region's columns on row 5
    uint32_t count;
  };
  const Case cases[] = {
      {10, 4, 12, 7},  // columns 6 .. 12: two beyond the widening stay behind
      {2, 0, 5, 6},    // widened to -2, clipped to 0: all six
      {0, 0, 3, 4},    // found in column 0
  };
  for (const Case& c : cases) {
    Mask src(20, 10), dst(20, 10);
    src.Fill(c.x0, 5, c.x1, 5, 100);
    src.m.rcMask = Rect{c.rcLeft, 0, 20, 10};
    int32_t row = 0, sum = 0;
    EXPECT_EQ(LIB(RT31CatchEachConnectedMask)(nullptr, &src.m, &dst.m, &row, &sum), c.count) << c.rcLeft;
    EXPECT_EQ(sum, static_cast<int32_t>(100 * c.count)) << c.rcLeft;
    EXPECT_EQ(row, 5) << c.rcLeft;
  }
}

}  // namespace

