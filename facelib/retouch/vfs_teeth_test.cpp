// Teeth whitening through the shared library: the entry's quiet cases and
// refusals, the reduction and orientation rules, the whitening kernel, the
// random sequence and clustering, the mouth mask on a drawn face mask, and an
// open mouth painted into a rendered face.
#include <random>
#include <set>

#include "fmask_facemask.h"
#include "fmask_reduce.h"
#include "rt31_arith.h"
#include "rt31_colour.h"
#include "rt31_image.h"
#include "rt31_mask.h"
#include "rt31_math.h"
#include "vfs_teeth.h"
#include "vfs_test_support.h"

namespace {

using vfstest::Engine;

TEST(VfsTeeth, RulesOfReductionOrientationAndRandomSequence) {
  EXPECT_EQ(LIB(RT31TW_GetReduceScale)(200, 160), 1);
  EXPECT_EQ(LIB(RT31TW_GetReduceScale)(300, 200), 2);
  EXPECT_EQ(LIB(RT31TW_GetReduceScale)(1000, 1000), 8);
  const struct {
    int32_t angle, code;
  } codes[] = {{350, 1}, {-20, 1}, {0, 1}, {14, 1}, {15, 5}, {95, 2}, {180, 4}, {270, 3}, {344, 12}, {360, 1}};
  for (const auto& c : codes) EXPECT_EQ(LIB(RT31TW_OrientCode)(c.angle), c.code) << c.angle;
  std::minstd_rand ref(1);
  int32_t x = 1;
  for (int i = 0; i < 10000; ++i) {
    x = LIB(_Random)(x);
    ASSERT_EQ(static_cast<uint32_t>(x), ref()) << i;
  }
  EXPECT_EQ(x, 399268537);
  // Zero is the sequence's fixed point: nothing negative to wrap.
  EXPECT_EQ(LIB(_Random)(0), 0);
  // Two clear groups of samples: the clustering separates them.
  std::vector<int32_t> smp;
  for (int i = 0; i < 40; ++i) smp.insert(smp.end(), {i % 5, i / 5, i < 25 ? 10 : 5000});
  std::vector<int32_t> labels(40, 0);
  int32_t counts[3] = {};
  ASSERT_EQ(LIB(_cvkmeans2_Opti)(nullptr, smp.data(), 40, 3, 2, labels.data(), 10, 2, counts), 0);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(labels[i] == labels[0], i < 25) << i;
  EXPECT_EQ(counts[labels[0]], 25);
}

// Each boundary of the reduction factor, the orientation steps and the crop.
TEST(VfsTeeth, ReductionOrientationAndCropBoundaries) {
  const struct {
    int32_t w, h, s;
  } scales[] = {{128, 256, 1}, {129, 256, 2}, {1, 131072, 2}, {1, 131076, 4}, {1, 524303, 4}, {1, 524304, 8}};
  for (const auto& c : scales) EXPECT_EQ(LIB(RT31TW_GetReduceScale)(c.w, c.h), c.s) << c.w << "x" << c.h;
  const struct {
    int32_t angle, code;
  } steps[] = {{44, 5},  {45, 6},   {74, 6},   {75, 2},   {104, 2},  {105, 7},  {134, 7},  {135, 8},
               {164, 8}, {165, 4},  {194, 4},  {195, 9},  {224, 9},  {225, 10}, {254, 10}, {255, 3},
               {284, 3}, {285, 11}, {314, 11}, {315, 12}, {345, 1},  {-1, 1}};
  for (const auto& c : steps) EXPECT_EQ(LIB(RT31TW_OrientCode)(c.angle), c.code) << c.angle;
  // A planar record: left aligned up to 4, the other edges truncated to even.
  std::vector<uint8_t> planes(3 * 256, 0);
  VFS_OFFSCREEN img{};
  img.lWidth = 16, img.lHeight = 16, img.u32Format = 0x10000013;
  for (int i = 0; i < 3; ++i) img.ppu8Plane[i] = planes.data() + 256 * i, img.pi32Pitch[i] = 16;
  Rect rc = {3, 3, 11, 13};
  ASSERT_EQ(LIB(RT31TW_CropImgToRect)(&img, &rc), 0);
  EXPECT_EQ(rc.left, 4);
  EXPECT_EQ(rc.top, 2);
  EXPECT_EQ(rc.right, 10);
  EXPECT_EQ(rc.bottom, 12);
  EXPECT_EQ(img.lWidth, 6);
  EXPECT_EQ(img.lHeight, 10);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(img.ppu8Plane[i], planes.data() + 256 * i + 2 * 16 + 4) << i;
}

// The clustering's quiet cases and its cap of three clusters.
TEST(VfsTeeth, ClusteringQuietCasesAndClusterCap) {
  const int32_t one[3] = {1, 2, 3};
  int32_t lab1[1] = {7};
  int32_t cnt1[3] = {-1, -1, -1};
  EXPECT_EQ(LIB(_cvkmeans2_Opti)(nullptr, one, 1, 3, 3, lab1, 10, 2, cnt1), 0);
  EXPECT_EQ(lab1[0], 7);
  EXPECT_EQ(cnt1[0], -1);
  const int32_t two[6] = {0, 0, 0, 900, 900, 900};
  int32_t lab2[2] = {7, 7};
  EXPECT_EQ(LIB(_cvkmeans2_Opti)(nullptr, two, 2, 3, 1, lab2, 10, 2, nullptr), 0);
  EXPECT_EQ(lab2[0], 7);
  EXPECT_EQ(lab2[1], 7);
  // k 3 over two samples: two clusters, one sample each.
  int32_t cnt2[3] = {-1, -1, -1};
  EXPECT_EQ(LIB(_cvkmeans2_Opti)(nullptr, two, 2, 3, 3, lab2, 10, 2, cnt2), 0);
  EXPECT_NE(lab2[0], lab2[1]);
  EXPECT_LT(lab2[0], 2);
  EXPECT_LT(lab2[1], 2);
  EXPECT_EQ(cnt2[0], 1);
  EXPECT_EQ(cnt2[1], 1);
  EXPECT_EQ(cnt2[2], -1);
  // Asked for five, three far groups of 10, 20 and 30 get one cluster each.
  std::vector<int32_t> smp;
  for (int i = 0; i < 60; ++i) {
    const int32_t g = i < 10 ? 0 : (i < 30 ? 1 : 2);
    smp.insert(smp.end(), {g * 1000 + i % 3, g * 1000, g * 1000});
  }
  std::vector<int32_t> labels(60, 9);
  int32_t counts[3] = {};
  ASSERT_EQ(LIB(_cvkmeans2_Opti)(nullptr, smp.data(), 60, 3, 5, labels.data(), 10, 2, counts), 0);
  for (int i = 0; i < 60; ++i) {
    const int g = i < 10 ? 0 : (i < 30 ? 1 : 2);
    EXPECT_EQ(labels[i], labels[g == 0 ? 0 : (g == 1 ? 10 : 30)]) << i;
    EXPECT_LT(labels[i], 3) << i;
  }
  EXPECT_NE(labels[0], labels[10]);
  EXPECT_NE(labels[10], labels[30]);
  EXPECT_NE(labels[0], labels[30]);
  EXPECT_EQ(counts[labels[0]], 10);
  EXPECT_EQ(counts[labels[10]], 20);
  EXPECT_EQ(counts[labels[30]], 30);
  // Seeds 48271, 182605794, 1291394886 give initial labels 1, 0, 0: cluster 2 starts empty and
  // takes a copy of sample 1914720637 mod 3 = 1; then every sample has a cluster of its own.
  const int32_t three[9] = {0, 0, 2000, 1000, 0, 0, 0, 1000, 0};
  int32_t lab3[3] = {};
  int32_t cnt3[3] = {};
  ASSERT_EQ(LIB(_cvkmeans2_Opti)(nullptr, three, 3, 3, 3, lab3, 10, 2, cnt3), 0);
  EXPECT_EQ(lab3[0], 1);
  EXPECT_EQ(lab3[1], 2);
  EXPECT_EQ(lab3[2], 0);
  EXPECT_EQ(cnt3[0], 1);
  EXPECT_EQ(cnt3[1], 1);
  EXPECT_EQ(cnt3[2], 1);
}

// A 4:4:4 planar patch (interior 0x10000013) under a full tooth mask.
struct Patch {
  std::vector<uint8_t> y, u, v, mask;
  VFS_OFFSCREEN img{};
  ImgMask m{};
  Patch(uint8_t Y, uint8_t U, uint8_t V) : y(64, Y), u(64, U), v(64, V), mask(64, 255) {
    img.lWidth = 8, img.lHeight = 8, img.u32Format = 0x10000013;
    img.ppu8Plane[0] = y.data(), img.ppu8Plane[1] = u.data(), img.ppu8Plane[2] = v.data();
    img.pi32Pitch[0] = img.pi32Pitch[1] = img.pi32Pitch[2] = 8;
    m = {mask.data(), 8, 8, 8, {0, 0, 7, 7}};
  }
};

TEST(VfsTeeth, WhiteningKernel) {
  const Rect box = {0, 0, 8, 8};
  // m 255, level 100 (L 360), U 100: k 60, dY 84; U rises by d = 255 * 28 * 360 >> 15 = 78 -> 40 + (38 >> 4) = 42.
  Patch a(120, 100, 150);
  ASSERT_EQ(LIB(RT31TW_ToothWhite)(&a.img, &box, &a.m, 100), 0);
  EXPECT_EQ(a.y[9], 204);
  EXPECT_EQ(a.u[9], 142);
  EXPECT_EQ(a.v[9], 150 - 21);
  // The level is not bounded: the largest one saturates every step instead of wrapping round.
  Patch big(120, 100, 150);
  ASSERT_EQ(LIB(RT31TW_ToothWhite)(&big.img, &box, &big.m, INT32_MAX), 0);
  EXPECT_EQ(big.y[9], 255);
  EXPECT_EQ(big.u[9], 255);
  EXPECT_EQ(big.v[9], 0);
  // V more than 47 above the luma quarters d: 78 >> 2 = 19.
  Patch q(100, 100, 150);
  ASSERT_EQ(LIB(RT31TW_ToothWhite)(&q.img, &box, &q.m, 100), 0);
  EXPECT_EQ(q.u[9], 119);
  EXPECT_EQ(q.v[9], 141);
  // U 131 never changes; U 129 and 130 lower U and raise V slightly.
  Patch b(100, 131, 150);
  ASSERT_EQ(LIB(RT31TW_ToothWhite)(&b.img, &box, &b.m, 100), 0);
  EXPECT_EQ(b.y[9], 100);
  EXPECT_EQ(b.u[9], 131);
  // U 129: d = 255 * -1 * 360 >> 15 = -3, k 2 (dY 2); U 130: d = -6, k 0.
  const struct {
    uint8_t U, u, v, y;
  } slight[] = {{129, 126, 151, 122}, {130, 124, 153, 120}};
  for (const auto& t : slight) {
    Patch c(120, t.U, 150);
    ASSERT_EQ(LIB(RT31TW_ToothWhite)(&c.img, &box, &c.m, 100), 0);
    EXPECT_EQ(c.u[9], t.u) << int(t.U);
    EXPECT_EQ(c.v[9], t.v) << int(t.U);
    EXPECT_EQ(c.y[9], t.y) << int(t.U);
  }
  // Each threshold of the kernel, m 255. L = 23040 * level / 6400.
  const struct {
    int32_t level;
    uint8_t Y, U, V, y, u, v;
  } edges[] = {
      // 130 - U = 31: k stays 60, dY 84; d = 255 * 29 * 360 >> 15 = 81 -> 42.
      {100, 120, 99, 150, 204, 141, 129},
      // Level 70 (L 252), U 107: k 46, dY 45; d = 255 * 21 * 252 >> 15 = 41 -> 40.
      {70, 120, 107, 150, 165, 147, 130},
      // V 170 keeps the >> 15 (d 78 -> 42); V 171 takes >> 17 (d 19).
      {100, 150, 100, 170, 234, 142, 149},
      {100, 150, 100, 171, 234, 119, 162},
      // V - Y of 47 keeps d; 48 quarters it.
      {100, 103, 100, 150, 187, 142, 129},
      {100, 102, 100, 150, 186, 119, 141},
  };
  for (const auto& t : edges) {
    Patch c(t.Y, t.U, t.V);
    ASSERT_EQ(LIB(RT31TW_ToothWhite)(&c.img, &box, &c.m, t.level), 0);
    EXPECT_EQ(c.y[9], t.y) << t.level << " " << int(t.U) << " " << int(t.V) << " " << int(t.Y);
    EXPECT_EQ(c.u[9], t.u) << t.level << " " << int(t.U) << " " << int(t.V) << " " << int(t.Y);
    EXPECT_EQ(c.v[9], t.v) << t.level << " " << int(t.U) << " " << int(t.V) << " " << int(t.Y);
  }
}

// Packed Y0 U Y1 V: a 2 x 2 block takes the upper word's decision, and both rows'
// U and V move by d and d >> 1.
TEST(VfsTeeth, WhiteningOfPackedPairsCoversBothRowsOfABlock) {
  std::vector<uint8_t> px(8 * 16), mask(64, 255);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = 120, px[i + 1] = 100, px[i + 2] = 120, px[i + 3] = 150;
  VFS_OFFSCREEN img{};
  img.lWidth = 8, img.lHeight = 8, img.u32Format = 0x20000013, img.pData = px.data(), img.lPitch = 16;
  ImgMask m = {mask.data(), 8, 8, 8, {0, 0, 7, 7}};
  const Rect box = {0, 0, 8, 8};
  ASSERT_EQ(LIB(RT31TW_ToothWhite)(&img, &box, &m, 100), 0);
  // Level 100, U 100, m 255: dY 84, d 42 (as for the planar patch); rows 0 to 5 (pairs below y1 = 6).
  for (int row = 0; row < 8; ++row) {
    const uint8_t* w = &px[row * 16 + 4];
    const bool done = row < 6;
    EXPECT_EQ(w[0], done ? 204 : 120) << row;
    EXPECT_EQ(w[1], done ? 142 : 100) << row;
    EXPECT_EQ(w[2], done ? 204 : 120) << row;
    EXPECT_EQ(w[3], done ? 129 : 150) << row;
  }
}

// A mask of half the box's size is sampled bilinearly in 16.16 steps; a unit whose
// own mask sample is 0 is skipped, and the planar rows run from y0 to y1 inclusive.
TEST(VfsTeeth, WhiteningSamplesASmallerMaskBilinearly) {
  Patch p(100, 100, 128);
  std::vector<uint8_t> small(16);
  for (int iy = 0; iy < 4; ++iy)
    for (int ix = 0; ix < 4; ++ix) small[iy * 4 + ix] = static_cast<uint8_t>(60 + 40 * ix + 20 * iy);
  small[2] = 0;
  const ImgMask m = {small.data(), 4, 4, 4, {0, 0, 3, 3}};
  const Rect box = {0, 0, 8, 8};
  ASSERT_EQ(LIB(RT31TW_ToothWhite)(&p.img, &box, &m, 100), 0);
  // kx = ky = 2: columns 0 to 5 (x1 = 6), rows 0 to 6; fx = fy = 0x8000.
  auto at = [&](int x, int y) { return static_cast<int64_t>(small[y * 4 + x]); };
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const int64_t X = 0x8000 * x, Y = 0x8000 * y, tx = X & 0xFFFF, ty = Y & 0xFFFF;
      const int ix = static_cast<int>(X >> 16), iy = static_cast<int>(Y >> 16);
      int64_t mv = 0;
      if (x < 6 && y <= 6 && at(ix, iy) != 0) {
        const int jx = ix + 1 < 4 ? ix + 1 : ix, jy = iy + 1 < 4 ? iy + 1 : iy;
        const int64_t top = ((0x10000 - tx) * at(ix, iy) + tx * at(jx, iy)) >> 16;
        const int64_t bot = ((0x10000 - tx) * at(ix, jy) + tx * at(jx, jy)) >> 16;
        mv = ((0x10000 - ty) * top + ty * bot) >> 16;
      }
      // L 360, U 100 (k 60), V 128 and V - Y = 28: no quartering.
      int64_t dY = 0, d = 0;
      if (mv) {
        dY = (60 * 360 * mv) >> 16;
        d = (mv * 28 * 360) >> 15;
        if (d > 40) d = ((d - 40) >> 4) + 40;
      }
      EXPECT_EQ(p.y[y * 8 + x], 100 + dY) << x << "," << y;
      EXPECT_EQ(p.u[y * 8 + x], 100 + d) << x << "," << y;
      EXPECT_EQ(p.v[y * 8 + x], 128 - d / 2) << x << "," << y;
    }
  }
}

