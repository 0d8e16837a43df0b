// Teeth whitening through the shared library: the entry's quiet cases and
// refusals, the reduction and orientation rules, the whitening kernel, the
// random sequence and clustering, the mouth mask on a drawn face mask, and an
// open mouth painted into a rendered face.
#include <random>
#include <set>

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
