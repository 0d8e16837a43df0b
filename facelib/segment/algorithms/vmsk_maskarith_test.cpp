// Mask arithmetic, run filters, gap bridging, the cut above the widening
// point, size matching, moves and zooms, bounds and centres: whole results on
// small masks worked out by hand.
#include <vector>

#include "vmsk_image.h"
#include "vmsk_maskarith.h"
#include "vmsk_test_support.h"

using vmsktest::OwnedImg;

namespace {

std::vector<int> Column(OwnedImg& m, int x, int y0, int y1) {
  std::vector<int> v;
  for (int y = y0; y < y1; ++y) v.push_back(m.at(x, y));
  return v;
}

std::vector<int> RowOf(OwnedImg& m, int y) {
  std::vector<int> v;
  for (int x = 0; x < m.img.width; ++x) v.push_back(m.at(x, y));
  return v;
}

std::vector<int> Box(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

TEST(VmskMaskArith, PixelWiseOperationsWrapAndTakeTheMinimumOnEveryRow) {
  OwnedImg a(4, 2), b(4, 2), d(4, 2);
  const uint8_t av[2][4] = {{10, 200, 0, 255}, {7, 100, 50, 255}};
  const uint8_t bv[2][4] = {{20, 100, 0, 1}, {7, 200, 60, 255}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) a.at(x, y) = av[y][x], b.at(x, y) = bv[y][x];
  }
  ASSERT_EQ(LIB(vfvideomskd_ImgAbstract)(a.get(), b.get(), d.get()), 0);
  EXPECT_EQ(RowOf(d, 0), (std::vector<int>{246, 100, 0, 254}));
  EXPECT_EQ(RowOf(d, 1), (std::vector<int>{0, 156, 246, 0}));
  ASSERT_EQ(LIB(vfvideomskd_ImgAdd)(a.get(), b.get(), d.get()), 0);
  EXPECT_EQ(RowOf(d, 0), (std::vector<int>{30, 44, 0, 0}));
  EXPECT_EQ(RowOf(d, 1), (std::vector<int>{14, 44, 110, 254}));
  ASSERT_EQ(LIB(vfvideomskd_ImgIntersect)(a.get(), b.get(), d.get()), 0);
  EXPECT_EQ(RowOf(d, 0), (std::vector<int>{10, 100, 0, 1}));
  EXPECT_EQ(RowOf(d, 1), (std::vector<int>{7, 100, 50, 255}));

  OwnedImg lower(4, 1);
  EXPECT_EQ(LIB(vfvideomskd_ImgAbstract)(a.get(), lower.get(), d.get()), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_ImgAdd)(a.get(), b.get(), lower.get()), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_ImgIntersect)(nullptr, b.get(), d.get()), VMSK_ERR_BAD_VALUE);
}

TEST(VmskMaskArith, RunFilterErasesRunsShorterThanTheMinimumUpToTheRowEnd) {
  // Rows of 16 bytes back to back: a run at the end of row 0 stops there,
  // whatever row 1 starts with.
  OwnedImg m(16, 2);
  for (int x = 0; x < 6; ++x) m.at(x, 0) = 255;    // 6: erased
  for (int x = 7; x < 14; ++x) m.at(x, 0) = 255;   // 7: kept
  m.at(14, 0) = 254;                               // below 255 ends a run
  m.at(15, 0) = 255;                               // 1 at the row end: erased
  for (int x = 0; x < 16; ++x) m.at(x, 1) = 255;   // 16: kept
  const Rect any{0, 0, 0, 0};
  ASSERT_EQ(LIB(vfvideomskd_Line_Erase_X)(m.get(), &any, 7), 0);
  EXPECT_EQ(RowOf(m, 0), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 254, 0}));
  EXPECT_EQ(RowOf(m, 1), std::vector<int>(16, 255));
  EXPECT_EQ(LIB(vfvideomskd_Line_Erase_X)(nullptr, &any, 7), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_Line_Erase_X)(m.get(), nullptr, 7), VMSK_ERR_NULL);
}