// Packed Y1 V Y0 U: the pair's reference luma is Y0, the word's third byte.
TEST(VfsTeeth, WhiteningOfPackedSecondLumaFirstTakesTheThirdByteAsReference) {
  std::vector<uint8_t> px(8 * 16), mask(64, 255);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = 100, px[i + 1] = 150, px[i + 2] = 120, px[i + 3] = 100;
  VFS_OFFSCREEN img{};
  img.lWidth = 8, img.lHeight = 8, img.u32Format = 0x24000013, img.pData = px.data(), img.lPitch = 16;
  const ImgMask m = {mask.data(), 8, 8, 8, {0, 0, 7, 7}};
  const Rect box = {0, 0, 8, 8};
  ASSERT_EQ(LIB(RT31TW_ToothWhite)(&img, &box, &m, 100), 0);
  // V - Y0 = 30 keeps d = 42 (V - Y1 = 50 would quarter it); dY 84; rows 0 to 5, pairs at x 0, 2, 4.
  for (int row = 0; row < 8; ++row) {
    for (int pair = 0; pair < 4; ++pair) {
      const uint8_t* w = &px[row * 16 + 4 * pair];
      const bool done = row < 6 && pair < 3;
      EXPECT_EQ(w[0], done ? 184 : 100) << row << " " << pair;
      EXPECT_EQ(w[1], done ? 129 : 150) << row << " " << pair;
      EXPECT_EQ(w[2], done ? 204 : 120) << row << " " << pair;
      EXPECT_EQ(w[3], done ? 142 : 100) << row << " " << pair;
    }
  }
}

