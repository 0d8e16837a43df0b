// Transform core on small fixtures: the rows and columns a pass writes, a region
// without pairs copying its source, narrow rectangles, and a lifted line pair.
#include "jvn_transform.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "jvn_expression.h"
#include "jvn_math.h"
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

namespace {

// The source position of a target position worked out from the warp's rules: pair
// weights from the distance term (table for 32768 <= r < 2^22, the reciprocal
// otherwise), line pairs by their position along and across the target line, the
// anchoring constant and the border weights within 256 pixels, then the two quotients.
void WarpReference(const JvnTransformCtx& ctx, const std::vector<JvnPointPair>& pts,
                   const std::vector<JvnLinePair>& lines, int32_t x, int32_t y, int32_t* ox, int32_t* oy) {
  auto term = [](int32_t ddx, int32_t ddy) {
    const int64_t ax = ddx >> 5, ay = ddy >> 5;
    return static_cast<int32_t>(static_cast<uint32_t>(((ax * ax) >> 15) + ((ay * ay) >> 15) + 128));
  };
  auto weight = [](int32_t r) { return r >= 32768 && r < (1 << 22) ? inverseTable[r >> 12] : JVN_Inverse(r); };
  uint32_t W = 0, Sx = 0, Sy = 0;
  for (const JvnPointPair& p : pts) {
    const int32_t w = weight(term(x - p.tx, y - p.ty));
    W += static_cast<uint32_t>(w), Sx += static_cast<uint32_t>(w) * static_cast<uint32_t>(p.dx);
    Sy += static_cast<uint32_t>(w) * static_cast<uint32_t>(p.dy);
  }
  for (const JvnLinePair& l : lines) {
    const int32_t ex = (x - l.b0x) >> 15, ey = (y - l.b0y) >> 15;
    const int32_t u = static_cast<int32_t>((int64_t{l.uX} * ex + int64_t{l.uY} * ey) >> 4);
    const int32_t v = static_cast<int32_t>(int64_t{l.nBx} * ex + int64_t{l.nBy} * ey);
    const int32_t mx = static_cast<int32_t>(l.a0x + int64_t{l.adx} * u + ((int64_t{v} * l.nAx) >> 15));
    const int32_t my = static_cast<int32_t>(l.a0y + int64_t{l.ady} * u + ((int64_t{v} * l.nAy) >> 15));
    const int64_t a = v >> 5;
    const int32_t r = u < 0       ? term(x - l.b0x, y - l.b0y)
                      : u > 32768 ? term(x - l.b1x, y - l.b1y)
                                  : static_cast<int32_t>(static_cast<uint32_t>(((a * a) >> 15) + 128));
    const int32_t w = weight(r);
    W += static_cast<uint32_t>(w);
    Sx += static_cast<uint32_t>(w) * static_cast<uint32_t>((mx - x) >> 15);
    Sy += static_cast<uint32_t>(w) * static_cast<uint32_t>((my - y) >> 15);
  }
  W += 2052;
  for (int32_t d : {(x - ctx.borderLeft) >> 15, (ctx.borderRight - x) >> 15, (y - ctx.borderTop) >> 15,
                    (ctx.borderBottom - y) >> 15}) {
    if (d >= 0 && d < 256) W += static_cast<uint32_t>(weightTable[d]);
  }
  *ox = x + JVN_Divide(static_cast<int32_t>(Sx), static_cast<int32_t>(W));
  *oy = y + JVN_Divide(static_cast<int32_t>(Sy), static_cast<int32_t>(W));
}

JvnLinePair Line(int32_t a0x, int32_t a0y, int32_t a1x, int32_t a1y, int32_t b0x, int32_t b0y, int32_t b1x,
                 int32_t b1y) {
  JvnLinePair l{};
  l.a0x = a0x * 32768, l.a0y = a0y * 32768, l.a1x = a1x * 32768, l.a1y = a1y * 32768;
  l.b0x = b0x * 32768, l.b0y = b0y * 32768, l.b1x = b1x * 32768, l.b1y = b1y * 32768;
  const int32_t bdx = b1x - b0x, bdy = b1y - b0y, adx = a1x - a0x, ady = a1y - a0y;
  const int64_t qx = int64_t{bdx} * 4096, qy = int64_t{bdy} * 4096;
  const int32_t q = static_cast<int32_t>(((qx * qx) >> 15) + ((qy * qy) >> 15));
  l.uX = JVN_Divide(bdx * 32768, q) >> 2, l.uY = JVN_Divide(bdy * 32768, q) >> 2;
  const int32_t lenB = JVN_LENTH(bdx * 32768, bdy * 32768), lenA = JVN_LENTH(adx * 32768, ady * 32768);
  l.nBx = JVN_Divide(-bdy * 32768, lenB), l.nBy = JVN_Divide(bdx * 32768, lenB);
  l.nAx = JVN_Divide(-ady * 32768, lenA), l.nAy = JVN_Divide(adx * 32768, lenA);
  l.adx = adx, l.ady = ady;
  return l;
}

}  // namespace