TEST(VmskMaskArith, HollowFillOpensGapsFromTheNinthBandRowOnly) {
  // Face {0, 0, 20, 80}: band from row 10, columns 2 .. 17, rows 10 .. 39.
  OwnedImg m(20, 80);
  for (auto& p : m.bytes) p = 255;
  const Rect face{0, 0, 20, 80};
  // Dark from row 15 (k = 5) to 24: the gap opens at row 19 (k = 9) with the
  // dark row 17 as reference; closed by 200 at row 25, slope -200 / 6.
  for (int x : {1, 2, 17, 18}) {
    for (int y = 15; y < 25; ++y) m.at(x, y) = 0;
    m.at(x, 25) = 200;
  }
  // 128 neither opens nor closes: row 20 stays, the gap opens at 21 (reference
  // 150 at row 19) and closes at 26 (250), over the 128 at row 25.
  m.at(5, 19) = 150;
  m.at(5, 20) = 128;
  for (int y = 21; y < 25; ++y) m.at(5, y) = 0;
  m.at(5, 25) = 128;
  m.at(5, 26) = 250;
  // A gap still open at the last band row (39) stays.
  for (int y = 35; y < 42; ++y) m.at(8, y) = 0;
  // Nor does one whose closing pixel is the first row past the band (40).
  for (int y = 30; y < 40; ++y) m.at(11, y) = 0;
  m.at(11, 40) = 200;
  ASSERT_EQ(LIB(vfvideomskd_Hollow_Fill)(m.get(), &face), 0);
  const std::vector<int> bridged = {0, 0, 0, 0, 33, 66, 100, 133, 166, 200, 200};
  for (int x : {2, 17}) EXPECT_EQ(Column(m, x, 15, 26), bridged) << x;
  const std::vector<int> untouched = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200};
  for (int x : {1, 18}) EXPECT_EQ(Column(m, x, 15, 26), untouched) << x;
  EXPECT_EQ(Column(m, 5, 19, 27), (std::vector<int>{150, 128, 170, 190, 210, 230, 250, 250}));
  EXPECT_EQ(Column(m, 8, 34, 42), (std::vector<int>{255, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Column(m, 11, 29, 41), (std::vector<int>{255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200}));
}

TEST(VmskMaskArith, HollowFillClampsItsBandToTheMask) {
  // Face {-20, -40, 20, 100} on 20 x 80: band from row -23, so row 0 already
  // opens, with row 0 itself as reference; columns from 0, rows up to 29.
  OwnedImg m(20, 80);
  for (auto& p : m.bytes) p = 255;
  for (int y = 0; y < 6; ++y) m.at(0, y) = 0;
  m.at(0, 6) = 200;
  for (int y = 24; y < 32; ++y) m.at(3, y) = 0;  // still open at row 29: kept
  const Rect high{-20, -40, 20, 100};
  ASSERT_EQ(LIB(vfvideomskd_Hollow_Fill)(m.get(), &high), 0);
  EXPECT_EQ(Column(m, 0, 0, 7), (std::vector<int>{33, 66, 100, 133, 166, 200, 200}));
  EXPECT_EQ(Column(m, 3, 24, 32), (std::vector<int>(8, 0)));

  // Face {0, 0, 40, 200} on 20 x 80: columns 4 .. 19 and rows 25 .. 79, the
  // last column and the last row included.
  OwnedImg t(20, 80);
  for (auto& p : t.bytes) p = 255;
  for (int x : {3, 19}) {
    t.at(x, 32) = 100;
    for (int y = 34; y < 79; ++y) t.at(x, y) = 0;
    t.at(x, 79) = 200;
  }
  const Rect wide{0, 0, 40, 200};
  ASSERT_EQ(LIB(vfvideomskd_Hollow_Fill)(t.get(), &wide), 0);
  // Slope -100 / 45: 200 at row 78, 197 at 77, 102 at 34.
  EXPECT_EQ(t.at(19, 78), 200);
  EXPECT_EQ(t.at(19, 77), 197);
  EXPECT_EQ(t.at(19, 34), 102);
  EXPECT_EQ(t.at(3, 50), 0);  // left of the band
}

// A run of 255 from x = 5 over span + 1 pixels (span 0 leaves the row empty).
void SpanRow(OwnedImg& m, int y, int span) {
  for (int x = 0; x < m.img.width; ++x) m.at(x, y) = 0;
  if (span > 0)
    for (int x = 5; x <= 5 + span; ++x) m.at(x, y) = 255;
}

TEST(VmskMaskArith, ShapeFilterCutsAboveTheWideningRow) {
  // Face {0, 0, 40, 80} on 40 x 40: walk up from row 10 in steps of 2, short
  // runs (below 40 / 6 = 6) erased in rows 0 .. 8.
  struct Case {
    const char* what;
    int spans[6];  // rows 10, 8, 6, 4, 2, 0
    int stop;
  };
  const Case cases[] = {
      {"more than twice the row before last", {10, 10, 10, 30, 10, 10}, 4},
      {"exactly twice the row before last plus two", {10, 10, 10, 22, 10, 10}, 0},
      {"two widenings in a row", {10, 10, 10, 12, 14, 10}, 2},
      {"the second widening by one only", {10, 10, 10, 12, 13, 10}, 0},
      {"the first widening by one only", {10, 10, 10, 11, 14, 10}, 0},
  };
  for (const Case& c : cases) {
    OwnedImg m(40, 40), out(40, 40);
    for (int y = 0; y < 40; ++y) SpanRow(m, y, 12);
    for (int i = 0; i < 6; ++i) SpanRow(m, 10 - 2 * i, c.spans[i]);
    for (int x = 30; x < 35; ++x) m.at(x, 7) = 255;  // 5 long at row 7: erased
    for (int x = 30; x < 36; ++x) m.at(x, 5) = 255;  // 6 long: kept
    for (int x = 30; x < 35; ++x) m.at(x, 9) = 255;  // row 9 is past row 8: kept
    const Rect face{0, 0, 40, 80};
    ASSERT_EQ(LIB(vfvideomskd_Shape_filter)(m.get(), &face, out.get()), 0);
    for (int y = 0; y < 40; ++y) {
      std::vector<int> want = RowOf(m, y);
      if (y < c.stop) want.assign(40, 0);
      if (y == 7)
        for (int x = 30; x < 35; ++x) want[x] = 0;
      EXPECT_EQ(RowOf(out, y), want) << c.what << ", row " << y;
    }
  }
  // A face reaching past the mask starts at the last row (39) and erases
  // short runs in every row.
  OwnedImg m(40, 40), out(40, 40);
  for (int y = 0; y < 40; ++y) SpanRow(m, y, y % 2 ? 10 : 0);
  SpanRow(m, 33, 30);
  for (int x = 30; x < 34; ++x) m.at(x, 38) = 255;
  const Rect tall{0, 0, 40, 400};
  ASSERT_EQ(LIB(vfvideomskd_Shape_filter)(m.get(), &tall, out.get()), 0);
  for (int y = 0; y < 33; ++y) EXPECT_EQ(RowOf(out, y), std::vector<int>(40, 0)) << y;
  EXPECT_EQ(RowOf(out, 33), RowOf(m, 33));
  EXPECT_EQ(out.at(30, 38), 0);
  EXPECT_EQ(out.at(5, 39), 255);
  OwnedImg narrow(39, 40);
  EXPECT_EQ(LIB(vfvideomskd_Shape_filter)(m.get(), &tall, narrow.get()), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_Shape_filter)(m.get(), nullptr, out.get()), VMSK_ERR_BAD_VALUE);
}