// Three-byte Y U V pixels and the full-height plane of U, V pairs: the unit's
// chroma bytes are the ones its layout names, and the rows stop where the layout says.
TEST(VfsTeeth, WhiteningOfPackedTriplesAndInterleavedChromaPlanes) {
  const Rect box = {0, 0, 8, 8};
  std::vector<uint8_t> mask(64, 255);
  const ImgMask m = {mask.data(), 8, 8, 8, {0, 0, 7, 7}};
  {
    std::vector<uint8_t> px(8 * 24);
    for (size_t i = 0; i < px.size(); i += 3) px[i] = 120, px[i + 1] = 100, px[i + 2] = 150;
    VFS_OFFSCREEN img{};
    img.lWidth = 8, img.lHeight = 8, img.u32Format = 0x13, img.pData = px.data(), img.lPitch = 24;
    ASSERT_EQ(LIB(RT31TW_ToothWhite)(&img, &box, &m, 100), 0);
    // Rows 0 to 5 (below y1 = 6), columns 0 to 5.
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const uint8_t* p = &px[y * 24 + 3 * x];
        const bool done = y < 6 && x < 6;
        EXPECT_EQ(p[0], done ? 204 : 120) << x << "," << y;
        EXPECT_EQ(p[1], done ? 142 : 100) << x << "," << y;
        EXPECT_EQ(p[2], done ? 129 : 150) << x << "," << y;
      }
    }
  }
  {
    std::vector<uint8_t> y(64, 120), uv(64);
    for (size_t i = 0; i < uv.size(); i += 2) uv[i] = 100, uv[i + 1] = 150;
    VFS_OFFSCREEN img{};
    img.lWidth = 8, img.lHeight = 8, img.u32Format = 0x35000013;
    img.ppu8Plane[0] = y.data(), img.ppu8Plane[1] = uv.data();
    img.pi32Pitch[0] = img.pi32Pitch[1] = 8;
    ASSERT_EQ(LIB(RT31TW_ToothWhite)(&img, &box, &m, 100), 0);
    // Rows 0 to 6 (y1 inclusive), pairs at x 0, 2, 4: both lumas, the pair's U then V.
    for (int r = 0; r < 8; ++r) {
      for (int x = 0; x < 8; ++x) {
        const bool done = r <= 6 && x < 6;
        EXPECT_EQ(y[r * 8 + x], done ? 204 : 120) << x << "," << r;
        EXPECT_EQ(uv[r * 8 + x], done ? (x % 2 ? 129 : 142) : (x % 2 ? 150 : 100)) << x << "," << r;
      }
    }
  }
  {
    // Half-height U, V pairs: 2 x 2 blocks from row pair y0 to y1 (rows 0 to 7), pairs at x 0, 2, 4.
    std::vector<uint8_t> y(64, 120), uv(32);
    for (size_t i = 0; i < uv.size(); i += 2) uv[i] = 100, uv[i + 1] = 150;
    VFS_OFFSCREEN img{};
    img.lWidth = 8, img.lHeight = 8, img.u32Format = 0x51000013;
    img.ppu8Plane[0] = y.data(), img.ppu8Plane[1] = uv.data();
    img.pi32Pitch[0] = img.pi32Pitch[1] = 8;
    ASSERT_EQ(LIB(RT31TW_ToothWhite)(&img, &box, &m, 100), 0);
    for (int r = 0; r < 8; ++r)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(y[r * 8 + x], x < 6 ? 204 : 120) << x << "," << r;
    for (int r = 0; r < 4; ++r)
      for (int x = 0; x < 8; ++x)
        EXPECT_EQ(uv[r * 8 + x], x < 6 ? (x % 2 ? 129 : 142) : (x % 2 ? 150 : 100)) << x << " chroma row " << r;
  }
}

// Region growing on a 4 x 2 view: weights 255 - (5 d^2 >> 2) of the seed's ratio
// difference, rejected below 64, pushes counted, the grown box kept and bit 0
// cleared again around it.
TEST(VfsTeeth, RegionGrowWeightsPushesAndBox) {
  const uint8_t ratio[8] = {100, 102, 108, 114, 100, 100, 130, 100};
  RT31_OFFSCREEN rv{};
  rv.lWidth = 4, rv.lHeight = 2, rv.u32Format = 0x10000011, rv.lPitch = 4;
  rv.pData = const_cast<uint8_t*>(ratio);
  const struct {
    int32_t bytes;
    int32_t pushed;
    Rect box;
    uint8_t out[8];
  } cases[] = {
      // Room enough: d 0 -> 255, d 2 -> 250, d 8 -> 175, d 14 and 30 rejected; (0, 1) is pushed twice.
      {64, 8, {0, 0, 2, 1}, {254, 250, 174, 0, 254, 254, 0, 0}},
      // 20 bytes: at most one entry (20 / 4 - 4) waits on the stack.
      {20, 4, {0, 0, 1, 1}, {254, 0, 0, 0, 254, 254, 0, 0}},
  };
  for (const auto& c : cases) {
    uint8_t t[8] = {};
    int16_t stack[32] = {};
    ImgMask temp = {t, 4, 4, 2, {0, 0, 0, 0}};
    EXPECT_EQ(LIB(RT31TW_GrowRegion)(&rv, Point{0, 0}, &temp, stack, c.bytes), c.pushed) << c.bytes;
    EXPECT_EQ(temp.rcMask.left, c.box.left) << c.bytes;
    EXPECT_EQ(temp.rcMask.top, c.box.top) << c.bytes;
    EXPECT_EQ(temp.rcMask.right, c.box.right) << c.bytes;
    EXPECT_EQ(temp.rcMask.bottom, c.box.bottom) << c.bytes;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t[i], c.out[i]) << c.bytes << " at " << i;
  }
  // A pixel at 220 or more, or above its weight, is flagged and passed over with its value kept.
  {
    const uint8_t r2[8] = {108, 100, 100, 100, 100, 100, 100, 100};
    rv.pData = const_cast<uint8_t*>(r2);
    uint8_t t[8] = {200, 230, 0, 0, 0, 0, 0, 0};
    int16_t stack[32] = {};
    ImgMask temp = {t, 4, 4, 2, {0, 0, 0, 0}};
    // From (1, 1): 230 stops at 231; (0, 0) has weight 175 (d 8), below its 201.
    EXPECT_EQ(LIB(RT31TW_GrowRegion)(&rv, Point{1, 1}, &temp, stack, 64), 9);
    EXPECT_EQ(temp.rcMask.left, 0);
    EXPECT_EQ(temp.rcMask.top, 0);
    EXPECT_EQ(temp.rcMask.right, 3);
    EXPECT_EQ(temp.rcMask.bottom, 1);
    const uint8_t out[8] = {200, 230, 254, 254, 254, 254, 254, 254};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t[i], out[i]) << i;
    // A seed already at 240 grows nothing: one push, an empty box and its flag left set.
    uint8_t u[8] = {0, 0, 0, 0, 0, 240, 0, 0};
    ImgMask one = {u, 4, 4, 2, {0, 0, 0, 0}};
    EXPECT_EQ(LIB(RT31TW_GrowRegion)(&rv, Point{1, 1}, &one, stack, 64), 1);
    EXPECT_EQ(one.rcMask.left, 4);
    EXPECT_EQ(one.rcMask.top, 2);
    EXPECT_EQ(one.rcMask.right, 0);
    EXPECT_EQ(one.rcMask.bottom, 0);
    EXPECT_EQ(u[5], 241);
    // A grow whose neighbours are all rejected: the box only lowered (left 3, top 1, right and bottom
    // still 0), so it is empty and the flags stay.
    const uint8_t r3[8] = {100, 100, 100, 200, 100, 100, 200, 100};
    rv.pData = const_cast<uint8_t*>(r3);
    uint8_t v[8] = {};
    ImgMask lone = {v, 4, 4, 2, {0, 0, 0, 0}};
    EXPECT_EQ(LIB(RT31TW_GrowRegion)(&rv, Point{3, 1}, &lone, stack, 64), 3);
    EXPECT_EQ(lone.rcMask.left, 3);
    EXPECT_EQ(lone.rcMask.top, 1);
    EXPECT_EQ(lone.rcMask.right, 0);
    EXPECT_EQ(lone.rcMask.bottom, 0);
    const uint8_t flagged[8] = {0, 0, 0, 1, 0, 0, 1, 255};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(v[i], flagged[i]) << i;
  }
}

