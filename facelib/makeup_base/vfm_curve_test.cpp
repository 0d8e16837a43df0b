/*
 * Checks the contour builders and the densifier by comparing their output with separately built
 * spline pieces, hand-worked pixel chains and exact pool sizes. Geometry tests allocate through a
 * null memory handle and let a small owning wrapper release the points. Memory tests run on pools
 * laid over a local buffer, release by hand and compare the largest free block before and after to
 * find blocks left behind. The error values -1202 and -201 are what the builders return for a
 * wrong point count and for lack of memory.
 */
#include "vfm_curve.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "mmem.h"
#include "vfm_spline.h"

namespace {

// Owns its points and releases them through a null handle at scope end, also when an ASSERT leaves
// the test early. Pool-backed points must not be put in here, and a copy would release the same
// array twice.
struct Curve {
  FeatureCurve c{};
  ~Curve() { vfmReleaseCurve(nullptr, &c); }
  std::vector<std::pair<int, int>> pts() const {
    std::vector<std::pair<int, int>> v;
    for (int i = 0; i < c.lPointNum; ++i) v.emplace_back(c.pPoints[i].x, c.pPoints[i].y);
    return v;
  }
};

using Pairs = std::vector<std::pair<int, int>>;

TEST(VfmFeatureCurve, EyeCurveIsClosedAndJoinsAtTheCorners) {
  const Point p[4] = {{10, 30}, {60, 10}, {110, 30}, {60, 50}};
  Curve eye, up, low;
  // Starts at an impossible count, so the later comparison shows that the call really wrote it.
  int32_t nU = -1;
  ASSERT_EQ(vfmCreateEyeCurve(nullptr, p, 4, &eye.c, &nU), 0);
  // The lower lid runs from P2 through P3 back to P0, the order the eye builder uses; the brow
  // builder is a single three-point spline at scale 1 and so can rebuild both lids.
  const Point lp[3] = {p[2], p[3], p[0]};
  ASSERT_EQ(vfmCreateEyebrowCurve(nullptr, p, 3, &up.c), 0);
  ASSERT_EQ(vfmCreateEyebrowCurve(nullptr, lp, 3, &low.c), 0);
  EXPECT_EQ(nU, up.c.lPointNum);
  // The brow runs from its first to its third point at scale 1.
  EXPECT_EQ(up.pts().front(), std::make_pair(10, 30));
  EXPECT_EQ(up.pts().back(), std::make_pair(110, 30));
  ASSERT_EQ(eye.c.lPointNum, up.c.lPointNum + low.c.lPointNum - 1);
  const auto v = eye.pts();
  EXPECT_EQ(v.front(), std::make_pair(10, 30));
  EXPECT_EQ(v.back(), std::make_pair(10, 30));
  // The upper count is also the position of the far corner: the entry just before it is P2.
  EXPECT_EQ(v[nU - 1], std::make_pair(110, 30));
  // Upper lid above the corner line, lower lid below it.
  for (int i = 1; i < nU - 1; ++i) EXPECT_LT(v[i].second, 30) << i;
  // Starts after the shared corner and stops before the closing point, since both lie on the line
  // y = 30 itself. Smaller y is higher up.
  for (int i = nU; i < eye.c.lPointNum - 1; ++i) EXPECT_GT(v[i].second, 30) << i;
}

TEST(VfmFeatureCurve, WrongPointCountsLeaveTheRecordEmpty) {
  const Point p[7] = {{0, 0}, {10, -5}, {20, 0}, {30, -5}, {40, 0}, {30, 10}, {10, 10}};
  // Both 2 and 5 are wrong for the brow, which takes 3 points, and for the eye, which takes 4.
  for (int n : {2, 5}) {
    Curve brow, eye, outer, inner;
    EXPECT_EQ(vfmCreateEyebrowCurve(nullptr, p, n, &brow.c), -1202) << n;
    EXPECT_EQ(vfmCreateEyeCurve(nullptr, p, n, &eye.c, nullptr), -1202) << n;
    EXPECT_EQ(brow.c.lPointNum + eye.c.lPointNum, 0);
  }
  // The lip builders differ from the brow and eye: an unsupported count is reported as success,
  // and only the empty record shows that nothing was built.
  for (int n : {5, 6}) {
    Curve outer, inner;
    EXPECT_EQ(vfmCreateOuterLipCurve(nullptr, p, n, &outer.c, 1), 0) << n;
    EXPECT_EQ(vfmCreateInnerLipCurve(nullptr, p, n, &inner.c, 1), 0) << n;
    EXPECT_EQ(outer.c.pPoints, nullptr);
    EXPECT_EQ(inner.c.pPoints, nullptr);
  }
  // Null points or record are refused before anything is built.
  Curve c;
  EXPECT_EQ(vfmCreateEyebrowCurve(nullptr, nullptr, 3, &c.c), VFM_ERR_ARG);
  EXPECT_EQ(vfmCreateEyebrowCurve(nullptr, p, 3, nullptr), VFM_ERR_ARG);
  EXPECT_EQ(vfmCreateEyeCurve(nullptr, nullptr, 4, &c.c, nullptr), VFM_ERR_ARG);
  EXPECT_EQ(vfmCreateEyeCurve(nullptr, p, 4, nullptr, nullptr), VFM_ERR_ARG);
  for (int n : {4, 7}) {
    EXPECT_EQ(vfmCreateOuterLipCurve(nullptr, nullptr, n, &c.c, 1), VFM_ERR_ARG) << n;
    EXPECT_EQ(vfmCreateInnerLipCurve(nullptr, p, n, nullptr, 1), VFM_ERR_ARG) << n;
  }
  // One record went through all the refused calls above, so this shows that none of them left
  // points in it.
  EXPECT_EQ(c.c.pPoints, nullptr);
}

TEST(VfmFeatureCurve, SevenPointLipIsThreePiecesEndToEnd) {
  const Point p[7] = {{0, 40}, {30, 20}, {60, 25}, {100, 15}, {120, 40}, {80, 70}, {40, 70}};
  Curve lip, lipQ15, a, b, last;
  ASSERT_EQ(vfmCreateOuterLipCurve(nullptr, p, 7, &lip.c, 1), 0);
  // The same contour with coordinates in units of 1/32768 pixel.
  ASSERT_EQ(vfmCreateOuterLipCurve(nullptr, p, 7, &lipQ15.c, 32768), 0);
  ASSERT_EQ(vfmCreateEyebrowCurve(nullptr, p, 3, &a.c), 0);
  ASSERT_EQ(vfmCreateEyebrowCurve(nullptr, p + 2, 3, &b.c), 0);
  const Point c[4] = {p[4], p[5], p[6], p[0]};
  // The last piece has four key points, which the brow builder refuses, so the spline routine is
  // called directly.
  ASSERT_EQ(CreateBSpline(nullptr, c, 4, &last.c, 1), 0);
  const auto v = lip.pts();
  EXPECT_EQ(v.front(), std::make_pair(0, 40));
  EXPECT_EQ(v.back(), std::make_pair(0, 40));
  const int na = a.c.lPointNum, nb = b.c.lPointNum;
  ASSERT_NE(na, nb);  // the pieces differ, so a wrong piece shows in the joins
  Pairs pieces = a.pts();
  for (const Curve* k : {&b, &last}) {
    const Pairs more = k->pts();
    pieces.insert(pieces.end(), more.begin(), more.end());
  }
  EXPECT_EQ(v, pieces);
  EXPECT_EQ(v[na - 1], v[na]);                      // P2 twice
  EXPECT_EQ(v[na + nb - 1], v[na + nb]);            // P4 twice
  EXPECT_EQ(v[na + nb], std::make_pair(120, 40));
  // Every key point lies on the contour, the lower ones on the last piece.
  for (int k = 0; k < 7; ++k) {
    bool found = false;
    // Key points 0 to 3 may lie anywhere on the contour; from P4 on the search starts at the third
    // piece, whose first entry is na + nb.
    for (int i = k < 4 ? 0 : na + nb; i < lip.c.lPointNum; ++i) found = found || v[i] == std::make_pair(p[k].x, p[k].y);
    EXPECT_TRUE(found) << k;
  }
  // Scale changes the units of the points but not their number, so the two curves can be compared
  // entry by entry.
  ASSERT_EQ(lipQ15.c.lPointNum, lip.c.lPointNum);
  for (int i = 0; i < lip.c.lPointNum; ++i) {
    EXPECT_NEAR(lipQ15.c.pPoints[i].x / 32768.0, lip.c.pPoints[i].x, 1.0) << i;
    EXPECT_NEAR(lipQ15.c.pPoints[i].y / 32768.0, lip.c.pPoints[i].y, 1.0) << i;
  }
  EXPECT_EQ(lipQ15.c.pPoints[0].x, 0);
  EXPECT_EQ(lipQ15.c.pPoints[0].y, 40 * 32768);
}

TEST(VfmFeatureCurve, DensifyGivesAnEightConnectedChain) {
  // The cases cover steps along x and along y in both directions, a repeated point, which is
  // dropped, and one or no points, which stay unchanged. For (0,0) to (2,3) the step is along y
  // and x is s x 2 / 3, giving 0, 0, 1 before the end point.
  const struct {
    Pairs in, want;
  } cases[] = {
      {{{0, 0}, {3, 1}}, {{0, 0}, {1, 0}, {2, 0}, {3, 1}}},
      {{{0, 0}, {0, 0}, {2, 2}}, {{0, 0}, {1, 1}, {2, 2}}},
      {{{5, 5}, {5, 2}}, {{5, 5}, {5, 4}, {5, 3}, {5, 2}}},
      {{{0, 0}, {-3, -1}}, {{0, 0}, {-1, 0}, {-2, 0}, {-3, -1}}},
      {{{0, 0}, {2, 3}}, {{0, 0}, {0, 1}, {1, 2}, {2, 3}}},
      {{{0, 0}, {-2, -3}}, {{0, 0}, {0, -1}, {-1, -2}, {-2, -3}}},
      {{{7, 8}}, {{7, 8}}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    Curve cv;
    if (!c.in.empty()) {
      // Allocated through the null handle because the wrapper releases through it.
      cv.c.pPoints = static_cast<Point*>(MMemAlloc(nullptr, c.in.size() * sizeof(Point)));
      for (size_t i = 0; i < c.in.size(); ++i) cv.c.pPoints[i] = Point{c.in[i].first, c.in[i].second};
      cv.c.lPointNum = static_cast<int32_t>(c.in.size());
    }
    ASSERT_EQ(vfmGetAllCurvePoints(nullptr, &cv.c), 0);
    EXPECT_EQ(cv.pts(), c.want);
  }
  // Out of memory keeps the old points.
  std::vector<uint8_t> arena(256);
  MMemMgr pool = MMemMgrCreate(arena.data(), 256);
  FeatureCurve c{};
  c.pPoints = static_cast<Point*>(MMemAlloc(pool, 2 * sizeof(Point)));
  ASSERT_NE(c.pPoints, nullptr);
  c.pPoints[0] = Point{0, 0};
  // The chain would need 1001 points, more than a 256 byte pool can hold, so the allocation has to
  // fail.
  c.pPoints[1] = Point{1000, 3};
  c.lPointNum = 2;
  EXPECT_EQ(vfmGetAllCurvePoints(pool, &c), -201);
  EXPECT_EQ(c.lPointNum, 2);
  EXPECT_EQ(c.pPoints[1].x, 1000);
  vfmReleaseCurve(pool, &c);
  vfmReleaseCurve(pool, &c);  // already empty
  EXPECT_EQ(c.pPoints, nullptr);
}

// The chain array is sized exactly: 1 + the sum of max(|dx|, |dy|) points.
TEST(VfmFeatureCurve, DensifyNeedsRoomForExactlyTheChain) {
  const Point in[4] = {{0, 0}, {5, 2}, {3, 9}, {-4, 9}};  // steps 5, 7 and 7
  const uint32_t need = 20 * sizeof(Point);
  std::vector<uint8_t> arena(4096);
  bool fitted = false, short1 = false;
  // Grows the pool by one granule at a time until two sizes have been met: one whose free room is
  // exactly the chain and one that is a granule short.
  for (uint32_t size = 64; size < 1024 && !(fitted && short1); size += MMEM_POOL_GRANULE) {
    MMemMgr pool = MMemMgrCreate(arena.data(), size);
    if (pool == nullptr) continue;
    const uint32_t free0 = GetMaxAllocMemSize(pool);
    FeatureCurve c{};
    c.pPoints = static_cast<Point*>(MMemAlloc(pool, sizeof in));
    if (c.pPoints != nullptr) {
      std::memcpy(c.pPoints, in, sizeof in);
      c.lPointNum = 4;
      // Measured with the input already in the pool, because the densifier holds the old array
      // while it allocates the new one.
      const uint32_t room = GetMaxAllocMemSize(pool);
      if (room == need || room + MMEM_POOL_GRANULE == need) {
        const int32_t rc = vfmGetAllCurvePoints(pool, &c);
        if (room == need) {
          fitted = true;
          EXPECT_EQ(rc, 0) << size;
          EXPECT_EQ(c.lPointNum, 20) << size;
        } else {
          short1 = true;
          EXPECT_EQ(rc, -201) << size;
          EXPECT_EQ(c.lPointNum, 4) << size;
        }
      }
    }
    vfmReleaseCurve(pool, &c);
    EXPECT_EQ(c.lPointNum, 0);
    EXPECT_EQ(GetMaxAllocMemSize(pool), free0) << size;  // the old array was freed too
    MMemMgrDestroy(pool);
  }
  // Without these two checks the test would pass even if the sweep had met neither size.
  EXPECT_TRUE(fitted);
  EXPECT_TRUE(short1);
}

TEST(VfmFeatureCurve, OutOfMemoryLeavesTheRecordEmptyAndFreesThePieces) {
  const Point p[7] = {{0, 40}, {30, 20}, {60, 25}, {90, 20}, {120, 40}, {80, 70}, {40, 70}};
  std::vector<uint8_t> arena(1 << 16);
  // Sweeping the pool size moves the point of failure through the successive allocations of both
  // builders.
  for (uint32_t size = 64; size < 8192; size += 64) {
    MMemMgr pool = MMemMgrCreate(arena.data(), size);
    const uint32_t free0 = GetMaxAllocMemSize(pool);
    FeatureCurve eye{}, lip{};
    const int32_t r1 = vfmCreateEyeCurve(pool, p, 4, &eye, nullptr);
    // The eye curve is still held here, so the lip has to manage with what is left of the pool.
    const int32_t r2 = vfmCreateOuterLipCurve(pool, p, 7, &lip, 1);
    for (auto [r, c] : {std::pair{r1, &eye}, std::pair{r2, &lip}}) {
      ASSERT_TRUE(r == 0 || r == -201) << size;
      if (r != 0) {
        EXPECT_EQ(c->pPoints, nullptr) << size;
      }
    }
    vfmReleaseCurve(pool, &eye);
    vfmReleaseCurve(pool, &lip);
    // The largest free block is back to its first size only if the spline pieces were freed on
    // failure as well as on success.
    EXPECT_EQ(GetMaxAllocMemSize(pool), free0) << size;
    MMemMgrDestroy(pool);
  }
}

}  // namespace