TEST(VmskMaskArith, MakeSameSizeCopiesTheOverlapAndFillsTheRest) {
  OwnedImg src(3, 2), dst(5, 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) src.at(x, y) = static_cast<uint8_t>(10 * y + x + 1);
  ASSERT_EQ(LIB(vfvideomskd_MakeSameSize)(dst.get(), src.get(), 9), 0);
  EXPECT_EQ(RowOf(dst, 0), (std::vector<int>{1, 2, 3, 9, 9}));
  EXPECT_EQ(RowOf(dst, 1), (std::vector<int>{11, 12, 13, 9, 9}));
  EXPECT_EQ(RowOf(dst, 2), (std::vector<int>{9, 9, 9, 9, 9}));
  OwnedImg colour(5, 3, 8, 3);
  EXPECT_EQ(LIB(vfvideomskd_MakeSameSize)(dst.get(), colour.get(), 9), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_MakeSameSize)(dst.get(), nullptr, 9), VMSK_ERR_NULL);
}

TEST(VmskMaskArith, ZoomRoundsTowardMinusInfinityAndLeavesUnmappedPixelsZero) {
  // Scale 2 about (10, 10): the pixel (8, 10) covers x 6..7 and y 10..11.
  OwnedImg z(21, 21);
  z.at(8, 10) = 255;
  const Point c{10, 10};
  ASSERT_EQ(LIB(vfvideomskd_TranformMsk)(nullptr, z.get(), &c, 0, 0, 2.0f), 0);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x)
      EXPECT_EQ(z.at(x, y), (x == 6 || x == 7) && (y == 10 || y == 11) ? 255 : 0) << x << "," << y;
  // Scale 0.5 of a full mask: only destinations whose source lies inside.
  OwnedImg half(21, 21);
  for (auto& p : half.bytes) p = 255;
  ASSERT_EQ(LIB(vfvideomskd_TranformMsk)(nullptr, half.get(), &c, 0, 0, 0.5f), 0);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x)
      EXPECT_EQ(half.at(x, y), x >= 5 && x <= 15 && y >= 5 && y <= 15 ? 255 : 0) << x << "," << y;
  // Scale 1 with a move of (3, -2) and (-2, 3).
  OwnedImg mv(12, 12);
  for (auto& p : mv.bytes) p = 255;
  ASSERT_EQ(LIB(vfvideomskd_TranformMsk)(nullptr, mv.get(), &c, 3, -2, 1.0f), 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(mv.at(x, y), x >= 3 && y < 10 ? 255 : 0) << x << "," << y;
  for (auto& p : mv.bytes) p = 255;
  ASSERT_EQ(LIB(vfvideomskd_TranformMsk)(nullptr, mv.get(), &c, -2, 3, 1.0f), 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(mv.at(x, y), x < 10 && y >= 3 ? 255 : 0) << x << "," << y;
  EXPECT_EQ(LIB(vfvideomskd_TranformMsk)(nullptr, mv.get(), &c, 0, 0, 0.0f), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_TranformMsk)(nullptr, mv.get(), nullptr, 0, 0, 1.0f), VMSK_ERR_NULL);
}