// A face mask box with skin (255) everywhere but two holes; the ratio image is
// skin-coloured (180) except in the holes (60).
struct MouthScene {
  static constexpr int W = 128, H = 160;
  std::vector<uint8_t> face, ratio, out;
  ImgMask fm{}, mouth{};
  RT31_OFFSCREEN ri{};
  MouthScene() : face(W * H, 0), ratio(W * H, 180), out(W * H, 0) {
    for (int y = 20; y < 140; ++y)
      for (int x = 10; x < 110; ++x) face[y * W + x] = 255;
    fm = {face.data(), W, W, H, {10, 20, 110, 140}};
    mouth = {out.data(), W, W, H, {0, 0, 0, 0}};
    ri.lWidth = W, ri.lHeight = H, ri.u32Format = 0x10000011, ri.lPitch = W, ri.pData = ratio.data();
  }
  void Hole(int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) ratio[y * W + x] = 60;
  }
};

TEST(VfsTeeth, MouthMaskTakesTheEnclosedHoleOfTheMouthHalf) {
  {
    // Code 1: the lower half (10, 80, 110, 140); a hole in the upper half is not looked at.
    MouthScene s;
    s.Hole(40, 40, 80, 60);
    s.Hole(40, 100, 80, 120);
    ASSERT_EQ(LIB(RT31TW_GetMouthMask)(nullptr, &s.ri, &s.fm, 1, nullptr, 0, &s.mouth), 0);
    EXPECT_EQ(s.out[110 * MouthScene::W + 60], 255);
    EXPECT_EQ(s.out[50 * MouthScene::W + 60], 0);
    EXPECT_EQ(s.mouth.rcMask.top, 100);
    EXPECT_EQ(s.mouth.rcMask.bottom, 120);
  }
  {
    // Code 4 (upside down): the upper half is the mouth side.
    MouthScene s;
    s.Hole(40, 40, 80, 60);
    ASSERT_EQ(LIB(RT31TW_GetMouthMask)(nullptr, &s.ri, &s.fm, 4, nullptr, 0, &s.mouth), 0);
    EXPECT_EQ(s.out[50 * MouthScene::W + 60], 255);
  }
  {
    // A large hole far from the mouth points loses to a small one near them; without points the large one wins.
    for (int withPoints = 0; withPoints <= 1; ++withPoints) {
      MouthScene s;
      s.Hole(20, 90, 60, 130);  // large
      s.Hole(80, 110, 96, 122);  // small
      const Point pts[4] = {{80, 116}, {88, 110}, {96, 116}, {88, 122}};
      ASSERT_EQ(LIB(RT31TW_GetMouthMask)(nullptr, &s.ri, &s.fm, 1, withPoints ? pts : nullptr, withPoints ? 4 : 0,
                                         &s.mouth),
                0);
      EXPECT_EQ(s.out[116 * MouthScene::W + 88], withPoints ? 255 : 0) << withPoints;
      EXPECT_EQ(s.out[110 * MouthScene::W + 40], withPoints ? 0 : 255) << withPoints;
    }
  }
}

// Each orientation code keeps its own half of the face box: a hole in the lower-left
// quarter is found by the codes that keep the lower or the left half, one in the
// upper-right quarter by those that keep the upper or the right half.
TEST(VfsTeeth, MouthMaskHalfOfTheBoxByOrientationCode) {
  const std::set<int> lower = {1, 5, 12}, upper = {4, 8, 9}, left = {3, 10, 11}, right = {2, 6, 7};
  for (int code = 1; code <= 12; ++code) {
    for (int hole = 0; hole < 2; ++hole) {
      MouthScene s;
      if (hole == 0) s.Hole(20, 100, 40, 120);
      else s.Hole(80, 40, 100, 60);
      ASSERT_EQ(LIB(RT31TW_GetMouthMask)(nullptr, &s.ri, &s.fm, code, nullptr, 0, &s.mouth), 0) << code;
      const bool found = hole == 0 ? lower.count(code) || left.count(code) : upper.count(code) || right.count(code);
      const int cx = hole == 0 ? 30 : 90, cy = hole == 0 ? 110 : 50;
      EXPECT_EQ(s.out[cy * MouthScene::W + cx], found ? 255 : 0) << "code " << code << " hole " << hole;
      EXPECT_EQ(s.mouth.rcMask.left, found ? cx - 10 : 0) << "code " << code << " hole " << hole;
      EXPECT_EQ(s.mouth.rcMask.top, found ? cy - 10 : 0) << "code " << code << " hole " << hole;
    }
  }
}

// A notch cut into the face box's left edge has skin on three sides only (the
// outside of the face is no skin): three sides are enough.
TEST(VfsTeeth, MouthMaskTakesARegionEnclosedOnThreeSides) {
  MouthScene s;
  s.Hole(10, 100, 30, 120);
  for (int y = 100; y < 120; ++y)
    for (int x = 10; x < 30; ++x) s.face[y * MouthScene::W + x] = 0;
  ASSERT_EQ(LIB(RT31TW_GetMouthMask)(nullptr, &s.ri, &s.fm, 1, nullptr, 0, &s.mouth), 0);
  EXPECT_EQ(s.out[110 * MouthScene::W + 20], 255);
  EXPECT_EQ(s.mouth.rcMask.left, 10);
  EXPECT_EQ(s.mouth.rcMask.top, 100);
  EXPECT_EQ(s.mouth.rcMask.right, 30);
  EXPECT_EQ(s.mouth.rcMask.bottom, 120);
  // A face box of no width seeds nothing and finds no mouth.
  MouthScene e;
  e.Hole(40, 100, 80, 120);
  e.fm.rcMask = {50, 20, 50, 140};
  ASSERT_EQ(LIB(RT31TW_GetMouthMask)(nullptr, &e.ri, &e.fm, 1, nullptr, 0, &e.mouth), 0);
  EXPECT_EQ(e.out[110 * MouthScene::W + 60], 0);
  EXPECT_EQ(e.mouth.rcMask.right, 0);
}

