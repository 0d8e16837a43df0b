// Morphology, box smoothing, thresholds, fills, mask arithmetic and rotation:
// stated cases, and OpenCV's morphology, box filter, polygon fill and rotations.
#include <math.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "vmsk_fill.h"
#include "vmsk_image.h"
#include "vmsk_maskarith.h"
#include "vmsk_math.h"
#include "vmsk_morph.h"
#include "vmsk_rotate.h"
#include "vmsk_smooth.h"
#include "vmsk_shape_model.h"
#include "vmsk_test_support.h"

using vmsktest::OwnedImg;

namespace {

void Bar(OwnedImg& m, int x0, int width) {
  for (int y = 0; y < m.img.height; ++y) {
    for (int x = x0; x < x0 + width; ++x) m.at(x, y) = 255;
  }
}

TEST(VmskMorphology, EdgeCases) {
  // Cross erosion r = 5 removes a 10-wide bar and keeps the centre of an 11-wide one.
  OwnedImg bars(60, 30);
  Bar(bars, 8, 10);
  Bar(bars, 30, 11);
  ASSERT_EQ(LIB(vfvideomskd_Erosion_cross)(nullptr, bars.get(), 5), 0);
  int left = 0, right = 0;
  for (int x = 0; x < 25; ++x) left += bars.at(x, 15) == 255;
  for (int x = 25; x < 60; ++x) right += bars.at(x, 15) == 255;
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 1);
  // A single pixel dilated by the cross is a plus sign.
  OwnedImg dot(11, 11);
  dot.at(5, 5) = 255;
  ASSERT_EQ(LIB(vfvideomskd_Dilate_cross)(nullptr, dot.get(), 2), 0);
  EXPECT_EQ(dot.at(5, 3), 255);
  EXPECT_EQ(dot.at(4, 4), 0);
  // The damped square dilation: 0 next to 255 becomes 203.
  OwnedImg halo(7, 7);
  halo.at(3, 3) = 255;
  ASSERT_EQ(LIB(vfvideomskd_Dilate)(nullptr, halo.get(), 1, 1, 255), 0);
  EXPECT_EQ(halo.at(2, 2), 203);
  EXPECT_EQ(halo.at(3, 3), 255);
  // Padded closing: a one-pixel gap is filled, an edge blob keeps its edge.
  OwnedImg gap(12, 6);
  for (int x = 0; x < 12; ++x) {
    if (x != 5) gap.at(x, 2) = gap.at(x, 3) = 255;
  }
  ASSERT_EQ(LIB(vfvideomskd_CloseOperation3)(nullptr, gap.get(), 1), 0);
  EXPECT_EQ(gap.at(5, 2), 255);
  EXPECT_EQ(gap.at(0, 2), 255);
  EXPECT_EQ(gap.at(0, 0), 0);
  // A radius past half the size processes nothing.
  OwnedImg small(6, 6);
  small.at(3, 3) = 255;
  ASSERT_EQ(LIB(vfvideomskd_Dilate_cross)(nullptr, small.get(), 4), 0);
  EXPECT_EQ(small.at(3, 2), 0);
  EXPECT_EQ(LIB(vfvideomskd_Erosion_cross)(nullptr, nullptr, 1), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_CloseOperation)(nullptr, nullptr, 1, 128), VMSK_ERR_BAD_VALUE);
}

TEST(VmskMorphology, ArgumentsAreCheckedAndRadiusZeroKeepsTheImage) {
  struct Op {
    const char* name;
    std::function<int32_t(MyImg*, int32_t)> call;
    int32_t nullCode;
  };
  // The damped dilation with threshold 0 leaves every pixel as it is.
  const Op ops[] = {
      {"Dilate_cross", [](MyImg* m, int32_t r) { return LIB(vfvideomskd_Dilate_cross)(nullptr, m, r); }, VMSK_ERR_NULL},
      {"Erosion_cross", [](MyImg* m, int32_t r) { return LIB(vfvideomskd_Erosion_cross)(nullptr, m, r); },
       VMSK_ERR_NULL},
      {"Dilate", [](MyImg* m, int32_t r) { return LIB(vfvideomskd_Dilate)(nullptr, m, r, 1, 0); }, VMSK_ERR_NULL},
      {"CloseOperation", [](MyImg* m, int32_t r) { return LIB(vfvideomskd_CloseOperation)(nullptr, m, r, 128); },
       VMSK_ERR_BAD_VALUE},
      {"CloseOperation2", [](MyImg* m, int32_t r) { return LIB(vfvideomskd_CloseOperation2)(nullptr, m, r); },
       VMSK_ERR_BAD_VALUE},
      {"CloseOperation3", [](MyImg* m, int32_t r) { return LIB(vfvideomskd_CloseOperation3)(nullptr, m, r); },
       VMSK_ERR_NULL},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    OwnedImg img(9, 7);
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 9; ++x) img.at(x, y) = static_cast<uint8_t>((x * 37 + y * 91) % 256);
    }
    const std::vector<uint8_t> before = img.bytes;
    EXPECT_EQ(op.call(nullptr, 1), op.nullCode);
    MyImg noData = img.img;
    noData.data = nullptr;
    EXPECT_EQ(op.call(&noData, 1), op.nullCode);
    MyImg shortRows = img.img;
    shortRows.rowBytes = 8;  // fewer bytes than pixels per row
    EXPECT_EQ(op.call(&shortRows, 1), VMSK_ERR_BAD_VALUE);
    EXPECT_EQ(op.call(img.get(), -1), VMSK_ERR_BAD_VALUE);
    EXPECT_EQ(img.bytes, before);
    // Radius 0: every neighbourhood is the pixel itself.
    EXPECT_EQ(op.call(img.get(), 0), 0);
    EXPECT_EQ(img.bytes, before);
  }
  OwnedImg one(1, 1);
  EXPECT_EQ(LIB(vfvideomskd_CloseOperation3)(nullptr, one.get(), 0x4000), VMSK_ERR_BAD_VALUE);
}