TEST(VmskMaskArith, TranslateMovesAndClearsWhatComesFromOutside) {
  OwnedImg m(8, 6);
  m.at(0, 1) = 255;
  m.at(4, 4) = 77;
  m.at(7, 0) = 9;  // leaves the mask
  ASSERT_EQ(LIB(vfvideomskd_TranslateMsk)(nullptr, m.get(), 2, -1), 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      const int want = (x == 2 && y == 0) ? 255 : (x == 6 && y == 3 ? 77 : 0);
      EXPECT_EQ(m.at(x, y), want) << x << "," << y;
    }
  OwnedImg full(5, 4);
  for (auto& p : full.bytes) p = 255;
  ASSERT_EQ(LIB(vfvideomskd_TranslateMsk)(nullptr, full.get(), -1, 1), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(full.at(x, y), x < 4 && y >= 1 ? 255 : 0) << x << "," << y;
  EXPECT_EQ(LIB(vfvideomskd_TranslateMsk)(nullptr, nullptr, 1, 1), VMSK_ERR_NULL);
  OwnedImg colour(5, 4, 8, 3);
  colour.img.rowBytes = 4;  // rows shorter than the pixels
  EXPECT_EQ(LIB(vfvideomskd_TranslateMsk)(nullptr, colour.get(), 1, 1), VMSK_ERR_BAD_VALUE);
}

TEST(VmskMaskArith, BoundsAndCentre) {
  OwnedImg m(30, 20);
  m.at(3, 7) = 1;
  m.at(12, 2) = 255;
  m.at(6, 9) = 255;
  Rect r{};
  ASSERT_EQ(LIB(vfvideomskd_Get_BoundRect)(m.get(), &r), 0);
  EXPECT_EQ(Box(r), (std::vector<int>{3, 2, 12, 9}));
  OwnedImg corner(30, 20);
  corner.at(0, 0) = 5;
  corner.at(29, 19) = 5;
  ASSERT_EQ(LIB(vfvideomskd_Get_BoundRect)(corner.get(), &r), 0);
  EXPECT_EQ(Box(r), (std::vector<int>{0, 0, 29, 19}));
  EXPECT_EQ(LIB(vfvideomskd_Get_BoundRect)(m.get(), nullptr), VMSK_ERR_NULL);

  // Pixels equal to 255 at (12, 2) and (6, 9) plus (1, 2): x 19 / 3, y 13 / 3.
  m.at(1, 2) = 255;
  int32_t cx = 0, cy = 0;
  ASSERT_EQ(LIB(vfvideomskd_GetMaskCenter)(m.get(), 255, &cx, &cy), 0);
  EXPECT_EQ(cx, 6);
  EXPECT_EQ(cy, 4);
  ASSERT_EQ(LIB(vfvideomskd_GetMaskCenter)(m.get(), 1, &cx, &cy), 0);
  EXPECT_EQ(cx, 3);
  EXPECT_EQ(cy, 7);
  ASSERT_EQ(LIB(vfvideomskd_GetMaskCenter)(m.get(), 2, &cx, &cy), 0);
  EXPECT_EQ(cx, -1);
  EXPECT_EQ(cy, -1);
  EXPECT_EQ(LIB(vfvideomskd_GetMaskCenter)(m.get(), 255, &cx, nullptr), VMSK_ERR_NULL);
}

}  // namespace