// The mouth mask by its rules, for the comparison below: grows with a stack of
// (x, y) pairs in the half box, the threshold, the enclosure count and the choice.
int RefGrow(const std::vector<uint8_t>& ratio, int pitch, int ox, int oy, int w, int h, int sx, int sy,
            std::vector<uint8_t>& temp, int tpitch, int bytes) {
  auto R = [&](int x, int y) { return int{ratio[(oy + y) * pitch + ox + x]}; };
  auto T = [&](int x, int y) -> uint8_t& { return temp[(oy + y) * tpitch + ox + x]; };
  const int sv = R(sx, sy), limit = bytes / 4 - 4;
  Rect box = {w, h, 0, 0};
  std::vector<std::pair<int, int>> st = {{sx, sy}};
  int pushed = 1;
  while (!st.empty()) {
    const auto [x, y] = st.back();
    st.pop_back();
    if (T(x, y) & 1) continue;
    const int m = T(x, y) | 1;
    T(x, y) = static_cast<uint8_t>(m);
    if (m >= 220) continue;
    const int d = sv - R(x, y), q = 255 - ((5 * d * d) >> 2);
    if (q < 64 || m > q) continue;
    T(x, y) = static_cast<uint8_t>(q | 1);
    if (x < box.left) box.left = x;
    else if (x > box.right) box.right = x;
    if (y < box.top) box.top = y;
    else if (y > box.bottom) box.bottom = y;
    const int nb[4][2] = {{x, y + 1}, {x - 1, y}, {x + 1, y}, {x, y - 1}};
    for (const auto& n : nb) {
      if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h || (T(n[0], n[1]) & 1)) continue;
      if (static_cast<int>(st.size()) >= limit) continue;
      st.push_back({n[0], n[1]});
      ++pushed;
    }
  }
  if (pushed > 1 && box.right > box.left && box.bottom > box.top) {
    // Bit 0 cleared inside the grown box widened by 4, within the view (none for an empty box).
    for (int y = std::max(box.top - 4, 0); y < std::min(box.bottom + 4, h); ++y)
      for (int x = std::max(box.left - 4, 0); x < std::min(box.right + 4, w); ++x) T(x, y) &= 0xFE;
  }
  return pushed;
}

std::vector<uint8_t> RefMouth(const std::vector<uint8_t>& ratio, const std::vector<uint8_t>& face, Rect b, int W, int H,
                              int o, const std::vector<Point>& pts) {
  std::vector<uint8_t> temp(W * H, 0);
  b = {std::max(b.left, 0), std::max(b.top, 0), std::min(b.right, W), std::min(b.bottom, H)};
  const bool vertical = o == 1 || o == 4 || o == 5 || o == 8 || o == 9 || o == 12;
  if (o == 1 || o == 5 || o == 12) b.top = (b.top + b.bottom) / 2;
  if (o == 4 || o == 8 || o == 9) b.bottom = (b.top + b.bottom) / 2;
  if (o == 3 || o == 10 || o == 11) b.right = (b.left + b.right) / 2;
  if (o == 2 || o == 6 || o == 7) b.left = (b.left + b.right) / 2;
  const int w = b.right - b.left, h = b.bottom - b.top, bytes = 4 * w * h;
  auto F = [&](int x, int y) { return int{face[(b.top + y) * W + b.left + x]}; };
  auto grow = [&](int x, int y) { RefGrow(ratio, W, b.left, b.top, w, h, x, y, temp, W, bytes); };
  if (w > 0 && h > 0) {
    // Along the two border lines across the mouth side, then from both ends of every inner line.
    const int len = vertical ? w : h, lines = vertical ? h : w;
    auto fm = [&](int line, int a) { return vertical ? F(a, line) : F(line, a); };
    auto seed = [&](int line, int a) { vertical ? grow(a, line) : grow(line, a); };
    for (int line : {0, lines - 1}) {
      int first = -1, last = -1;
      for (int a = 0; a < len; ++a)
        if (fm(line, a)) last = a, first = first < 0 ? a : first;
      for (int a = first; first >= 0 && a <= last; ++a) seed(line, a);
    }
    for (int line = 1; line < lines - 1; ++line) {
      for (int a = 0; a <= len - 2; ++a)
        if (fm(line, a) >= 220) {
          seed(line, a + 1);
          break;
        }
      for (int a = len - 2; a >= 0; --a)
        if (fm(line, a) >= 220) {
          seed(line, a);
          break;
        }
    }
  }
  for (auto& v : temp) v = v > 64 ? 255 : 0;
  const int Rr = std::min(W, H) / 2;
  auto count = [&](int lines, int len, auto at) {
    for (int l = 0; l < lines; ++l)
      for (int a = 1; a < len; ++a) {
        const bool p = at(l, a - 1) > 64, s = at(l, a) > 64;
        if (!p && s)
          for (int k = a - 1; k >= 0 && k >= a - Rr && at(l, k) <= 64; --k) ++at(l, k);
        else if (p && !s)
          for (int k = a; k < len && k < a + Rr && at(l, k) <= 64; ++k) ++at(l, k);
      }
  };
  count(H, W, [&](int y, int x) -> uint8_t& { return temp[y * W + x]; });
  count(W, H, [&](int x, int y) -> uint8_t& { return temp[y * W + x]; });
  for (auto& v : temp) v = v >= 3 && v <= 254 ? 255 : 0;
  // 4-connected components; the one nearest the points' mean, or the largest.
  std::vector<int> label(W * H, 0);
  int64_t mx = 0, my = 0;
  for (const Point& p : pts) mx += p.x, my += p.y;
  if (!pts.empty()) mx /= static_cast<int64_t>(pts.size()), my /= static_cast<int64_t>(pts.size());
  int best = 0, next = 0;
  int64_t bestScore = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      if (temp[y * W + x] != 255 || label[y * W + x]) continue;
      const int lab = ++next;
      int64_t c = 0, sx = 0, sy = 0;
      std::vector<std::pair<int, int>> st = {{x, y}};
      label[y * W + x] = lab;
      while (!st.empty()) {
        const auto [px, py] = st.back();
        st.pop_back();
        ++c, sx += px, sy += py;
        const int nb[4][2] = {{px, py + 1}, {px - 1, py}, {px + 1, py}, {px, py - 1}};
        for (const auto& n : nb)
          if (n[0] >= 0 && n[1] >= 0 && n[0] < W && n[1] < H && temp[n[1] * W + n[0]] == 255 && !label[n[1] * W + n[0]])
            label[n[1] * W + n[0]] = lab, st.push_back({n[0], n[1]});
      }
      if (c <= W * H / 128) continue;
      const int64_t dx = sx / c - mx, dy = sy / c - my, score = pts.empty() ? c : dx * dx + dy * dy + 1;
      if (best == 0 || (pts.empty() ? score > bestScore : score < bestScore)) best = lab, bestScore = score;
    }
  std::vector<uint8_t> out(W * H, 0);
  for (int i = 0; i < W * H; ++i) out[i] = best && label[i] == best ? 255 : 0;
  return out;
}