TEST(VmskMorphology, DampedDilationPassesAndTheirReach) {
  // Two passes from one 255 pixel: 203 next to it, (204 * 203) >> 8 = 161 two
  // pixels away, nothing three away.
  OwnedImg dot(9, 9);
  dot.at(4, 4) = 255;
  ASSERT_EQ(LIB(vfvideomskd_Dilate)(nullptr, dot.get(), 1, 2, 255), 0);
  EXPECT_EQ(dot.at(3, 3), 203);
  EXPECT_EQ(dot.at(2, 2), 161);
  EXPECT_EQ(dot.at(1, 1), 0);
  // No pass at all for n = 0.
  ASSERT_EQ(LIB(vfvideomskd_Dilate)(nullptr, dot.get(), 1, 0, 255), 0);
  EXPECT_EQ(dot.at(1, 1), 0);
  // Radius 0 processes the edge rows and columns too: 100 becomes (204 * 100) >> 8 = 79.
  OwnedImg flat(5, 4);
  for (uint8_t& b : flat.bytes) b = 100;
  ASSERT_EQ(LIB(vfvideomskd_Dilate)(nullptr, flat.get(), 0, 1, 255), 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(flat.at(x, y), 79) << x << "," << y;
  }
}

TEST(VmskMorphology, DiscClosingCountsThePixelAtTheThresholdAsBright) {
  // Radius 1, threshold 128: the 128 pixel keeps its value while growing and
  // spreads 128 to its dark neighbours, the 255 above it spreads 255; in the
  // shrink step every grown pixel that touches a 0 takes the mean of its dark
  // pixels (0), while the 128 pixel has none left around it.
  OwnedImg m(5, 5);
  m.at(2, 2) = 128;
  m.at(2, 1) = 255;
  ASSERT_EQ(LIB(vfvideomskd_CloseOperation)(nullptr, m.get(), 1, 128), 0);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(m.at(x, y), x == 2 && y == 2 ? 128 : 0) << x << "," << y;
  }
}

TEST(VmskSmoothing, EdgeCases) {
  OwnedImg flat(9, 9);
  for (auto& b : flat.bytes) b = 255;
  ASSERT_EQ(LIB(vfvideomskd_AverageFilter_Fast)(nullptr, flat.get(), 2), 0);
  EXPECT_EQ(flat.at(4, 4), 254);  // (2621 * 6375) >> 16
  EXPECT_EQ(flat.at(2, 4), 254);  // the first whole box of a row alike
  EXPECT_EQ(flat.at(0, 0), 255);
  OwnedImg square(15, 15);
  for (int y = 5; y < 10; ++y) {
    for (int x = 5; x < 10; ++x) square.at(x, y) = 255;
  }
  ASSERT_EQ(LIB(vfvideomskd_SmoothBinaryImg)(nullptr, square.get(), 2, 1, 100, 130), 0);
  EXPECT_EQ(square.at(7, 7), 255);
  EXPECT_EQ(square.at(5, 5), 0);
  OwnedImg src(4, 1), dst(4, 1);
  src.at(1, 0) = 9;
  for (int x = 0; x < 4; ++x) dst.at(x, 0) = 77;
  ASSERT_EQ(LIB(vfvideomskd_Thresh_Proces)(src.get(), dst.get(), 0, 1), 0);
  EXPECT_EQ(dst.at(0, 0), 0);
  EXPECT_EQ(dst.at(1, 0), 77);
  // Mode 0 raises what is above the threshold, 2 writes both, others nothing.
  struct ModeCase {
    int32_t mode;
    uint8_t below, above;
  };
  for (const ModeCase c : {ModeCase{0, 77, 255}, ModeCase{2, 0, 255}, ModeCase{3, 77, 77}, ModeCase{-1, 77, 77}}) {
    for (int x = 0; x < 4; ++x) dst.at(x, 0) = 77;
    ASSERT_EQ(LIB(vfvideomskd_Thresh_Proces)(src.get(), dst.get(), 0, c.mode), 0);
    EXPECT_EQ(dst.at(0, 0), c.below) << c.mode;
    EXPECT_EQ(dst.at(1, 0), c.above) << c.mode;
  }
  // Two rings: the rim pixels (a zero at distance r) go from 255 to 152.
  OwnedImg rim(12, 12);
  for (int y = 3; y < 9; ++y) {
    for (int x = 3; x < 9; ++x) rim.at(x, y) = 255;
  }
  ASSERT_EQ(LIB(vfvideomskd_WeakenEdge)(nullptr, rim.get(), 1, 2), 0);
  EXPECT_EQ(rim.at(3, 5), 152);
  EXPECT_EQ(rim.at(5, 5), 255);
  // Five rings, one pixel apart: factors 0.6, 0.8, 0.9, 0.9 (Q10 614, 819, 921,
  // 921), each ring above the previous ring's threshold (102, 153, 204, 229).
  OwnedImg rings(20, 20);
  for (int y = 2; y < 18; ++y) {
    for (int x = 2; x < 18; ++x) rings.at(x, y) = 255;
  }
  ASSERT_EQ(LIB(vfvideomskd_WeakenEdge)(nullptr, rings.get(), 1, 5), 0);
  const uint8_t profile[] = {152, 203, 229, 229, 255};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rings.at(2 + i, 9), profile[i]) << i;
  // A single hole: all eight neighbours are rim pixels, side and corner alike.
  OwnedImg hole(12, 12);
  for (auto& b : hole.bytes) b = 255;
  hole.at(5, 5) = 0;
  ASSERT_EQ(LIB(vfvideomskd_WeakenEdge)(nullptr, hole.get(), 1, 2), 0);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) {
      const bool next = x >= 4 && x <= 6 && y >= 4 && y <= 6;
      EXPECT_EQ(hole.at(x, y), x == 5 && y == 5 ? 0 : (next ? 152 : 255)) << x << "," << y;
    }
  }
  EXPECT_EQ(LIB(vfvideomskd_WeakenEdge)(nullptr, nullptr, 1, 2), VMSK_ERR_NULL);
}

