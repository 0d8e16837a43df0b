#include "rt31_mask.h"

#include <gtest/gtest.h>

#include <vector>

#include "rt31_mask_test_support.h"
#include "rt31_mem.h"

namespace {

using Rows = std::vector<std::string>;

TEST(Rt31Mask, CreateRoundsPitchAndStartsWithEmptyRectangle) {
  ImgMask m;
  m.rcMask = Rect{1, 2, 3, 4};
  ASSERT_EQ(RT31MaskCreate(nullptr, &m, 5, 3), 0);
  EXPECT_NE(m.pData, nullptr);
  EXPECT_EQ(m.lPitch, 8);
  EXPECT_EQ(m.lWidth, 5);
  EXPECT_EQ(m.lHeight, 3);
  EXPECT_TRUE((m.rcMask == Rect{0, 0, 0, 0}));
  RT31MaskRelease(nullptr, &m);
  EXPECT_EQ(m.pData, nullptr);
  RT31MaskRelease(nullptr, &m);  // released twice: nothing happens
  RT31MaskRelease(nullptr, nullptr);
}

TEST(Rt31Mask, CreateFailureWritesOnlyTheNullPointer) {
  alignas(8) uint8_t pool[256];
  MMemMgr mgr = RT31JMemMgrCreate(pool, sizeof(pool));
  ASSERT_NE(mgr, nullptr);
  struct Case {
    int32_t w, h, result;
  };
  const Case cases[] = {{100, 100, RT31_ERR_NO_MEMORY},
                        {0, 4, RT31_ERR_PARAM},
                        {4, -1, RT31_ERR_PARAM},
                        {0x7FFFFFFF, 1, RT31_ERR_PARAM},
                        {0x10000, 0x10000, RT31_ERR_PARAM}};
  for (const Case& c : cases) {
    ImgMask m = {reinterpret_cast<uint8_t*>(&m), 7, 7, 7, {1, 1, 1, 1}};
    EXPECT_EQ(RT31MaskCreate(mgr, &m, c.w, c.h), c.result) << c.w << "x" << c.h;
    EXPECT_EQ(m.pData, nullptr);
    EXPECT_EQ(m.lPitch, 7);
    EXPECT_TRUE((m.rcMask == Rect{1, 1, 1, 1}));
  }
  ImgMask small;
  ASSERT_EQ(RT31MaskCreate(mgr, &small, 6, 6), 0);  // the pool itself works
  RT31MaskRelease(mgr, &small);
}

TEST(Rt31Mask, SetAndCopyRespectSizesAndSharedPixels) {
  TestMask a(Rows{"#..", ".3."}), b(3, 2, 9), odd(2, 2);
  a->rcMask = Rect{0, 1, 2, 2};
  EXPECT_EQ(RT31MaskCpy(a.get(), odd.get()), RT31_ERR_MASK_SIZE);
  EXPECT_EQ(odd.Rows(), (Rows{"..", ".."}));
  ASSERT_EQ(RT31MaskCpy(a.get(), b.get()), 0);
  EXPECT_EQ(b.Rows(), (Rows{"#..", ".3."}));
  EXPECT_TRUE((b->rcMask == Rect{0, 1, 2, 2}));

  ImgMask alias = *a.get();  // same pixels, other record: not copied at all
  alias.rcMask = Rect{0, 0, 1, 1};
  EXPECT_EQ(RT31MaskCpy(a.get(), &alias), 0);
  EXPECT_TRUE((alias.rcMask == Rect{0, 0, 1, 1}));

  b->rcMask = Rect{5, 5, 6, 6};
  RT31MaskSet(b.get(), 7);
  EXPECT_EQ(b.Rows(), (Rows{"777", "777"}));
  EXPECT_TRUE((b->rcMask == Rect{5, 5, 6, 6}));
}

TEST(Rt31Mask, Mask2ImgMakesGrayImageOverPixels) {
  TestMask m(6, 3);
  RT31_OFFSCREEN img = {};
  uint8_t sentinel = 0;
  img.ppu8Plane[1] = &sentinel;
  RT31Mask2Img(m.get(), &img);
  EXPECT_EQ(img.u32Format, static_cast<uint32_t>(RT31_FMT_Y));
  EXPECT_EQ(img.lWidth, 6);
  EXPECT_EQ(img.lHeight, 3);
  EXPECT_EQ(img.lPitch, 8);
  EXPECT_EQ(img.pData, m->pData);
  EXPECT_EQ(img.ppu8Plane[1], &sentinel);
  m.At(2, 1) = 42;
  EXPECT_EQ(RT31ImgGetPixel(&img, 2, 1) >> 16, 42u);
}

TEST(Rt31Mask, ZoomOutTakesNearestSourcePixels) {
  TestMask src(Rows{"1234", "5678", "9123", "4567"}), dst(2, 2), up(6, 3);
  ASSERT_EQ(RT31MaskZoomOut(src.get(), dst.get()), 0);
  EXPECT_EQ(dst.Rows(), (Rows{"13", "92"}));
  ASSERT_EQ(RT31MaskZoomOut(src.get(), up.get()), 0);  // steps 0.666 and 1.333
  EXPECT_EQ(up.Rows(), (Rows{"112234", "556678", "991123"}));
  ImgMask none = {};
  EXPECT_EQ(RT31MaskZoomOut(src.get(), &none), RT31_ERR_PARAM);
  EXPECT_EQ(RT31MaskZoomOut(nullptr, dst.get()), RT31_ERR_PARAM);
}

TEST(Rt31Mask, LineRangeReportsFirstAndEndOfValuesAboveThreshold) {
  const uint8_t row[5] = {0, 5, 9, 5, 0};
  EXPECT_EQ(RT31MaskLineRange(row, 5, 5), 1u | (4u << 16));
  EXPECT_EQ(RT31MaskLineRange(row, 5, 9), 2u | (3u << 16));
  EXPECT_EQ(RT31MaskLineRange(row, 5, 10), 5u);
  EXPECT_EQ(RT31MaskLineRange(row, 5, 0), 0u | (5u << 16));
}

TEST(Rt31Mask, RangeEndsAtWidthMinusOneOnTheRightAndBottomEdges) {
  struct Case {
    int32_t x, y;
    Rect box;
  };
  const Case cases[] = {{9, 9, {9, 9, 9, 9}}, {3, 4, {3, 4, 4, 5}}, {0, 0, {0, 0, 1, 1}}};
  for (const Case& c : cases) {
    TestMask m(10, 10);
    m.At(c.x, c.y) = 1;
    RT31MaskRange(m.get());
    EXPECT_TRUE((m->rcMask == c.box)) << c.x << "," << c.y;
  }
  TestMask two(Rows{"......", "..#...", ".....#", "......"});
  RT31MaskRange(two.get());
  EXPECT_TRUE((two->rcMask == Rect{2, 1, 5, 3}));
  TestMask empty(4, 4);
  RT31MaskRange(empty.get());
  EXPECT_TRUE((empty->rcMask == Rect{0, 0, 0, 0}));
  RT31MaskRange(nullptr);
}

TEST(Rt31Mask, ValidRectIsInImageCoordinates) {
  TestMask m(8, 6, 7);
  m->rcMask = Rect{100, 50, 108, 56};
  Rect out;
  RT31MaskValidRect(&out, m.get(), 7);
  EXPECT_TRUE((out == Rect{101, 56, 101, 56}));  // nothing differs from bg
  m.At(2, 3) = 0;
  RT31MaskValidRect(&out, m.get(), 7);
  EXPECT_TRUE((out == Rect{102, 53, 103, 54}));
  m.At(7, 0) = 1;
  m.At(0, 5) = 1;
  RT31MaskValidRect(&out, m.get(), 7);
  EXPECT_TRUE((out == Rect{100, 50, 108, 56}));
}

TEST(Rt31Mask, SubtractKeepsAWhereBIsZeroAndClampsAtZero) {
  TestMask a(Rows{"9999", "9999"}), b(Rows{"0358", "9..#"}), dst(4, 2, 1);
  a->rcMask = Rect{0, 0, 3, 2};  // column 3 is outside A's rectangle
  b->rcMask = Rect{0, 0, 0, 0};
  ASSERT_EQ(RT31MaskSub(a.get(), b.get(), dst.get()), 0);
  EXPECT_EQ(dst.Rows(), (Rows{"9649", ".999"}));
  EXPECT_TRUE((dst->rcMask == Rect{0, 0, 3, 2}));

  // Destination B: B's values are read before they are overwritten.
  ASSERT_EQ(RT31MaskSub(a.get(), b.get(), b.get()), 0);
  EXPECT_EQ(b.Rows(), (Rows{"9649", ".999"}));
  EXPECT_TRUE((b->rcMask == Rect{0, 0, 3, 2}));

  TestMask c(Rows{"0358", "9..#"});
  ASSERT_EQ(RT31MaskSub(a.get(), c.get(), a.get()), 0);  // destination A
  EXPECT_EQ(a.Rows(), (Rows{"9649", ".999"}));
  TestMask wrong(3, 2);
  EXPECT_EQ(RT31MaskSub(a.get(), c.get(), wrong.get()), RT31_ERR_MASK_SIZE);
}

TEST(Rt31Mask, IntersectTakesMinimumInsideCommonRectangle) {
  TestMask a(Rows{"5555", "5555", "5555"}), b(Rows{"1#1#", "#1#1", "9999"}), dst(4, 3);
  a->rcMask = Rect{1, 0, 4, 2};
  b->rcMask = Rect{0, 1, 3, 3};
  ASSERT_EQ(RT31MaskIntersect(a.get(), b.get(), dst.get()), 0);
  // dst starts as B and is combined with A over {1, 1, 3, 2}.
  EXPECT_TRUE((dst->rcMask == Rect{1, 1, 3, 2}));
  EXPECT_EQ(dst.Rows(), (Rows{"1#1#", "#151", "9999"}));
}

TEST(Rt31Mask, IntersectWithEmptyOrDisjointOtherClearsUpdatedMask) {
  TestMask a(Rows{"55", "55"}), b(Rows{"77", "77"});
  b->rcMask = Rect{0, 0, 0, 0};
  ASSERT_EQ(RT31MaskIntersect(a.get(), b.get(), a.get()), 0);
  EXPECT_EQ(a.Rows(), (Rows{"..", ".."}));
  EXPECT_TRUE((a->rcMask == Rect{0, 0, 2, 2}));  // rectangle kept

  TestMask c(Rows{"55", "55"}), d(Rows{"77", "77"});
  c->rcMask = Rect{0, 0, 1, 1};
  d->rcMask = Rect{1, 1, 2, 2};
  ASSERT_EQ(RT31MaskIntersect(c.get(), d.get(), c.get()), 0);
  EXPECT_EQ(c.Rows(), (Rows{"..", ".."}));
  EXPECT_TRUE((c->rcMask == Rect{0, 0, 0, 0}));

  TestMask e(Rows{"55", "55"}), f(Rows{"77", "77"});
  e->rcMask = Rect{0, 0, 0, 0};  // empty updated rectangle: nothing happens
  ASSERT_EQ(RT31MaskIntersect(e.get(), f.get(), e.get()), 0);
  EXPECT_EQ(e.Rows(), (Rows{"55", "55"}));
}

TEST(Rt31Mask, UnionTakesMaximumInsideOtherRectangle) {
  TestMask a(Rows{"1111", "1111"}), b(Rows{"3030", "0303"});
  a->rcMask = Rect{0, 0, 1, 1};
  b->rcMask = Rect{1, 0, 3, 2};
  ASSERT_EQ(RT31MaskUnion(a.get(), b.get(), a.get()), 0);
  EXPECT_EQ(a.Rows(), (Rows{"1131", "1311"}));
  EXPECT_TRUE((a->rcMask == Rect{0, 0, 3, 2}));

  TestMask empty(Rows{"1111", "1111"}), other(Rows{"3030", "0303"});
  empty->rcMask = Rect{0, 0, 0, 0};
  other->rcMask = Rect{1, 0, 3, 2};
  ASSERT_EQ(RT31MaskUnion(empty.get(), other.get(), empty.get()), 0);  // copied in
  EXPECT_EQ(empty.Rows(), (Rows{"3.3.", ".3.3"}));
  EXPECT_TRUE((empty->rcMask == Rect{1, 0, 3, 2}));

  other->rcMask = Rect{0, 0, 0, 0};
  TestMask keep(Rows{"1111", "1111"});
  ASSERT_EQ(RT31MaskUnion(keep.get(), other.get(), keep.get()), 0);
  EXPECT_EQ(keep.Rows(), (Rows{"1111", "1111"}));
}

TEST(Rt31Mask, ErodeAndDilateTreatTheirInteriorRows) {
  // One zero in the centre erodes the 3x3 block around it; dilate of one
  // bright pixel reaches rows and columns 1 to 2 only.
  TestMask src(Rows{"#####", "#####", "##.##", "#####", "#####"}), dst(5, 5);
  ASSERT_EQ(RT31MaskErode(nullptr, src.get(), dst.get(), 3), 0);
  EXPECT_EQ(dst.Rows(), (Rows{"#####", "#...#", "#...#", "#...#", "#####"}));
  TestMask dot(Rows{".....", ".....", "..#..", ".....", "....."});
  ASSERT_EQ(RT31MaskDilate(nullptr, dot.get(), dst.get(), 3), 0);
  EXPECT_EQ(dst.Rows(), (Rows{".....", ".##..", ".##..", ".....", "....."}));

  // In place gives the same as into another mask.
  ASSERT_EQ(RT31MaskErode(nullptr, src.get(), src.get(), 3), 0);
  EXPECT_EQ(src.Rows(), (Rows{"#####", "#...#", "#...#", "#...#", "#####"}));

  // A window taller than the mask: only the copy.
  TestMask flat(Rows{"#.#.#", "#.#.#", "#.#.#"});
  ASSERT_EQ(RT31MaskErode(nullptr, flat.get(), flat.get(), 5), 0);
  EXPECT_EQ(flat.Rows(), (Rows{"#.#.#", "#.#.#", "#.#.#"}));
  TestMask other(4, 4);
  EXPECT_EQ(RT31MaskDilate(nullptr, flat.get(), other.get(), 3), RT31_ERR_MASK_SIZE);
}

TEST(Rt31Mask, MorphologyInPlaceReportsTemporaryAllocationFailure) {
  alignas(8) uint8_t pool[96];
  MMemMgr mgr = RT31JMemMgrCreate(pool, sizeof(pool));
  TestMask m(12, 12, 255);
  EXPECT_EQ(RT31MaskErode(mgr, m.get(), m.get(), 3), RT31_ERR_NO_MEMORY);
  EXPECT_EQ(RT31MaskErod_Cross(mgr, m.get(), m.get(), 1), RT31_ERR_NO_MEMORY);
  EXPECT_EQ(m->pData[5 * m->lPitch + 5], 255);
}

TEST(Rt31Mask, CrossErosionClearsBorderRingAndUsesBothArms) {
  TestMask src(Rows{"######", "######", "###.##", "######", "######", "######"}), dst(6, 6, 9);
  ASSERT_EQ(RT31MaskErod_Cross(nullptr, src.get(), dst.get(), 1), 0);
  EXPECT_EQ(dst.Rows(), (Rows{"......", ".##.#.", ".#....", ".##.#.", ".####.", "......"}));
  // In place: same result.
  ASSERT_EQ(RT31MaskErod_Cross(nullptr, src.get(), src.get(), 1), 0);
  EXPECT_EQ(src.Rows(), dst.Rows());
  // 2r reaching the width changes nothing, also in place.
  TestMask narrow(Rows{"#7#", "###", "#7#"});
  ASSERT_EQ(RT31MaskErod_Cross(nullptr, narrow.get(), narrow.get(), 2), 0);
  EXPECT_EQ(narrow.Rows(), (Rows{"#7#", "###", "#7#"}));
  EXPECT_EQ(RT31MaskErod_Cross(nullptr, nullptr, narrow.get(), 1), RT31_ERR_PARAM);
}

}  // namespace