// Random scenes against the rules: skin-coloured ratio planes with darker holes, notches
// and soft edges, face masks with weak and strong parts and a box reaching past the
// mask, every orientation code, with and without mouth points.
TEST(VfsTeeth, MouthMaskEqualsItsRulesOnRandomScenes) {
  int found = 0, atEdge = 0;
  for (uint32_t seed = 1; seed <= 192; ++seed) {
    std::mt19937 rng(seed);
    auto U = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    const int W = U(40, 110), H = U(40, 110), o = 1 + static_cast<int>(seed % 12);
    std::vector<uint8_t> ratio(W * H), face(W * H, 0);
    const int skin = U(150, 200);
    for (auto& v : ratio) v = static_cast<uint8_t>(skin + U(-4, 4));
    for (int k = U(1, 6); k > 0; --k) {
      const int x0 = U(0, W - 4), y0 = U(0, H - 4), x1 = std::min(W, x0 + U(3, W / 3)), y1 = std::min(H, y0 + U(3, H / 3));
      const int v = k % 3 ? U(30, 90) : skin + U(-14, 14);
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) ratio[y * W + x] = static_cast<uint8_t>(std::min(255, std::max(0, v + U(-3, 3))));
    }
    // Every other scene: a dark notch in the first column (skin above, below and to its right) and a box from it.
    const Rect box = {seed % 2 ? U(-4, W / 4) : U(-4, 0), U(-4, H / 4), U(3 * W / 4, W + 4), U(3 * H / 4, H + 4)};
    for (int y = std::max(box.top, 0) + U(0, 3); y < std::min(box.bottom, H) - U(0, 3); ++y)
      for (int x = std::max(box.left, 0) + U(0, 3); x < std::min(box.right, W) - U(0, 3); ++x)
        face[y * W + x] = static_cast<uint8_t>(U(0, 9) == 0 ? U(1, 219) : U(0, 30) == 0 ? 0 : U(220, 255));
    // Every other scene: a dark notch in the first column, outside the face mask, with skin above,
    // below and to its right.
    if (seed % 2 == 0) {
      const int y0 = U(H / 2, H - 18), x1 = U(10, 16);
      for (int y = y0; y < y0 + 12; ++y)
        for (int x = 0; x < x1; ++x) ratio[y * W + x] = static_cast<uint8_t>(U(40, 60)), face[y * W + x] = 0;
    }
    std::vector<Point> pts;
    if (seed % 3) {
      for (int k = U(1, 4); k > 0; --k) pts.push_back({U(0, W - 1), U(0, H - 1)});
    }
    std::vector<uint8_t> out(W * H, 7);
    ImgMask fm{face.data(), W, W, H, box}, mouth{out.data(), W, W, H, {1, 1, 1, 1}};
    RT31_OFFSCREEN ri{};
    ri.lWidth = W, ri.lHeight = H, ri.u32Format = 0x10000011, ri.lPitch = W, ri.pData = ratio.data();
    ASSERT_EQ(LIB(RT31TW_GetMouthMask)(nullptr, &ri, &fm, o, pts.empty() ? nullptr : pts.data(),
                                       static_cast<int32_t>(pts.size()), &mouth),
              0)
        << seed;
    const std::vector<uint8_t> want = RefMouth(ratio, face, box, W, H, o, pts);
    ASSERT_EQ(out, want) << "seed " << seed;
    for (int y = 0; y < H; ++y) atEdge += want[y * W] != 0 && (y == 0 || want[(y - 1) * W] == 0);
    Rect r = {W, H, 0, 0};
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (want[y * W + x]) r = {std::min(r.left, x), std::min(r.top, y), std::max(r.right, x + 1), std::max(r.bottom, y + 1)};
    // The mask's range stops one short of the mask's last column and row.
    if (r.right == W) r.right = W - 1;
    if (r.bottom == H) r.bottom = H - 1;
    if (r.left == W) r = {0, 0, 0, 0};
    found += r.right > 0;
    {
      EXPECT_EQ(mouth.rcMask.left, r.left) << "seed " << seed;
      EXPECT_EQ(mouth.rcMask.top, r.top) << "seed " << seed;
      EXPECT_EQ(mouth.rcMask.right, r.right) << "seed " << seed;
      EXPECT_EQ(mouth.rcMask.bottom, r.bottom) << "seed " << seed;
    }
  }
  EXPECT_GT(found, 40);
  EXPECT_GT(atEdge, 5);  // mouths reaching the first column
}

// Components of non-zero tooth pixels, 4-connected, labelled in row order with an
// explicit stack; false when one more component than `cap` was met (nothing goes then).
bool RefLabel(const std::vector<uint8_t>& tooth, int W, int H, int cap, std::vector<int>& label, std::vector<int>& size) {
  std::fill(label.begin(), label.end(), 0);
  std::fill(size.begin(), size.end(), 0);
  int next = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      if (!tooth[y * W + x] || label[y * W + x]) continue;
      if (next == cap) return false;
      const int lab = ++next;
      std::vector<std::pair<int, int>> st = {{x, y}};
      label[y * W + x] = lab;
      while (!st.empty()) {
        const auto [px, py] = st.back();
        st.pop_back();
        ++size[lab];
        const int nb[4][2] = {{px, py + 1}, {px - 1, py}, {px + 1, py}, {px, py - 1}};
        for (const auto& n : nb)
          if (n[0] >= 0 && n[1] >= 0 && n[0] < W && n[1] < H && tooth[n[1] * W + n[0]] && !label[n[1] * W + n[0]])
            label[n[1] * W + n[0]] = lab, st.push_back({n[0], n[1]});
      }
    }
  return true;
}