TEST(VmskFills, EdgeCases) {
  OwnedImg m(30, 30);
  const Point c{-2, 5};
  ASSERT_EQ(LIB(vfvideomskd_FillCircle)(m.get(), &c, 4, 9), 0);
  EXPECT_EQ(m.at(0, 5), 9);
  OwnedImg dot(5, 5);
  const Point centre{2, 2};
  ASSERT_EQ(LIB(vfvideomskd_FillCircle)(dot.get(), &centre, 0, 1), 0);
  EXPECT_EQ(std::count(dot.bytes.begin(), dot.bytes.end(), 1), 1);
  // Half disc on p1's side: rows 11..19 only.
  OwnedImg half(30, 30);
  const Point hp[3] = {{0, 10}, {10, 20}, {20, 10}};
  ASSERT_EQ(LIB(vfvideomskd_FillCircleHalf)(half.get(), hp, 255), 0);
  int top = 99, bottom = -1;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) {
      if (half.at(x, y)) top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  EXPECT_EQ(top, 11);
  EXPECT_EQ(bottom, 19);
  // Weakened half disc: 250 at the centre side, never rising outward.
  OwnedImg weak(30, 30);
  Rect extent{};
  const Point wp[3] = {{5, 5}, {15, 15}, {25, 25}};
  ASSERT_EQ(LIB(vfvideomskd_FillCircleHalf_Weaken)(weak.get(), wp, 250, &extent), 0);
  EXPECT_GE(extent.right, 16);
  // Radius 10 around (10, 10) on p1's side: 100 x (1 - 0.6 d / 10), 40 % at the rim.
  OwnedImg ramp(30, 30);
  ASSERT_EQ(LIB(vfvideomskd_FillCircleHalf_Weaken)(ramp.get(), hp, 100, &extent), 0);
  EXPECT_NEAR(ramp.at(10, 15), 70, 1);
  EXPECT_NEAR(ramp.at(10, 19), 46, 1);
  EXPECT_NEAR(ramp.at(4, 18), 40, 1);  // d = 10: the rim
  OwnedImg degenerate(10, 10);
  const Point same[3] = {{4, 4}, {6, 6}, {4, 4}};
  ASSERT_EQ(LIB(vfvideomskd_FillEllipse)(degenerate.get(), same, 255), 0);
  EXPECT_EQ(std::count(degenerate.bytes.begin(), degenerate.bytes.end(), 255), 0);
  OwnedImg fade(20, 20);
  const Point fc{10, 10};
  ASSERT_EQ(LIB(vfvideomskd_FillCircle_Weaken)(fade.get(), &fc, 18, 10, 6, 200), 0);
  EXPECT_EQ(fade.at(4, 10), 0);  // 14 from q, beyond the radius
  // Polygon: clip (0, 1, 10, 10), square (2,2)-(6,6) fills rows 3..6, columns 2..5.
  OwnedImg poly(10, 10);
  const Point sq[4] = {{2, 2}, {6, 2}, {6, 6}, {2, 6}};
  const Rect clip{0, 1, 10, 10};
  ASSERT_EQ(LIB(vfvideomskd_FillPolyRgn)(nullptr, poly.img.data, poly.img.rowBytes, &clip, sq, 4, 1), 0);
  EXPECT_EQ(poly.at(2, 2), 0);
  EXPECT_EQ(poly.at(2, 3), 1);
  EXPECT_EQ(poly.at(5, 6), 1);
  EXPECT_EQ(poly.at(6, 6), 0);
}

TEST(VmskFills, CirclesClippedAtEachSideKeepEveryPixelWithinTheRadius) {
  struct Case {
    int32_t cx, cy, r;
  };
  for (const Case c : {Case{1, 1, 3}, Case{6, 6, 3}, Case{4, 4, 2}, Case{0, 7, 4}, Case{7, 0, 2}}) {
    OwnedImg m(8, 8);
    const Point centre{c.cx, c.cy};
    ASSERT_EQ(LIB(vfvideomskd_FillCircle)(m.get(), &centre, c.r, 7), 0);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool in = (x - c.cx) * (x - c.cx) + (y - c.cy) * (y - c.cy) <= c.r * c.r;
        EXPECT_EQ(m.at(x, y), in ? 7 : 0) << c.cx << "," << c.cy << " r " << c.r << " at " << x << "," << y;
      }
    }
  }
  // The plain ellipse with equal axes is the full disc of that radius.
  OwnedImg e(12, 12);
  const Point ep[3] = {{2, 5}, {5, 8}, {8, 5}};
  ASSERT_EQ(LIB(vfvideomskd_FillEllipse)(e.get(), ep, 9), 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x)
      EXPECT_EQ(e.at(x, y), (x - 5) * (x - 5) + (y - 5) * (y - 5) <= 9 ? 9 : 0) << x << "," << y;
}

