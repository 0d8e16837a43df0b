// Transform core on small fixtures: the rows and columns a pass writes, a region
// without pairs copying its source, narrow rectangles, and a lifted line pair.
#include "jvn_transform.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "jvn_expression.h"
#include "jvn_test_support.h"

namespace {

struct Pair {
  jvntest::Image src, dst;
};

Pair Noise(uint32_t fmt, int32_t w, int32_t h) {
  Pair p{jvntest::Blank(fmt, w, h), jvntest::Blank(fmt, w, h)};
  std::mt19937 rng(7);
  for (uint8_t& b : p.src.bytes) b = static_cast<uint8_t>(rng());
  return p;
}

}  // namespace

TEST(JvnTransform, RegionWithoutPairsCopiesOnlyItsDrawnRowsAndColumns) {
  struct Case {
    uint32_t fmt;
    int32_t lastRow;
  } cases[] = {{0x501, 97}, {0x506, 97}, {0x601, 96}, {0x603, 96}, {0x801, 96}, {0x803, 96}};
  for (const Case& c : cases) {
    Pair p = Noise(c.fmt, 100, 100);
    JvnTransformCtx ctx{};
    jvnInitTransform(&ctx, &p.src.img, &p.dst.img, 0, 0);
    JvnExpRegion region{0, 0, 100, 100, nullptr, nullptr, nullptr};
    ASSERT_EQ(jvnDoTransform(nullptr, &ctx, &region), 1);
    for (int32_t y = 0; y < 100; ++y) {
      for (int32_t x = 0; x < 100; ++x) {
        const bool drawn = y >= 3 && y <= c.lastRow && x >= 2 && x <= 95;
        ASSERT_EQ(p.dst.Y(x, y), drawn ? p.src.Y(x, y) : 0) << std::hex << c.fmt << std::dec << " " << x << "," << y;
      }
    }
  }
}

TEST(JvnTransform, RectanglesTooSmallDrawNothing) {
  struct Case {
    Rect r;
  } cases[] = {{{0, 0, 100, 5}}, {{10, 0, 14, 100}}, {{11, 0, 16, 100}}};
  for (const Case& c : cases) {
    Pair p = Noise(0x801, 100, 100);
    JvnTransformCtx ctx{};
    jvnInitTransform(&ctx, &p.src.img, &p.dst.img, 0, 0);
    ctx.left = c.r.left, ctx.top = c.r.top, ctx.right = c.r.right, ctx.bottom = c.r.bottom;
    JvnExpRegion region{};
    EXPECT_EQ(jvnDoTransform(nullptr, &ctx, &region), 1);
    for (uint8_t b : p.dst.bytes) ASSERT_EQ(b, 0);
  }
}

TEST(JvnTransform, LinePairLiftsContentAndAPinnedPointHoldsStill) {
  // A vertical ramp so that a lift shows as a change of value.
  jvntest::Image src = jvntest::Blank(0x801, 120, 120), dst = jvntest::Blank(0x801, 120, 120);
  for (int32_t y = 0; y < 120; ++y) {
    for (int32_t x = 0; x < 120; ++x) src.Y(x, y) = static_cast<uint8_t>(2 * y);
  }
  JvnExpRegion region{0, 0, 120, 120, nullptr, nullptr, nullptr};
  const int32_t from[4] = {40, 60, 80, 60}, to[4] = {40, 54, 80, 54};
  ASSERT_EQ(jvnAddLinePair(nullptr, &region.lines, from, to), 0);
  ASSERT_EQ(jvnAddPointPair(nullptr, &region.points, 60, 100, 60, 100), 0);
  JvnTransformCtx ctx{};
  jvnInitTransform(&ctx, &src.img, &dst.img, 0, 0);
  ASSERT_EQ(jvnDoTransform(nullptr, &ctx, &region), 1);
  // On the target line the content comes from below: a larger value.
  EXPECT_GT(dst.Y(60, 54), src.Y(60, 54) + 4);
  EXPECT_NEAR(dst.Y(60, 100), src.Y(60, 100), 2);
  JvnFaceParams rec{};
  rec.regions = static_cast<JvnExpRegion*>(MMemAlloc(nullptr, sizeof(JvnExpRegion)));
  *rec.regions = region;
  jvnReleaseExpRegion(nullptr, &rec);
  EXPECT_EQ(rec.regions, nullptr);
}

TEST(JvnTransform, ThreeByteLayoutCopiesWithoutPairs) {
  std::vector<uint8_t> src(40 * 40 * 3), dst(40 * 40 * 3, 0);
  std::mt19937 rng(3);
  for (uint8_t& b : src) b = static_cast<uint8_t>(rng());
  VSVL_OFFSCREEN s{}, d{};
  s.u32PixelFormat = d.u32PixelFormat = JVN_FMT_BGR24;
  s.i32Width = d.i32Width = s.i32Height = d.i32Height = 40;
  s.ppu8Plane[0] = src.data(), d.ppu8Plane[0] = dst.data();
  s.pi32Pitch[0] = d.pi32Pitch[0] = 120;
  JvnTransformCtx ctx{};
  jvnInitTransform(&ctx, &s, &d, 0, 0);
  JvnExpRegion region{};
  ASSERT_EQ(jvnDoTransform(nullptr, &ctx, &region), 1);
  // n = ((40 - 3) - 3 + 2) >> 1 = 18 columns 3, 5, ..., 37 are evaluated, 3..37
  // written; rows 3 to 3 + (34 & ~1) = 37.
  for (int32_t y = 0; y < 40; ++y) {
    for (int32_t x = 0; x < 40; ++x) {
      const bool drawn = y >= 3 && y <= 37 && x >= 3 && x <= 37;
      for (int32_t c = 0; c < 3; ++c) {
        ASSERT_EQ(dst[y * 120 + 3 * x + c], drawn ? src[y * 120 + 3 * x + c] : 0) << x << "," << y;
      }
    }
  }
}