// The tooth mask by its rules on a planar 4:4:4 source; the reduction, face mask,
// colour ratio, mouth mask and clustering come from their own (separately tested) calls.
std::vector<uint8_t> RefToothMask(const RT31_OFFSCREEN& src, Rect rc, int angle, const Point* mp, int npts, int* W_, int* H_,
                                  Rect* range) {
  const int s = LIB(RT31TW_GetReduceScale)(rc.right - rc.left, rc.bottom - rc.top), o = LIB(RT31TW_OrientCode)(angle);
  RT31_OFFSCREEN img = src;
  EXPECT_EQ(LIB(RT31TW_CropImgToRect)(&img, &rc), 0);
  const int W = img.lWidth / s, H = img.lHeight / s;
  *W_ = W, *H_ = H;
  Point pts[4];
  for (int i = 0; i < npts; ++i) pts[i] = {(mp[i].x - rc.left) / s, (mp[i].y - rc.top) / s};
  RT31_OFFSCREEN red{};
  EXPECT_EQ(RT31ImgCreate(nullptr, &red, 0x13, W, H), 0);
  RT31ReduceImage(&img, &red, s, s);
  std::vector<uint8_t> facePx(W * H), ratio(W * H), mouthPx(W * H, 0), tooth(W * H, 0);
  ImgMask face{facePx.data(), W, W, H, {0, 0, W, H}}, mouth{mouthPx.data(), W, W, H, {0, 0, 0, 0}};
  const Rect whole = {0, 0, W, H};
  const uint32_t orient = static_cast<uint32_t>(angle);
  EXPECT_EQ(RT31FaceMaskFromFaceRectEx(nullptr, nullptr, &red, &whole, 1, &orient, nullptr, 1, 1, &face, nullptr, 0), 0);
  RT31YUVIMG2Hue(red.pData, red.lPitch, ratio.data(), W, W, H);
  RT31_OFFSCREEN ri{};
  ri.lWidth = W, ri.lHeight = H, ri.u32Format = 0x10000011, ri.lPitch = W, ri.pData = ratio.data();
  EXPECT_EQ(LIB(RT31TW_GetMouthMask)(nullptr, &ri, &face, o, mp ? pts : nullptr, mp ? npts : 0, &mouth), 0);
  const Rect mb = mouth.rcMask;
  auto Yof = [&](int x, int y) { return int{red.pData[y * red.lPitch + 3 * x]}; };
  auto done = [&]() {
    RT31ImgRelease(nullptr, &red);
    ImgMask t{tooth.data(), W, W, H, {0, 0, W, H}};
    RT31MaskRange(&t);
    *range = t.rcMask;
    return tooth;
  };
  if (mb.right <= mb.left || mb.bottom <= mb.top) return done();
  // High-pass: the ratio less the mean of a 2r x 2r box (clipped at the edges).
  const int r = (mb.bottom - mb.top) / 2;
  EXPECT_GT(r, 0);
  auto boxSum = [&](int x0, int y0, int x1, int y1) {
    int64_t t = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) t += ratio[y * W + x];
    return t;
  };
  const int64_t inv = 0x200000 / (4 * int64_t{r} * r);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      int64_t mean;
      if (y >= r && y < H - r && x >= r && x < W - r) {
        mean = (boxSum(x - r, y - r, x + r, y + r) * inv) >> 21;
      } else {
        const int x0 = std::max(x - r, 0), y0 = std::max(y - r, 0), x1 = std::min(x + r, W), y1 = std::min(y + r, H);
        mean = boxSum(x0, y0, x1, y1) / (int64_t{x1 - x0} * (y1 - y0));
      }
      tooth[y * W + x] = static_cast<uint8_t>(std::min<int64_t>(std::max<int64_t>(ratio[y * W + x] - mean, 0), 255));
    }
  // Three clusters of (x, y, v^2) in the mouth box; the most populous is background.
  const int bw = mb.right - mb.left, bh = mb.bottom - mb.top, n = bw * bh;
  std::vector<int32_t> smp(3 * n), kl(n, 0);
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x) {
      const int v = tooth[(mb.top + y) * W + mb.left + x], i = y * bw + x;
      smp[3 * i] = x, smp[3 * i + 1] = y, smp[3 * i + 2] = v * v;
    }
  int32_t counts[3] = {};
  EXPECT_EQ(LIB(_cvkmeans2_Opti)(nullptr, smp.data(), n, 3, 3, kl.data(), 10, 2, counts), 0);
  int bg = counts[0] < counts[1] ? 1 : 0;
  if (counts[2] > counts[bg]) bg = 2;
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x) {
      uint8_t& t = tooth[(mb.top + y) * W + mb.left + x];
      t = kl[y * bw + x] == bg ? 0 : static_cast<uint8_t>(std::min(255, t + ratio[(mb.top + y) * W + mb.left + x] / 2));
    }
  for (int i = 0; i < W * H; ++i)
    if (!mouthPx[i]) tooth[i] = 0;
  // Size filter.
  std::vector<int> label(W * H), size(256), sum(256, 0), cnt(256, 0);
  const int area = W * H;
  if (RefLabel(tooth, W, H, 254, label, size)) {
    for (int i = 0; i < area; ++i) {
      const int l = label[i];
      if (l && !(size[l] > std::max(5, area >> 13) && size[l] < area / 16)) tooth[i] = 0, label[i] = 0;
    }
  }
  // Edge contrast of the components' border pixels.
  for (int y = 1; y < H - 1; ++y)
    for (int x = 1; x < W - 1; ++x) {
      const int l = label[y * W + x];
      if (!l) continue;
      bool border = false;
      int mn = 255, mx = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          border = border || label[(y + dy) * W + x + dx] == 0;
          mn = std::min(mn, int{ratio[(y + dy) * W + x + dx]}), mx = std::max(mx, int{ratio[(y + dy) * W + x + dx]});
        }
      if (border) sum[l] += mx - mn, ++cnt[l];
    }
  int A = 0;
  for (int l = 1; l <= 254; ++l) {
    sum[l] = cnt[l] && sum[l] ? sum[l] / cnt[l] : 0;
    A = std::max(A, sum[l]);
  }
  if (A > 0) {
    const int64_t f = 0x10000 / A;
    for (int i = 0; i < area; ++i)
      if (label[i] && tooth[i])
        tooth[i] = sum[label[i]] < 5 ? 0 : static_cast<uint8_t>(std::min<int64_t>((f * tooth[i] * sum[label[i]]) >> 16, 255));
  }
  // Components mostly outside the mouth quadrilateral.
  if (npts == 4 && mp && RefLabel(tooth, W, H, 127, label, size)) {
    std::vector<int> out(256, 0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        if (!label[y * W + x]) continue;
        bool outside = false;
        for (int e = 0; e < 4; ++e) {
          const Point a = pts[(e + 3) % 4], b = pts[e];
          outside = outside || int64_t{b.x - a.x} * (y - a.y) - int64_t{b.y - a.y} * (x - a.x) < -5;
        }
        out[label[y * W + x]] += outside;
      }
    for (int i = 0; i < area; ++i)
      if (label[i] && 100 * out[label[i]] >= 50 * size[label[i]]) tooth[i] = 0, label[i] = 0;
  }
  // Luma: dark pixels go, dim ones are lowered; each component takes its mean.
  std::fill(sum.begin(), sum.end(), 0);
  std::fill(cnt.begin(), cnt.end(), 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int i = y * W + x, l = label[i];
      if (!l || !tooth[i]) continue;
      const int Y = Yof(x, y);
      if (Y <= 32) {
        tooth[i] = 0, label[i] = 0;
        continue;
      }
      if (Y <= 64) tooth[i] = static_cast<uint8_t>(((Y - 32) * (Y - 32)) >> 6);
      sum[l] += tooth[i], ++cnt[l];
    }
  int64_t total = 0;
  for (int l = 1; l <= 255; ++l)
    if (cnt[l] && sum[l]) sum[l] /= cnt[l], total += cnt[l];
  for (int i = 0; i < area; ++i)
    if (label[i] && tooth[i]) tooth[i] = static_cast<uint8_t>(sum[label[i]]);
  if ((total << 10) / area > 16)
    for (auto& v : tooth) v = v > 72 ? v : 0;
  // Widened by 16, dilated 3 x 3 and smoothed 4 x 4 there.
  ImgMask t{tooth.data(), W, W, H, {0, 0, W, H}};
  RT31MaskRange(&t);
  Rect g = t.rcMask;
  if (g.right > g.left && g.bottom > g.top) {
    g = {std::max(g.left - 16, 0), std::max(g.top - 16, 0), std::min(g.right + 16, W - 1), std::min(g.bottom + 16, H - 1)};
    ImgMask sub{tooth.data() + g.top * W + g.left, W, g.right - g.left, g.bottom - g.top, {0, 0, g.right - g.left, g.bottom - g.top}};
    EXPECT_EQ(RT31MaskDilate(nullptr, &sub, &sub, 3), 0);
    EXPECT_EQ(RT31SmoothBlock(nullptr, sub.pData, W, 0x10, sub.pData, W, 0x10, sub.lWidth, sub.lHeight, 4), 0);
  }
  return done();
}

// The tooth mask of rendered open mouths against its rules, on both reduction
// paths, with four, two and no mouth points.
TEST(VfsTeeth, ToothMaskEqualsItsRulesOnOpenMouths) {
  int nonEmpty = 0;
  for (int k = 0; k < 12; ++k) {
    vfstest::OpenMouth s(640, 480, k < 3 ? 150.0f : k < 6 ? 220.0f : 240.0f);
    if (k >= 9) {
      // Dim teeth: luma ramps across the band, through the dark-pixel rule's step at 64.
      const Rect& t = s.teeth;
      for (int y = t.top - 1; y < t.bottom + 1; ++y)
        for (int x = t.left - 6; x < t.right + 6; ++x) *s.face.frame.Y(x, y) = static_cast<uint8_t>(k == 9 ? 100 - (x - t.left + 6) % 40 : k == 10 ? 60 + (x - t.left) % 10 : 50 + (x - t.left) % 30);
    }
    VFS_OFFSCREEN in{};
    LIB(VFS_TransToInteriorImgFmt)(&in, &s.face.frame.img);
    const RT31_OFFSCREEN src = in;
    const Point* o = s.face.outline.data();
    const Point four[4] = {o[75], o[78], o[81], o[84]};
    const int npts = k % 3 == 0 ? 4 : k % 3 == 1 ? 2 : 0;
    const Point* mp = npts ? four : nullptr;
    const Point two[2] = {o[75], o[81]};
    if (npts == 2) mp = two;
    const Rect rc = s.face.rect;
    ImgMask tooth = {};
    ASSERT_EQ(LIB(RT31TW_ToothMask)(nullptr, &src, &rc, 0, mp, npts, &tooth), 0) << k;
    int w = 0, h = 0;
    Rect range{};
    const std::vector<uint8_t> want = RefToothMask(src, rc, 0, mp, npts, &w, &h, &range);
    ASSERT_EQ(tooth.lWidth, w);
    ASSERT_EQ(tooth.lHeight, h);
    size_t diff = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) diff += tooth.pData[y * tooth.lPitch + x] != want[y * w + x];
    EXPECT_EQ(diff, 0u) << k;
    EXPECT_EQ(tooth.rcMask.left, range.left) << k;
    EXPECT_EQ(tooth.rcMask.top, range.top) << k;
    EXPECT_EQ(tooth.rcMask.right, range.right) << k;
    EXPECT_EQ(tooth.rcMask.bottom, range.bottom) << k;
    nonEmpty += range.right > range.left;
    RT31MaskRelease(nullptr, &tooth);
  }
  EXPECT_GE(nonEmpty, 6);
}