TEST(VmskFills, WeakenedHalfDiscReportsItsExtent) {
  // Centre (10, 10), radius 10, p1's side below the line y = 10 except the
  // row through p1: rows 11 .. 19, columns 1 .. 19; the extent starts at the
  // centre and ends one past the last pixel.
  OwnedImg m(30, 30);
  const Point hp[3] = {{0, 10}, {10, 20}, {20, 10}};
  Rect extent{};
  ASSERT_EQ(LIB(vfvideomskd_FillCircleHalf_Weaken)(m.get(), hp, 100, &extent), 0);
  EXPECT_EQ((std::vector<int>{extent.left, extent.top, extent.right, extent.bottom}),
            (std::vector<int>{1, 10, 20, 20}));
  // Clipped by a 15 x 15 mask: right and bottom stop at the mask.
  OwnedImg small(15, 15);
  ASSERT_EQ(LIB(vfvideomskd_FillCircleHalf_Weaken)(small.get(), hp, 100, &extent), 0);
  EXPECT_EQ((std::vector<int>{extent.left, extent.top, extent.right, extent.bottom}),
            (std::vector<int>{1, 10, 15, 15}));
  EXPECT_EQ(small.at(14, 14), m.at(14, 14));
  EXPECT_GT(small.at(14, 14), 0);
  const Point q{1, 1};
  EXPECT_EQ(LIB(vfvideomskd_FillCircle_Weaken2)(m.get(), &q, nullptr, &q, 3, 9), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_FillCircle_Weaken2)(m.get(), &q, &q, nullptr, 3, 9), VMSK_ERR_NULL);
}

TEST(VmskFills, PolygonPairsSortedCrossingsWithinTheClip) {
  // A U from (1, 1) to (8, 6) with its notch x 3 .. 6 below row 3: rows 2
  // and 3 span x 1 .. 7, rows 4 .. 6 the two arms x 1 .. 2 and 6 .. 7.
  const Point u[8] = {{1, 1}, {8, 1}, {8, 6}, {6, 6}, {6, 3}, {3, 3}, {3, 6}, {1, 6}};
  struct Case {
    Rect clip;
    const char* rows[10];
  };
  const Case cases[] = {
      {{0, 1, 10, 10},
       {"..........", "..........", ".#######..", ".#######..", ".##...##..", ".##...##..", ".##...##..",
        "..........", "..........", ".........."}},
      {{2, 1, 7, 6},
       {"..........", "..........", "..#####...", "..#####...", "..#...#...", "..#...#...", "..........",
        "..........", "..........", ".........."}},
      {{4, 3, 6, 10},
       {"..........", "..........", "..........", "....##....", "..........", "..........", "..........",
        "..........", "..........", ".........."}},
  };
  for (const Case& c : cases) {
    OwnedImg m(10, 10);
    ASSERT_EQ(LIB(vfvideomskd_FillPolyRgn)(nullptr, m.img.data, m.img.rowBytes, &c.clip, u, 8, 1), 0);
    for (int y = 0; y < 10; ++y) {
      std::string row;
      for (int x = 0; x < 10; ++x) row += m.at(x, y) ? '#' : '.';
      EXPECT_EQ(row, c.rows[y]) << "clip " << c.clip.left << "," << c.clip.top << " row " << y;
    }
  }
}

TEST(VmskFills, ThreePointShapesEqualAModelOfTheirRules) {
  using shapemodel::Kind;
  struct Case {
    Point p[3];
    const char* what;
    int w = 28, h = 29;
  };
  const Case cases[] = {
      {{{4, 12}, {14, 20}, {24, 12}}, "wide, p1 below"},
      {{{14, 4}, {6, 14}, {14, 24}}, "upright, p1 left"},
      {{{10, 12}, {15, 2}, {20, 12}}, "tall, p1 above (b > a, negative u)"},
      {{{3, 3}, {9, 21}, {23, 17}}, "tilted, p1 below"},
      {{{22, 5}, {4, 6}, {7, 20}}, "tilted the other way"},
      {{{-7, 8}, {0, 16}, {2, 8}}, "centre from a negative sum (-5 / 2 = -2)"},
      {{{18, 27}, {27, 23}, {30, 27}}, "clipped at the right and bottom"},
      {{{6, 6}, {6, 14}, {18, 6}}, "equal axes: the disc"},
      {{{5, 9}, {9, 9}, {13, 9}}, "b = 0"},
      {{{8, 8}, {12, 12}, {8, 8}}, "a = 0"},
      // a = 27, b = 7: (30, 8) at d = m lies outside the floored focal rule.
      {{{3, 8}, {23, 12}, {57, 22}}, "long, the minor circle beyond the foci", 60, 30},
  };
  const struct {
    Kind kind;
    const char* name;
  } kinds[] = {{shapemodel::kHalfDisc, "half disc"},
               {shapemodel::kEllipse, "ellipse"},
               {shapemodel::kHalfEllipse, "half ellipse"},
               {shapemodel::kHalfDiscWeak, "weakened half disc"},
               {shapemodel::kHalfEllipseWeak, "weakened half ellipse"}};
  for (const Case& c : cases) {
    const int W = c.w, H = c.h;
    for (const auto& k : kinds) {
      SCOPED_TRACE(std::string(c.what) + ", " + k.name);
      OwnedImg m(W, H, 8, 1, 4);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) m.at(x, y) = 3;
      Rect got{-99, -99, -99, -99};
      int32_t rc = -1;
      switch (k.kind) {
        case shapemodel::kHalfDisc: rc = LIB(vfvideomskd_FillCircleHalf)(m.get(), c.p, 220); break;
        case shapemodel::kEllipse: rc = LIB(vfvideomskd_FillEllipse)(m.get(), c.p, 220); break;
        case shapemodel::kHalfEllipse: rc = LIB(vfvideomskd_FillEllipseHalf)(m.get(), c.p, 220); break;
        case shapemodel::kHalfDiscWeak: rc = LIB(vfvideomskd_FillCircleHalf_Weaken)(m.get(), c.p, 220, &got); break;
        case shapemodel::kHalfEllipseWeak:
          rc = LIB(vfvideomskd_FillEllipseHalf_Weaken)(m.get(), c.p, 220, &got);
          break;
      }
      ASSERT_EQ(rc, 0);
      const shapemodel::Result want = shapemodel::Draw(k.kind, W, H, c.p, 220);
      int wrong = 0;
      for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
          if (m.at(x, y) != want.px[y * W + x] && wrong++ < 4) {
            ADD_FAILURE() << "at " << x << "," << y << ": " << int(m.at(x, y)) << ", model "
                          << int(want.px[y * W + x]);
          }
        }
        for (int x = W; x < m.img.rowBytes; ++x) ASSERT_EQ(m.at(x, y), 0) << "padding of row " << y;
      }
      EXPECT_EQ(wrong, 0);
      if (want.hasRect) {
        EXPECT_EQ((std::vector<int>{got.left, got.top, got.right, got.bottom}),
                  (std::vector<int>{want.rect.left, want.rect.top, want.rect.right, want.rect.bottom}));
      } else if (k.kind == shapemodel::kHalfDiscWeak || k.kind == shapemodel::kHalfEllipseWeak) {
        EXPECT_EQ(got.left, -99) << "an empty shape leaves the extent alone";
      }
    }
  }
}