// Target positions near and far from the pairs (every weight path), before, along and
// past the target line, near each side of the border and exactly 256 pixels from one.
TEST(JvnTransform, WarpPointFollowsItsWeightsLinesAndBorders) {
  JvnTransformCtx ctx{};
  ctx.borderLeft = 0, ctx.borderTop = 0, ctx.borderRight = 700 * 32768, ctx.borderBottom = 600 * 32768;
  std::vector<JvnPointPair> pts(3);
  const int32_t p[3][4] = {{200, 150, 205, 146}, {420, 300, 416, 309}, {300, 480, 300, 470}};
  for (int32_t i = 0; i < 3; ++i) {
    pts[i] = JvnPointPair{};
    pts[i].sx = p[i][0] * 32768, pts[i].sy = p[i][1] * 32768, pts[i].tx = p[i][2] * 32768, pts[i].ty = p[i][3] * 32768;
    pts[i].dx = p[i][0] - p[i][2], pts[i].dy = p[i][1] - p[i][3];
  }
  std::vector<JvnLinePair> lines = {Line(250, 400, 350, 400, 250, 390, 350, 392),
                                    Line(500, 100, 520, 200, 505, 100, 522, 204)};
  for (size_t i = 0; i < pts.size(); ++i) pts[i].next = i + 1 < pts.size() ? &pts[i + 1] : nullptr;
  for (size_t i = 0; i < lines.size(); ++i) lines[i].next = i + 1 < lines.size() ? &lines[i + 1] : nullptr;
  // The listed targets and 60 random ones, for each of seeds 31-34.
  for (uint32_t seed = 31; seed < 35; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::vector<std::pair<int32_t, int32_t>> targets = {
        {205, 146}, {206, 147}, {210, 150}, {240, 170}, {330, 300}, {600, 500}, {690, 590}, {2, 3},
        {240, 391}, {300, 391}, {360, 393}, {300, 420}, {505, 99}, {515, 160}, {530, 230},
        {256, 300}, {300, 256}, {444, 300}, {300, 344}, {255, 10}, {257, 10},
    };
    for (int32_t i = 0; i < 60; ++i) targets.push_back({int32_t(rng() % 700), int32_t(rng() % 600)});
    for (int32_t pass = 0; pass < 2; ++pass) {
      for (auto [tx, ty] : targets) {
        for (int32_t frac : {0, 12345}) {
          const int32_t x = tx * 32768 + frac, y = ty * 32768 + frac / 3;
          int32_t wx, wy, gx, gy;
          WarpReference(ctx, pass ? pts : std::vector<JvnPointPair>{}, lines, x, y, &wx, &wy);
          jvnWarpPoint(&ctx, pass ? pts.data() : nullptr, lines.data(), x, y, &gx, &gy);
          EXPECT_EQ(wx, gx) << tx << "," << ty << " +" << frac << (pass ? " with points" : " lines only");
          EXPECT_EQ(wy, gy) << tx << "," << ty << " +" << frac << (pass ? " with points" : " lines only");
        }
      }
    }
  }
}