// The entry against its rules for mouths at every slant: the angle from the mouth
// points (first to third of four), the tooth mask and the whitening of that face.
TEST(VfsTeeth, EntryTakesTheAngleFromTheMouthPoints) {
  const struct {
    int ax, ay, bx, by;
  } slants[] = {{-30, 0, 30, 0}, {30, 0, -30, 0}, {0, -20, 0, 20}, {0, 20, 0, -20},
                {-30, -12, 30, 12}, {-30, 12, 30, -12}, {30, -12, -30, 12}, {30, 14, -30, -6},
                // Slight slants, whose faces keep the upright orientation code.
                {-30, -2, 30, 2}, {-30, 3, 30, -3}, {-31, -4, 29, 1}, {-29, 4, 31, -1}};
  int whitened = 0;
  for (const auto& sl : slants) {
    vfstest::OpenMouth s;
    synthface::Outline95 pts = s.face.outline;
    const Point c = {(pts[75].x + pts[81].x) / 2, (pts[78].y + pts[84].y) / 2};
    pts[75] = {c.x + sl.ax, c.y + sl.ay}, pts[81] = {c.x + sl.bx, c.y + sl.by};
    pts[78] = {c.x - sl.ay / 3, c.y - 8}, pts[84] = {c.x + sl.ay / 3, c.y + 8};
    VFS_OUTLINE o = {pts.data(), 95};
    VFS_FACEINFO info = s.face.info;
    info.pFaceOutline = &o;
    info.plFaceOrient = nullptr;  // no roll angles: the mouth points give the angle
    Engine en(0x400000);
    ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &s.face.frame.img, &info), 0);
    ASSERT_EQ(LIB(VFS_SetTeethWhiteningLevel)(en.e, 100), 0);
    vfstest::Frame got = s.face.frame, want = s.face.frame;
    ASSERT_EQ(LIB(VFS_Teeth_Whitening)(en.e, &got.img, &got.img, 0), 0);
    const Point a = pts[75], b = pts[81];
    int angle;
    if (a.y == b.y) {
      angle = a.x >= b.x ? 180 : 0;
    } else if (a.x == b.x) {
      angle = a.y >= b.y ? 90 : 270;
    } else {
      const int deg = static_cast<int>(RT31FATAN(static_cast<float>(b.y - a.y) / static_cast<float>(b.x - a.x)) *
                                       (180.0f / 3.1415927f));
      angle = a.x >= b.x ? 180 - deg : a.y < b.y ? 360 - deg : -deg;
    }
    RT31_OFFSCREEN in{};
    LIB(VFS_TransToInteriorImgFmt)(&in, &want.img);
    const Point mouth[4] = {pts[75], pts[78], pts[81], pts[84]};
    ImgMask tooth = {};
    ASSERT_EQ(LIB(RT31TW_ToothMask)(nullptr, &in, &s.face.rect, angle, mouth, 4, &tooth), 0);
    ASSERT_EQ(LIB(RT31TW_ToothWhite)(&in, &s.face.rect, &tooth, 100), 0);
    RT31MaskRelease(nullptr, &tooth);
    EXPECT_EQ(got.bytes, want.bytes) << "angle " << angle;
    whitened += got.bytes != s.face.frame.bytes;
  }
  printf("%d of 12 slants whitened\n", whitened);
  EXPECT_GE(whitened, 3);
}

// The mouth points by the outline's point count: 75, 78, 81, 84 of 95 points and 8, 9, 10, 11 of 16.
// A 16-point outline holding the 95-point outline's mouth points there whitens the same teeth.
TEST(VfsTeeth, EntryTakesTheMouthPointsByTheOutlinesPointCount) {
  vfstest::OpenMouth s;
  auto run = [&](VFS_OUTLINE* o) {
    VFS_FACEINFO info = s.face.info;
    info.pFaceOutline = o;
    Engine en(0x400000);
    EXPECT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &s.face.frame.img, &info), 0);
    EXPECT_EQ(LIB(VFS_SetTeethWhiteningLevel)(en.e, 100), 0);
    vfstest::Frame got = s.face.frame;
    EXPECT_EQ(LIB(VFS_Teeth_Whitening)(en.e, &got.img, &got.img, 0), 0);
    return got.bytes;
  };
  VFS_OUTLINE o95 = {s.face.outline.data(), 95};
  const std::vector<uint8_t> base = run(&o95);
  ASSERT_NE(base, s.face.frame.bytes);
  std::vector<Point> p16(16, Point{s.face.rect.left + 2, s.face.rect.top + 2});
  for (int k = 0; k < 4; ++k) p16[8 + k] = s.face.outline[75 + 3 * k];
  VFS_OUTLINE o16 = {p16.data(), 16};
  EXPECT_EQ(run(&o16), base);
}

TEST(VfsTeeth, EntryQuietCasesAndRefusals) {
  vfstest::OpenMouth s;
  Engine en(0x100000);
  ASSERT_EQ(en.init, 0);
  VFS_OFFSCREEN* img = &s.face.frame.img;
  const std::vector<uint8_t> orig = s.face.frame.bytes;
  // Level 0 or negative: untouched, even without outlines.
  VFS_FACEINFO noOutline = s.face.info;
  noOutline.pFaceOutline = nullptr;
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, img, &noOutline), 0);
  for (int32_t level : {0, -5}) {
    ASSERT_EQ(LIB(VFS_SetTeethWhiteningLevel)(en.e, level), 0);
    EXPECT_EQ(LIB(VFS_Teeth_Whitening)(en.e, img, img, 0), 0);
  }
  ASSERT_EQ(LIB(VFS_SetTeethWhiteningLevel)(en.e, 100), 0);
  EXPECT_EQ(LIB(VFS_Teeth_Whitening)(en.e, img, img, 0), -1301);
  // A 20-point outline: -1302 and nothing changed.
  VFS_FACEINFO twenty = s.face.info;
  VFS_OUTLINE o20 = {s.face.outline.data(), 20};
  twenty.pFaceOutline = &o20;
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, img, &twenty), 0);
  EXPECT_EQ(LIB(VFS_Teeth_Whitening)(en.e, img, img, 0), -1302);
  EXPECT_EQ(s.face.frame.bytes, orig);
  EXPECT_EQ(LIB(VFS_Teeth_Whitening)(nullptr, img, img, 0), -2);
  EXPECT_EQ(LIB(VFS_SetTeethWhiteningLevel)(nullptr, 1), -2);
  const ModuleVersion* v = LIB(VFS_GetTeethWhiteningVersion)();
  EXPECT_STREQ(v->Version, "Velmora_TeethWhitening_3.1.0.2");
  EXPECT_STREQ(v->BuildDate, "09/29/2014");
  // A face box partly outside the frame is clipped; one wholly outside is skipped.
  Rect outside = {700, 500, 900, 700};
  VFS_FACEINFO off = s.face.info;
  off.prcFace = &outside;
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, img, &off), 0);
  EXPECT_EQ(LIB(VFS_Teeth_Whitening)(en.e, img, img, 0), 0);
  EXPECT_EQ(s.face.frame.bytes, orig);
  Rect partly = s.face.rect;
  partly.left -= 400, partly.top -= 300;
  off.prcFace = &partly;
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, img, &off), 0);
  EXPECT_EQ(LIB(VFS_Teeth_Whitening)(en.e, img, img, 0), 0);
}

TEST(VfsTeeth, OpenMouthOfARenderedFace) {
  vfstest::OpenMouth s;
  Engine en(0x100000);
  VFS_OFFSCREEN* img = &s.face.frame.img;
  const vfstest::Frame before = s.face.frame;
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, img, &s.face.info), 0);
  ASSERT_EQ(LIB(VFS_SetTeethWhiteningLevel)(en.e, 100), 0);
  ASSERT_EQ(LIB(VFS_Teeth_Whitening)(en.e, img, img, 0), 0);
  vfstest::Frame after = s.face.frame;
  double y0 = 0, y1 = 0, u0 = 0, u1 = 0;
  int n = 0;
  vfstest::Frame b = before;
  for (int32_t y = s.teeth.top; y < s.teeth.bottom; y += 2) {
    for (int32_t x = s.teeth.left; x < s.teeth.right; x += 2) {
      y0 += *b.Y(x, y), y1 += *after.Y(x, y);
      const size_t c = (y / 2) * after.img.pi32Pitch[1] + (x & ~1) + 1;  // U of the V, U pair
      u0 += b.img.ppu8Plane[1][c], u1 += after.img.ppu8Plane[1][c];
      ++n;
    }
  }
  printf("tooth band: mean Y %.1f -> %.1f, mean U %.1f -> %.1f\n", y0 / n, y1 / n, u0 / n, u1 / n);
  EXPECT_GT(y1, y0 + 8.0 * n);
  EXPECT_GT(u1, u0 + 4.0 * n);
  // Outside the face box nothing changes.
  const Rect& f = s.face.rect;
  for (int32_t y = 0; y < 480; ++y) {
    for (int32_t x = 0; x < 640; ++x) {
      if (x < f.left || x >= f.right || y < f.top || y >= f.bottom) {
        ASSERT_EQ(*after.Y(x, y), *b.Y(x, y));
      }
    }
  }
}

}  // namespace