// The discs weakened from one or two other points, against their rule
// value (1 - D / r), truncated and raised to 0, over the clipped disc.
TEST(VmskFills, DiscsWeakenedFromOtherPointsEqualTheirRule) {
  struct Case {
    Point c, p, q;
    int32_t r;
    bool two;
  };
  const Case cases[] = {
      {{10, 10}, {0, 0}, {14, 9}, 7, false},  {{2, 17}, {0, 0}, {-3, 15}, 6, false},
      {{19, 3}, {0, 0}, {19, 3}, 5, false},   {{10, 10}, {7, 12}, {13, 9}, 8, true},
      {{17, 18}, {20, 14}, {12, 20}, 5, true}, {{4, 4}, {4, 4}, {4, 4}, 1, true},
      {{4, 4}, {0, 0}, {5, 4}, 0, false},  // radius 0: the centre alone, 1 from q gives 0
  };
  const int W = 21, H = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "centre " << c.c.x << "," << c.c.y << " r " << c.r << (c.two ? " two" : ""));
    OwnedImg m(W, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) m.at(x, y) = 3;
    ASSERT_EQ(c.two ? LIB(vfvideomskd_FillCircle_Weaken2)(m.get(), &c.c, &c.p, &c.q, c.r, 200)
                    : LIB(vfvideomskd_FillCircle_Weaken)(m.get(), &c.c, c.q.x, c.q.y, c.r, 200),
              0);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        int want = 3;
        if ((x - c.c.x) * (x - c.c.x) + (y - c.c.y) * (y - c.c.y) <= c.r * c.r) {
          auto dist = [&](const Point& o) {
            const float dx = static_cast<float>(x - o.x), dy = static_cast<float>(y - o.y);
            return LIB(FSQRT)(dx * dx + dy * dy);
          };
          const float D = c.two ? std::max(dist(c.p), dist(c.q)) : dist(c.q);
          const float v = 200.0f * (1.0f - D / static_cast<float>(c.r));
          want = v < 0 ? 0 : static_cast<int>(v);
        }
        ASSERT_EQ(m.at(x, y), want) << x << "," << y;
      }
    }
  }
  OwnedImg m(4, 4);
  const Point q{1, 1};
  EXPECT_EQ(LIB(vfvideomskd_FillCircle_Weaken)(nullptr, &q, 1, 1, 2, 9), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_FillCircle_Weaken)(m.get(), nullptr, 1, 1, 2, 9), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_FillCircle_Weaken2)(m.get(), nullptr, &q, &q, 2, 9), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_FillCircle)(m.get(), &q, -1, 9), 0);
  EXPECT_EQ(LIB(vfvideomskd_FillCircle_Weaken)(m.get(), &q, 1, 1, -1, 9), 0);
  EXPECT_EQ(std::count(m.bytes.begin(), m.bytes.end(), 0), 16) << "a negative radius draws nothing";
}

TEST(VmskMaskArithmetic, EdgeCases) {
  OwnedImg a(8, 3), b(8, 3), d(8, 3);
  a.at(0, 0) = 10, b.at(0, 0) = 20, a.at(1, 0) = 200, b.at(1, 0) = 100;
  ASSERT_EQ(LIB(vfvideomskd_ImgAbstract)(a.get(), b.get(), d.get()), 0);
  EXPECT_EQ(d.at(0, 0), 246);
  ASSERT_EQ(LIB(vfvideomskd_ImgAdd)(a.get(), b.get(), d.get()), 0);
  EXPECT_EQ(d.at(1, 0), 44);
  OwnedImg other(7, 3);
  EXPECT_EQ(LIB(vfvideomskd_ImgIntersect)(a.get(), other.get(), d.get()), VMSK_ERR_BAD_VALUE);
  OwnedImg runs(20, 2);
  for (int x = 0; x < 6; ++x) runs.at(x, 0) = 255;
  for (int x = 8; x < 15; ++x) runs.at(x, 0) = 255;
  for (int x = 0; x < 3; ++x) runs.at(x, 1) = 254;
  const Rect any{0, 0, 1, 1};
  ASSERT_EQ(LIB(vfvideomskd_Line_Erase_X)(runs.get(), &any, 7), 0);
  EXPECT_EQ(runs.at(0, 0), 0);
  EXPECT_EQ(runs.at(8, 0), 255);
  EXPECT_EQ(runs.at(0, 1), 254);
  // Gap at rows 20..29 under 255 at row 18 and 200 at row 30: the stated ramp.
  OwnedImg col(20, 80);
  for (int y = 0; y < 80; ++y) col.at(10, y) = (y >= 20 && y < 30) ? 0 : (y == 30 ? 200 : 255);
  const Rect face{0, 0, 20, 80};
  ASSERT_EQ(LIB(vfvideomskd_Hollow_Fill)(col.get(), &face), 0);
  const int ramp[10] = {249, 244, 238, 233, 227, 222, 216, 211, 205, 200};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(col.at(10, 20 + k), ramp[k]) << k;
  // Zoom by 2 about the centre: 4 right of it comes from 2 right of it.
  OwnedImg z(21, 21);
  z.at(12, 10) = 255;
  const Point zc{10, 10};
  ASSERT_EQ(LIB(vfvideomskd_TranformMsk)(nullptr, z.get(), &zc, 0, 0, 2.0f), 0);
  EXPECT_EQ(z.at(14, 10), 255);
  Rect box{};
  OwnedImg empty(100, 50);
  ASSERT_EQ(LIB(vfvideomskd_Get_BoundRect)(empty.get(), &box), 0);
  EXPECT_EQ((std::vector<int>{box.left, box.top, box.right, box.bottom}), (std::vector<int>{99, 49, 0, 0}));
  int32_t cx = 0, cy = 0;
  ASSERT_EQ(LIB(vfvideomskd_GetMaskCenter)(empty.get(), 255, &cx, &cy), 0);
  EXPECT_EQ(cx, -1);
  OwnedImg none(30, 40), out(30, 40);
  none.at(5, 30) = 255;
  const Rect f{5, 10, 25, 40};
  ASSERT_EQ(LIB(vfvideomskd_Shape_filter)(none.get(), &f, out.get()), 0);
  EXPECT_EQ(out.at(5, 30), 255);
}

TEST(VmskRotation, SizesAndZeroDegrees) {
  int32_t w = 0, h = 0;
  ASSERT_EQ(LIB(vfvideomskd_GetRolledSize)(100, 50, 0, &w, &h), 0);
  EXPECT_EQ(w, 99);
  EXPECT_EQ(h, 49);
  LIB(vfvideomskd_GetRolledSize)(100, 50, 90, &w, &h);
  EXPECT_EQ(w, 49);
  EXPECT_EQ(h, 99);
  LIB(vfvideomskd_GetRolledSize)(101, 101, 45, &w, &h);
  EXPECT_EQ(w, 141);
  EXPECT_EQ(h, 141);
  OwnedImg src(6, 5);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) src.at(x, y) = static_cast<uint8_t>(10 * y + x);
  }
  MyImg *dst = nullptr, *map = nullptr;
  ASSERT_EQ(LIB(vfvideomskd_RotateImgClockwise)(nullptr, src.get(), 0, &dst, &map), 0);
  EXPECT_EQ(dst->width, 5);
  EXPECT_EQ(dst->data[dst->rowBytes * 1 + 2], 10 * 2 + 3);
  LIB(vfvideomskd_ReleaseImg)(nullptr, &dst);
  // -90 with tolerance 1 is the anticlockwise quarter turn.
  ASSERT_EQ(LIB(vfvideomskd_RotateImg)(nullptr, src.get(), -90, &dst, &map, 1), 0);
  EXPECT_EQ(dst->width, 5);
  EXPECT_EQ(dst->data[0], src.at(5, 0));
  LIB(vfvideomskd_ReleaseImg)(nullptr, &dst);
  LIB(vfvideomskd_ReleaseImg)(nullptr, &map);
}

TEST(VmskRotation, BackMapFillsHolesWithMoreThanTwoSetNeighbours) {
  OwnedImg rotated(2, 1);
  rotated.at(1, 0) = 255;
  // Each map entry points at the 255 pixel (1, 0) or the 0 pixel (0, 0).
  auto backMap = [&](const std::vector<Point>& set) {
    OwnedImg map(5, 5, 32, 2);
    for (const Point& p : set) reinterpret_cast<int32_t*>(map.img.data + p.y * map.img.rowBytes)[2 * p.x] = 1;
    MyImg* out = nullptr;
    EXPECT_EQ(LIB(vfvideomskd_ReRotateImg)(nullptr, map.get(), rotated.get(), &out), 0);
    const uint8_t centre = out->data[2 * out->rowBytes + 2];
    LIB(vfvideomskd_ReleaseImg)(nullptr, &out);
    return centre;
  };
  EXPECT_EQ(backMap({{1, 2}, {3, 2}, {2, 1}, {2, 3}}), 255);
  EXPECT_EQ(backMap({{1, 2}, {3, 2}}), 0);
}

#ifdef VMSK_HAVE_OPENCV

cv::Mat AsMat(const MyImg& m) { return cv::Mat(m.height, m.width, CV_8UC(m.channels), m.data, m.rowBytes); }

std::vector<cv::Mat> Masks() {
  std::vector<cv::Mat> out;
  for (const char* photo : {"astronaut.png", "coffee.png", "chelsea.png", "messi5.jpg", "fruits.jpg"}) {
    cv::Mat m = vmsktest::PhotoMask(photo, cv::Size(160, 120));
    if (!m.empty()) out.push_back(m);
  }
  cv::Mat noise(64, 80, CV_8UC1);
  cv::randu(noise, 0, 256);
  out.push_back(noise > 128);
  return out;
}

// OpenCV's result on the processed pixels, the input elsewhere.
cv::Mat Interior(const cv::Mat& input, const cv::Mat& result, int r) {
  cv::Mat out = input.clone();
  const cv::Rect inner(r, r, input.cols - 2 * r, input.rows - 2 * r);
  result(inner).copyTo(out(inner));
  return out;
}

TEST(VmskMorphology, MatchesOpencvWithTheSameFootprints) {
  // Soft masks as well: levels 0..3 put a 1 next to a 0 and levels 252..255 a
  // 254 next to a 255, where the scans must not stop early.
  std::vector<cv::Mat> masks = Masks();
  for (int low : {0, 252}) {
    cv::Mat soft(40, 50, CV_8UC1);
    cv::randu(soft, low, low + 4);
    masks.push_back(soft);
  }
  for (const cv::Mat& mask : masks) {
    const bool binary = cv::countNonZero((mask != 0) & (mask != 255)) == 0;
    for (int r : {1, 2, 5}) {
      const cv::Mat cross = cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(2 * r + 1, 2 * r + 1));
      OwnedImg e(mask.cols, mask.rows), d(mask.cols, mask.rows);
      vmsktest::ToOwned(mask, e);
      vmsktest::ToOwned(mask, d);
      ASSERT_EQ(LIB(vfvideomskd_Erosion_cross)(nullptr, e.get(), r), 0);
      ASSERT_EQ(LIB(vfvideomskd_Dilate_cross)(nullptr, d.get(), r), 0);
      cv::Mat re, rd;
      cv::erode(mask, re, cross);
      cv::dilate(mask, rd, cross);
      EXPECT_EQ(cv::countNonZero(AsMat(e.img) != Interior(mask, re, r)), 0) << "cross erosion r " << r;
      EXPECT_EQ(cv::countNonZero(AsMat(d.img) != Interior(mask, rd, r)), 0) << "cross dilation r " << r;
      // Cross closing: the erosion has half the radius, both over the pixels r
      // away from the edges.
      OwnedImg c2(mask.cols, mask.rows);
      vmsktest::ToOwned(mask, c2);
      ASSERT_EQ(LIB(vfvideomskd_CloseOperation2)(nullptr, c2.get(), r), 0);
      const cv::Mat half = cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(2 * (r / 2) + 1, 2 * (r / 2) + 1));
      cv::Mat closed2;
      cv::erode(Interior(mask, rd, r), closed2, half);
      EXPECT_EQ(cv::countNonZero(AsMat(c2.img) != Interior(Interior(mask, rd, r), closed2, r)), 0)
          << "cross closing r " << r;
      // Disc closing (binary mask, threshold 128) step by step on the interior.
      cv::Mat disc(2 * r + 1, 2 * r + 1, CV_8U, cv::Scalar(0));
      for (int y = -r; y <= r; ++y) {
        for (int x = -r; x <= r; ++x) disc.at<uint8_t>(y + r, x + r) = x * x + y * y <= r * r;
      }
      OwnedImg c(mask.cols, mask.rows);
      vmsktest::ToOwned(mask, c);
      ASSERT_EQ(LIB(vfvideomskd_CloseOperation)(nullptr, c.get(), r, 128), 0);
      cv::Mat grown, closed;
      cv::dilate(mask, grown, disc);
      grown = Interior(mask, grown, r);
      cv::erode(grown, closed, disc);
      // A soft mask wholly below or wholly at or above 128 has no pixel to grow or shrink.
      const cv::Mat discExpected = binary ? Interior(grown, closed, r) : mask;
      EXPECT_EQ(cv::countNonZero(AsMat(c.img) != discExpected), 0) << "disc closing r " << r;
      // Padded square closing: clipped windows are a zero border for the
      // dilation and a full border for the erosion.
      OwnedImg s(mask.cols, mask.rows);
      vmsktest::ToOwned(mask, s);
      ASSERT_EQ(LIB(vfvideomskd_CloseOperation3)(nullptr, s.get(), r), 0);
      const cv::Mat square = cv::Mat::ones(2 * r + 1, 2 * r + 1, CV_8U);
      cv::Mat padded, dil, ero;
      cv::copyMakeBorder(mask, padded, r, r, r, r, cv::BORDER_CONSTANT, 0);
      cv::dilate(padded, dil, square, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, 0);
      cv::erode(dil, ero, square, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, 255);
      EXPECT_EQ(cv::countNonZero(AsMat(s.img) != ero(cv::Rect(r, r, mask.cols, mask.rows))), 0)
          << "square closing r " << r;
    }
  }
}

TEST(VmskSmoothing, BoxMeanWithinOneOfOpencvBlurOnTheInterior) {
  for (const char* photo : {"astronaut.png", "coffee.png", "chelsea.png"}) {
    cv::Mat bgr = vmsktest::Photo(photo), grey;
    ASSERT_FALSE(bgr.empty());
    cv::resize(bgr, bgr, cv::Size(200, 150), 0, 0, cv::INTER_AREA);
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    for (int r : {1, 2, 4}) {
      OwnedImg g(grey.cols, grey.rows), c(bgr.cols, bgr.rows, 8, 3);
      vmsktest::ToOwned(grey, g);
      vmsktest::ToOwned(bgr, c);
      ASSERT_EQ(LIB(vfvideomskd_AverageFilter_Fast)(nullptr, g.get(), r), 0);
      ASSERT_EQ(LIB(vfvideomskd_AverageFilterClr_Fast)(nullptr, c.get(), r), 0);
      cv::Mat rg, rc;
      cv::blur(grey, rg, cv::Size(2 * r + 1, 2 * r + 1));
      cv::blur(bgr, rc, cv::Size(2 * r + 1, 2 * r + 1));
      const cv::Rect inner(r, r, grey.cols - 2 * r, grey.rows - 2 * r);
      cv::Mat dg, dc;
      cv::absdiff(AsMat(g.img)(inner), rg(inner), dg);
      cv::absdiff(AsMat(c.img)(inner), rc(inner), dc);
      double mg = 0, mc = 0;
      cv::minMaxLoc(dg, nullptr, &mg);
      cv::minMaxLoc(dc.reshape(1), nullptr, &mc);
      EXPECT_LE(mg, 1) << photo << " r " << r;
      EXPECT_LE(mc, 1) << photo << " r " << r;
    }
  }
}

TEST(VmskFills, EllipseAndPolygonDifferOnlyOnTheBoundary) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> pos(20, 80), axis(4, 30);
  for (int k = 0; k < 20; ++k) {
    // Face-like axis ratios up to 2: the floored focal distances of the integer
    // rule widen much longer ellipses across their minor axis.
    const int cx = pos(rng), cy = pos(rng), a = axis(rng), b = std::max(a / 2 + 2, std::min(2 * a, axis(rng)));
    OwnedImg m(100, 100);
    const Point p[3] = {{cx - a, cy}, {cx, cy + b}, {cx + a, cy}};
    ASSERT_EQ(LIB(vfvideomskd_FillEllipse)(m.get(), p, 255), 0);
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 100; ++x) {
        const double q = sqrt(pow((x - cx) / static_cast<double>(a), 2) + pow((y - cy) / static_cast<double>(b), 2));
        // More than three pixels from the ellipse the two must agree (the
        // floored focal distances of the integer rule move the edge by up to 3).
        const double slack = 3.0 / std::min(a, b);
        if (q < 1 - slack) {
          ASSERT_EQ(m.at(x, y), 255) << k;
        }
        if (q > 1 + slack) {
          ASSERT_EQ(m.at(x, y), 0) << k << " a " << a << " b " << b << " q " << q;
        }
      }
    }
    // The half ellipse lies on p1's side (below the p0-p2 axis here).
    OwnedImg halfMask(100, 100);
    ASSERT_EQ(LIB(vfvideomskd_FillEllipseHalf)(halfMask.get(), p, 255), 0);
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 100; ++x) {
        if (y <= cy) {
          ASSERT_EQ(halfMask.at(x, y), 0) << k;
        } else {
          ASSERT_TRUE(halfMask.at(x, y) == m.at(x, y) || halfMask.at(x, y) == 0) << k;
        }
      }
    }
    std::vector<Point> pts;
    std::vector<cv::Point> cvPts;
    for (int v = 0; v < 5; ++v) {
      const double t = 2 * M_PI * v / 5 + 0.3 * k;
      pts.push_back(Point{static_cast<int32_t>(cx + a * cos(t)), static_cast<int32_t>(cy + b * sin(t))});
      cvPts.emplace_back(pts.back().x, pts.back().y);
    }
    OwnedImg poly(100, 100);
    const Rect clip{0, 1, 100, 100};
    LIB(vfvideomskd_FillPolyRgn)(nullptr, poly.img.data, poly.img.rowBytes, &clip, pts.data(), 5, 255);
    cv::Mat ref(100, 100, CV_8UC1, cv::Scalar(0)), edges(100, 100, CV_8UC1, cv::Scalar(0));
    cv::fillPoly(ref, std::vector<std::vector<cv::Point>>{cvPts}, cv::Scalar(255));
    cv::polylines(edges, std::vector<std::vector<cv::Point>>{cvPts}, true, cv::Scalar(255), 3);
    EXPECT_EQ(cv::countNonZero((AsMat(poly.img) != ref) & ~edges), 0) << k;
  }
}

constexpr double kRoundTrip = 0.005;

TEST(VmskRotation, QuarterTurnsEqualOpencvAndAnglesRoundTrip) {
  double worst = 0, worstSpecks = 0;
  for (const cv::Mat& mask : Masks()) {
    const struct {
      decltype(&vfvideomskd_rotate_clockwise_90) fn;
      cv::RotateFlags flag;
    } turns[] = {{LIB(vfvideomskd_rotate_clockwise_90), cv::ROTATE_90_CLOCKWISE},
                 {LIB(vfvideomskd_rotate_clockwise_180), cv::ROTATE_180},
                 {LIB(vfvideomskd_rotate_unclockwise_90), cv::ROTATE_90_COUNTERCLOCKWISE}};
    OwnedImg src(mask.cols, mask.rows);
    vmsktest::ToOwned(mask, src);
    for (const auto& t : turns) {
      MyImg* dst = nullptr;
      ASSERT_EQ(t.fn(nullptr, src.get(), &dst), 0);
      cv::Mat ref;
      cv::rotate(mask, ref, t.flag);
      EXPECT_EQ(cv::countNonZero(AsMat(*dst) != ref), 0);
      LIB(vfvideomskd_ReleaseImg)(nullptr, &dst);
    }
    // Round trips on the mask with its speckle removed: nearest-neighbour
    // sampling loses single pixels, the hole fill brings back enclosed ones.
    cv::Mat blob;
    cv::medianBlur(mask, blob, 7);
    OwnedImg smooth(mask.cols, mask.rows);
    vmsktest::ToOwned(blob, smooth);
    for (int angle : {17, 30, 45, 120, 200, 333}) {
      MyImg *rot = nullptr, *map = nullptr, *back = nullptr;
      ASSERT_EQ(LIB(vfvideomskd_RotateImgClockwise)(nullptr, smooth.get(), angle, &rot, &map), 0);
      ASSERT_EQ(LIB(vfvideomskd_ReRotateImg)(nullptr, map, rot, &back), 0);
      // The foreground comes back: sampled pixels map to themselves, pixels no
      // destination sampled read the rotated image's corner (255, outside the
      // source) and the hole fill closes the rest. The background keeps those
      // unsampled pixels as 255 specks.
      const cv::Rect inner(3, 3, mask.cols - 6, mask.rows - 6);
      const cv::Mat got = AsMat(*back)(inner), want = blob(inner);
      const double lost = cv::countNonZero((want == 255) & (got != 255)) / std::max(1.0, 1.0 * cv::countNonZero(want));
      const double specks = cv::countNonZero((want == 0) & (got != 0)) / std::max(1.0, 1.0 * cv::countNonZero(want == 0));
      worst = std::max(worst, lost);
      worstSpecks = std::max(worstSpecks, specks);
      EXPECT_LT(lost, kRoundTrip) << angle;
      LIB(vfvideomskd_ReleaseImg)(nullptr, &rot);
      LIB(vfvideomskd_ReleaseImg)(nullptr, &map);
      LIB(vfvideomskd_ReleaseImg)(nullptr, &back);
    }
  }
  printf("round trip: largest share of foreground lost %.4f, of background specked %.4f\n", worst,
         worstSpecks);
}

#endif

}  // namespace
