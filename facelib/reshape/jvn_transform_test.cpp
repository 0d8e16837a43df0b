// Transform core on small fixtures: the rows and columns a pass writes, a region
// without pairs copying its source, narrow rectangles, and a lifted line pair.
#include "jvn_transform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include "jvn_api.h"
#include "jvn_expression.h"
#include "jvn_math.h"
#include "jvn_slimface.h"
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
  for (int32_t inset : {0, 40}) {
    SCOPED_TRACE(testing::Message() << "border inset " << inset);
    JvnTransformCtx ctx{};
    ctx.borderLeft = inset * 32768, ctx.borderTop = inset * 98304, ctx.borderRight = 700 * 32768,
    ctx.borderBottom = 600 * 32768;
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
}

// Pairs crowded on one target: the weight sum passes 2^24 near them, and both
// quotients and their divisor are taken 8 bits down before the reciprocal.
TEST(JvnTransform, WarpPointOfCrowdedPairsShiftsTheSumsDown) {
  JvnTransformCtx ctx{};
  ctx.borderLeft = 0, ctx.borderTop = 0, ctx.borderRight = 300 * 32768, ctx.borderBottom = 300 * 32768;
  const int32_t p[4][4] = {{153, 141, 150, 150}, {141, 157, 150, 151}, {159, 150, 151, 150}, {150, 162, 150, 150}};
  std::vector<JvnPointPair> pts(4);
  for (int32_t i = 0; i < 4; ++i) {
    pts[i] = JvnPointPair{};
    pts[i].sx = p[i][0] * 32768, pts[i].sy = p[i][1] * 32768, pts[i].tx = p[i][2] * 32768, pts[i].ty = p[i][3] * 32768;
    pts[i].dx = p[i][0] - p[i][2], pts[i].dy = p[i][1] - p[i][3];
    pts[i].next = i < 3 ? &pts[i + 1] : nullptr;
  }
  for (auto [tx, ty, frac] : {std::tuple{150, 150, 0}, {150, 151, 0}, {151, 150, 9000}, {150, 150, 20000}, {149, 152, 0},
                              {156, 150, 0}, {170, 170, 0}}) {
    const int32_t x = tx * 32768 + frac, y = ty * 32768 + frac / 2;
    int32_t wx, wy, gx, gy;
    WarpReference(ctx, pts, {}, x, y, &wx, &wy);
    jvnWarpPoint(&ctx, pts.data(), nullptr, x, y, &gx, &gy);
    EXPECT_EQ(wx, gx) << tx << "," << ty << " +" << frac;
    EXPECT_EQ(wy, gy) << tx << "," << ty << " +" << frac;
  }
  // 511 pairs on one target wrap the 32-bit weight sum to a negative value whose top
  // byte is all ones: that one is not shifted down.
  std::vector<JvnPointPair> crowd(511);
  for (size_t i = 0; i < crowd.size(); ++i) {
    crowd[i] = JvnPointPair{};
    crowd[i].tx = crowd[i].ty = 150 * 32768;
    crowd[i].dx = static_cast<int32_t>(i % 7) - 3, crowd[i].dy = static_cast<int32_t>(i % 5) - 2;
    crowd[i].sx = crowd[i].tx + crowd[i].dx * 32768, crowd[i].sy = crowd[i].ty + crowd[i].dy * 32768;
    crowd[i].next = i + 1 < crowd.size() ? &crowd[i + 1] : nullptr;
  }
  for (int32_t frac : {0, 3000}) {
    const int32_t x = 150 * 32768 + frac, y = 150 * 32768;
    int32_t wx, wy, gx, gy;
    WarpReference(ctx, crowd, {}, x, y, &wx, &wy);
    jvnWarpPoint(&ctx, crowd.data(), nullptr, x, y, &gx, &gy);
    EXPECT_EQ(wx, gx) << "crowd +" << frac;
    EXPECT_EQ(wy, gy) << "crowd +" << frac;
  }
}

namespace {

// A random image of the layout (every byte random) and a pass's expected output.
jvntest::Image RandomImage(uint32_t fmt, int32_t w, int32_t h, uint32_t seed) {
  jvntest::Image m = jvntest::Blank(fmt, w, h);
  std::mt19937 rng(seed);
  for (uint8_t& b : m.bytes) b = static_cast<uint8_t>(rng());
  return m;
}

struct Q {
  int32_t x, y;
};
Q Half(Q a, Q b) { return Q{(a.x + b.x) >> 1, (a.y + b.y) >> 1}; }

// Integer part and fraction of a Q15 position kept inside the image: a position past
// the last pixel samples that pixel exactly.
void Clamp(int32_t pos, int32_t size, int32_t* i, int32_t* f) {
  const int64_t p = std::clamp<int64_t>(pos, 0, int64_t{size - 1} << 15);
  *i = std::min(static_cast<int32_t>(p >> 15), size - 2);
  *f = static_cast<int32_t>(p - (int64_t{*i} << 15));
}

int32_t Lerp2(int32_t p00, int32_t p01, int32_t p10, int32_t p11, int32_t fx, int32_t fy) {
  const int32_t top = p00 * 32768 + (p01 - p00) * fx, bottom = p10 * 32768 + (p11 - p10) * fx;
  return (top + static_cast<int32_t>((int64_t{bottom - top} * fy) >> 15)) >> 15;
}

// The pixel pass over rc worked out from its rules: the warp (WarpReference) on every
// second column of every second row from (top + 3, c0), the columns and rows between as
// means, the rows each layout writes, luma bilinear, chroma taken by layout, each pixel
// at (column - offsetX, row - offsetY) of the destination when it lies inside it.
void YuvPassReference(const jvntest::Image& src, jvntest::Image& dst, const Rect& rc, int32_t offX, int32_t offY,
                      const std::vector<JvnPointPair>& pts, const std::vector<JvnLinePair>& lines) {
  const uint32_t fmt = src.img.u32PixelFormat;
  const int32_t W = src.img.i32Width, H = src.img.i32Height;
  JvnTransformCtx border{};
  border.borderRight = W * 32768, border.borderBottom = H * 32768;
  const int32_t firstRow = rc.top + 3;
  if (firstRow > rc.bottom - 3) return;
  const int32_t lastRow = firstRow + ((rc.bottom - 6 - rc.top) & ~1);
  const int32_t c0 = (rc.left + 3) & ~1, c1 = (rc.right - 3) & ~1;
  if (c1 <= c0) return;
  auto mapped = [&](int32_t row, int32_t c) {
    auto at = [&](int32_t col) {
      Q q;
      WarpReference(border, pts, lines, col * 32768, row * 32768, &q.x, &q.y);
      return q;
    };
    return (c - c0) % 2 == 0 ? at(c) : Half(at(c - 1), at(c + 1));
  };
  const bool packed = fmt == 0x501 || fmt == 0x506;
  const int32_t endRow = packed ? lastRow : lastRow - 1;
  const uint8_t* const* sp = src.img.ppu8Plane;
  const int32_t* spi = src.img.pi32Pitch;
  uint8_t* const* dp = dst.img.ppu8Plane;
  const int32_t* dpi = dst.img.pi32Pitch;
  for (int32_t row = firstRow; row <= endRow; ++row) {
    for (int32_t c = c0; c < c1; ++c) {
      const Q p = (row - firstRow) % 2 == 0 ? mapped(row, c) : Half(mapped(row - 1, c), mapped(row + 1, c));
      const int32_t dx = c - offX, dy = row - offY;
      if (dx < 0 || dy < 0 || dx >= dst.img.i32Width || dy >= dst.img.i32Height) continue;
      int32_t sx, sy, fx, fy;
      Clamp(p.x, W, &sx, &fx);
      Clamp(p.y, H, &sy, &fy);
      dst.Y(dx, dy) = static_cast<uint8_t>(
          Lerp2(src.Y(sx, sy), src.Y(sx + 1, sy), src.Y(sx, sy + 1), src.Y(sx + 1, sy + 1), fx, fy));
      if (!(dx & 1)) continue;
      switch (fmt) {
        case 0x501:
        case 0x506: {
          const uint8_t* s = sp[0] + sy * spi[0] + (sx & ~1) * 2;
          uint8_t* d = dp[0] + dy * dpi[0] + (dx & ~1) * 2;
          d[1] = s[1], d[3] = s[3];
          break;
        }
        case 0x601:
        case 0x605:
          if (dy & 1) {
            for (int32_t k = 1; k <= 2; ++k) dp[k][(dy >> 1) * dpi[k] + (dx >> 1)] = sp[k][(sy >> 1) * spi[k] + (sx >> 1)];
          }
          break;
        case 0x603:
          for (int32_t k = 1; k <= 2; ++k) dp[k][dy * dpi[k] + (dx >> 1)] = sp[k][sy * spi[k] + (sx >> 1)];
          break;
        default: {
          const bool full = fmt == 0x803;
          const uint8_t* s = sp[1] + (full ? sy : sy >> 1) * spi[1] + (sx >> 1) * 2;
          uint8_t* d = dp[1] + (full ? dy : dy >> 1) * dpi[1] + (dx >> 1) * 2;
          d[0] = s[0], d[1] = s[1];
        }
      }
    }
  }
}

// The prepared forms of region pairs given in pixels (the test's own working).
struct Pairs {
  std::vector<JvnPointPair> pts;
  std::vector<JvnLinePair> lines;
  JvnExpRegion region{};
  Pairs(const std::vector<std::vector<int32_t>>& points, const std::vector<std::vector<int32_t>>& ls) {
    for (const auto& p : points) {
      JvnPointPair q{};
      q.sx = p[0] * 32768, q.sy = p[1] * 32768, q.tx = p[2] * 32768, q.ty = p[3] * 32768;
      q.dx = p[0] - p[2], q.dy = p[1] - p[3];
      pts.push_back(q);
      EXPECT_EQ(jvnAddPointPair(nullptr, &region.points, p[0], p[1], p[2], p[3]), 0);
    }
    for (const auto& l : ls) {
      lines.push_back(Line(l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7]));
      EXPECT_EQ(jvnAddLinePair(nullptr, &region.lines, l.data(), l.data() + 4), 0);
    }
  }
  ~Pairs() {
    JvnFaceParams rec{};
    rec.regions = static_cast<JvnExpRegion*>(MMemAlloc(nullptr, sizeof(JvnExpRegion)));
    *rec.regions = region;
    jvnReleaseExpRegion(nullptr, &rec);
  }
};

const std::vector<std::vector<int32_t>> kPoints = {{20, 20, 23, 17}, {40, 30, 37, 34}, {30, 44, 30, 44}};
// A tilted lift (source below its target, a longer source) and a short vertical line.
const std::vector<std::vector<int32_t>> kLines = {{14, 34, 44, 38, 15, 29, 41, 31}, {50, 10, 51, 22, 47, 12, 47, 17}};
// A target line two pixels long turned a quarter from its source line: positions along
// and across it come out on whole pixels, so a factor a part in 2^15 off moves them.
const std::vector<std::vector<int32_t>> kTurnedLine = {{32, 28, 32, 30, 32, 28, 34, 28}};

}  // namespace

// Every YUV layout into a destination of another size (its own pitches) at an offset
// that cuts the first columns and rows and leaves the last ones outside: luma,
// chroma and the untouched bytes against the pass's rules, on the whole frame and on
// a cut rectangle, with pairs that pull some positions past the frame's sides.
TEST(JvnTransform, YuvPassFollowsTheMappedPositionsInEveryLayout) {
  const Pairs pairs(kPoints, kLines), turned({}, kTurnedLine);
  struct Case {
    Rect rc;
    int32_t offX, offY;
    const Pairs* pairs;
  } cases[] = {{{0, 0, 64, 56}, 3, 2, &pairs},   {{5, 4, 50, 45}, 0, 0, &pairs}, {{1, 3, 60, 52}, 4, 1, &pairs},
               {{0, 0, 64, 56}, -6, -5, &pairs}, {{5, 10, 50, 16}, 0, 0, &pairs},  // 6 rows: one mapped row
               {{4, 4, 60, 52}, 0, 0, &turned}, {{0, 0, 64, 56}, 2, 3, &pairs}};  // the last: first pixel at 0, 0
  for (uint32_t fmt : {0x501u, 0x506u, 0x601u, 0x605u, 0x603u, 0x801u, 0x802u, 0x803u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << fmt << std::dec << " rect " << c.rc.left << "," << c.rc.top
                                      << " offset " << c.offX << "," << c.offY);
      const jvntest::Image src = RandomImage(fmt, 64, 56, 11);
      jvntest::Image dst = RandomImage(fmt, 58, 50, 12), want = dst;
      YuvPassReference(src, want, c.rc, c.offX, c.offY, c.pairs->pts, c.pairs->lines);
      JvnTransformCtx ctx{};
      jvnInitTransform(&ctx, &src.img, &dst.img, c.offX, c.offY);
      ctx.left = c.rc.left, ctx.top = c.rc.top, ctx.right = c.rc.right, ctx.bottom = c.rc.bottom;
      ASSERT_EQ(jvnDoTransform(nullptr, &ctx, &c.pairs->region), 1);
      ASSERT_EQ(dst.bytes.size(), want.bytes.size());
      size_t wrong = 0, first = 0;
      for (size_t i = dst.bytes.size(); i-- > 0;) {
        if (dst.bytes[i] != want.bytes[i]) ++wrong, first = i;
      }
      EXPECT_EQ(wrong, 0u) << "first wrong byte " << first;
      // One mapped row is written by the packed layouts only: the others write a row behind.
      const bool written = fmt == 0x501 || fmt == 0x506 || c.rc.bottom - c.rc.top > 6;
      EXPECT_EQ(want.bytes != RandomImage(fmt, 58, 50, 12).bytes, written);
    }
  }
}

namespace {

// 5-6-5 or three-byte pixels in one plane of `pitch` bytes a row.
struct Rgb {
  uint32_t fmt;
  int32_t w, h, pitch;
  std::vector<uint8_t> bytes;
  Rgb(uint32_t f, int32_t width, int32_t height, int32_t pad, uint32_t seed)
      : fmt(f), w(width), h(height), pitch(width * Bpp() + pad), bytes(size_t(pitch) * height) {
    std::mt19937 rng(seed);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  }
  int32_t Bpp() const { return fmt == JVN_FMT_RGB565 || fmt == JVN_FMT_RGB565B ? 2 : 3; }
  VSVL_OFFSCREEN View() {
    VSVL_OFFSCREEN v{};
    v.u32PixelFormat = fmt, v.i32Width = w, v.i32Height = h, v.ppu8Plane[0] = bytes.data(), v.pi32Pitch[0] = pitch;
    return v;
  }
  void Get(int32_t x, int32_t y, int32_t c[3]) const {
    const uint8_t* p = &bytes[size_t(y) * pitch + x * Bpp()];
    if (Bpp() == 2) {
      const int32_t v = p[0] | (p[1] << 8);
      c[0] = (v << 3) & 0xF8, c[1] = (v >> 3) & 0xFC, c[2] = (v >> 8) & 0xF8;
    } else {
      c[0] = p[0], c[1] = p[1], c[2] = p[2];
    }
  }
  void Put(int32_t x, int32_t y, const int32_t c[3]) {
    uint8_t* p = &bytes[size_t(y) * pitch + x * Bpp()];
    if (Bpp() == 2) {
      // Each channel to its nearest 5- or 6-bit value.
      const int32_t v = (std::min(255, c[2] + 4) >> 3) << 11 | (std::min(255, c[1] + 2) >> 2) << 5 |
                        std::min(255, c[0] + 4) >> 3;
      p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8);
    } else {
      p[0] = static_cast<uint8_t>(c[0]), p[1] = static_cast<uint8_t>(c[1]), p[2] = static_cast<uint8_t>(c[2]);
    }
  }
};

// The RGB pass: the warp at pixel centres of columns left + 3, left + 5, ... on every
// second row, the columns between as means, a pixel between four evaluated points the
// mean of the four; every row from the first to the last mapped one written; a
// position half a pixel back from the centre sampled bilinearly one pixel in from the
// border, as the nearest pixel on it, not at all outside.
void RgbPassReference(const Rgb& src, Rgb& dst, const Rect& rc, int32_t offX, int32_t offY,
                      const std::vector<JvnPointPair>& pts, const std::vector<JvnLinePair>& lines) {
  JvnTransformCtx border{};
  border.borderRight = src.w * 32768, border.borderBottom = src.h * 32768;
  const int32_t firstRow = rc.top + 3;
  if (firstRow > rc.bottom - 3) return;
  const int32_t lastRow = firstRow + ((rc.bottom - 6 - rc.top) & ~1);
  const int32_t n = ((rc.right - 3) - (rc.left + 3) + 2) >> 1, first = rc.left + 3;
  if (n <= 0) return;
  auto at = [&](int32_t row, int32_t i) {  // i-th evaluated column of mapped row `row`
    Q q;
    WarpReference(border, pts, lines, (first + 2 * i) * 32768 + 16384, row * 32768 + 16384, &q.x, &q.y);
    return q;
  };
  for (int32_t row = firstRow; row <= lastRow; ++row) {
    const bool between = (row - firstRow) % 2 == 1;
    for (int32_t k = 0; k < 2 * n - 1; ++k) {
      Q p;
      if (!between) {
        p = k % 2 == 0 ? at(row, k / 2) : Half(at(row, k / 2), at(row, k / 2 + 1));
      } else if (k % 2 == 0) {
        p = Half(at(row - 1, k / 2), at(row + 1, k / 2));
      } else {
        const Q a = at(row - 1, k / 2), b = at(row - 1, k / 2 + 1), c = at(row + 1, k / 2), d = at(row + 1, k / 2 + 1);
        p = Q{(a.x + b.x + c.x + d.x) >> 2, (a.y + b.y + c.y + d.y) >> 2};
      }
      const int32_t dx = first + k - offX, dy = row - offY;
      if (dx < 0 || dy < 0 || dx >= dst.w || dy >= dst.h) continue;
      const int32_t x = p.x - 16384, y = p.y - 16384;
      int32_t out[3];
      if (x >= 32768 && x < (src.w - 1) * 32768 && y >= 32768 && y < (src.h - 1) * 32768) {
        const int32_t ix = x >> 15, iy = y >> 15, fx = x & 32767, fy = y & 32767;
        const int32_t w11 = (fx * fy) >> 15, w10 = fx - w11, w01 = fy - w11, w00 = 32768 - fx - fy + w11;
        int32_t a[3], b[3], c[3], d[3];
        src.Get(ix, iy, a), src.Get(ix + 1, iy, b), src.Get(ix, iy + 1, c), src.Get(ix + 1, iy + 1, d);
        for (int32_t m = 0; m < 3; ++m) out[m] = (a[m] * w00 + b[m] * w10 + c[m] * w01 + d[m] * w11) >> 15;
      } else if (x >= 0 && x < src.w * 32768 && y >= 0 && y < src.h * 32768) {
        src.Get(x >> 15, y >> 15, out);
      } else {
        continue;
      }
      dst.Put(dx, dy, out);
    }
  }
}

}  // namespace

// The RGB pass in both pixel sizes, into a destination of another size and pitch at
// offsets that cut it on each side, with pairs that pull positions past the frame.
TEST(JvnTransform, RgbPassFollowsTheMappedPositionsInBothPixelSizes) {
  const Pairs pairs(kPoints, kLines), turned({}, kTurnedLine);
  struct Case {
    Rect rc;
    int32_t offX, offY;
    const Pairs* pairs;
  } cases[] = {{{0, 0, 64, 56}, 3, 2, &pairs}, {{5, 4, 50, 45}, 0, 0, &pairs}, {{1, 3, 60, 52}, -4, -1, &pairs},
               {{2, 2, 9, 30}, 0, 0, &pairs},  // one evaluated column
               {{0, 0, 64, 56}, 3, 3, &pairs},  // the first pixel lands at 0, 0
               // Pixel centres half a pixel from the turned line's end: beside it by their
               // distance from the line, at its end by their distance from that end.
               {{5, 4, 60, 52}, 0, 0, &turned}};
  for (uint32_t fmt : {uint32_t{JVN_FMT_RGB565}, uint32_t{JVN_FMT_BGR24}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << fmt << std::dec << " rect " << c.rc.left << "," << c.rc.top
                                      << " offset " << c.offX << "," << c.offY);
      Rgb src(fmt, 64, 56, 0, 21), dst(fmt, 58, 50, 5, 22), want = dst;
      RgbPassReference(src, want, c.rc, c.offX, c.offY, c.pairs->pts, c.pairs->lines);
      const VSVL_OFFSCREEN s = src.View(), d = dst.View();
      JvnTransformCtx ctx{};
      jvnInitTransform(&ctx, &s, &d, c.offX, c.offY);
      ctx.left = c.rc.left, ctx.top = c.rc.top, ctx.right = c.rc.right, ctx.bottom = c.rc.bottom;
      ASSERT_EQ(jvnDoTransform(nullptr, &ctx, &c.pairs->region), 1);
      size_t wrong = 0, firstWrong = 0;
      for (size_t i = dst.bytes.size(); i-- > 0;) {
        if (dst.bytes[i] != want.bytes[i]) ++wrong, firstWrong = i;
      }
      EXPECT_EQ(wrong, 0u) << "first wrong byte " << firstWrong;
      EXPECT_TRUE(want.bytes != Rgb(fmt, 58, 50, 5, 22).bytes);
    }
  }
}

// The context from two descriptors: the rectangle and border of the source, the
// highlight settings kept, the destination's size and planes (the source's when there
// is none), planes 1 and 2 copied only for the layouts that have them.
TEST(JvnTransform, InitTakesTheRectanglePlanesAndDestinationByLayout) {
  uint8_t bytes[6];
  auto image = [&](uint32_t fmt, int32_t w, int32_t h, int32_t base) {
    VSVL_OFFSCREEN v{};
    v.u32PixelFormat = fmt, v.i32Width = w, v.i32Height = h;
    for (int32_t k = 0; k < 3; ++k) v.ppu8Plane[k] = &bytes[base + k], v.pi32Pitch[k] = 100 * base + 10 * k + 7;
    return v;
  };
  struct Case {
    uint32_t fmt;
    int32_t planes;
  } cases[] = {{0x501, 1}, {0x506, 1}, {0x601, 3}, {0x603, 3}, {0x605, 3}, {0x801, 2}, {0x802, 2}, {0x803, 2},
               {JVN_FMT_RGB565, 1}, {JVN_FMT_BGR24, 1}};
  for (const Case& c : cases) {
    for (bool withDest : {true, false}) {
      SCOPED_TRACE(testing::Message() << std::hex << c.fmt << std::dec << (withDest ? " into another" : " in place"));
      const VSVL_OFFSCREEN src = image(c.fmt, 70, 44, 0), dst = image(c.fmt, 30, 20, 3);
      const VSVL_OFFSCREEN& to = withDest ? dst : src;
      JvnTransformCtx ctx;
      std::memset(&ctx, 0x5A, sizeof ctx);
      ctx.highlightIntensity = 61, ctx.highlightSpan = 17;
      jvnInitTransform(&ctx, &src, withDest ? &dst : nullptr, -3, 5);
      EXPECT_EQ(ctx.left, 0);
      EXPECT_EQ(ctx.top, 0);
      EXPECT_EQ(ctx.right, 70);
      EXPECT_EQ(ctx.bottom, 44);
      EXPECT_EQ(ctx.borderLeft, 0);
      EXPECT_EQ(ctx.borderTop, 0);
      EXPECT_EQ(ctx.borderRight, 70 * 32768);
      EXPECT_EQ(ctx.borderBottom, 44 * 32768);
      EXPECT_EQ(ctx.sourceWidthQ15, 70 * 32768);
      EXPECT_EQ(ctx.sourceHeightQ15, 44 * 32768);
      EXPECT_EQ(ctx.highlightIntensity, 61);
      EXPECT_EQ(ctx.highlightSpan, 17);
      EXPECT_EQ(ctx.rotatedWidth, 0);
      EXPECT_EQ(ctx.rotatedHeight, 0);
      EXPECT_EQ(ctx.format, c.fmt);
      EXPECT_EQ(ctx.offsetX, -3);
      EXPECT_EQ(ctx.offsetY, 5);
      EXPECT_EQ(ctx.destWidth, to.i32Width);
      EXPECT_EQ(ctx.destHeight, to.i32Height);
      EXPECT_EQ(ctx.sourcePlane0, src.ppu8Plane[0]);
      EXPECT_EQ(ctx.sourcePitch0, src.pi32Pitch[0]);
      EXPECT_EQ(ctx.destPlane0, to.ppu8Plane[0]);
      EXPECT_EQ(ctx.destPitch0, to.pi32Pitch[0]);
      EXPECT_EQ(ctx.sourcePlane1, c.planes >= 2 ? src.ppu8Plane[1] : nullptr);
      EXPECT_EQ(ctx.sourcePitch1, c.planes >= 2 ? src.pi32Pitch[1] : 0);
      EXPECT_EQ(ctx.destPlane1, c.planes >= 2 ? to.ppu8Plane[1] : nullptr);
      EXPECT_EQ(ctx.destPitch1, c.planes >= 2 ? to.pi32Pitch[1] : 0);
      EXPECT_EQ(ctx.sourcePlane2, c.planes == 3 ? src.ppu8Plane[2] : nullptr);
      EXPECT_EQ(ctx.sourcePitch2, c.planes == 3 ? src.pi32Pitch[2] : 0);
      EXPECT_EQ(ctx.destPlane2, c.planes == 3 ? to.ppu8Plane[2] : nullptr);
      EXPECT_EQ(ctx.destPitch2, c.planes == 3 ? to.pi32Pitch[2] : 0);
    }
  }
}

namespace {

// An expression region of the engine's record at `rc` (frame pixels), holding the
// pairs given relative to its top-left corner moved into frame pixels.
JvnExpRegion* AddEntry(JvnEngine* e, const Rect& rc, const std::vector<std::vector<int32_t>>& points,
                       const std::vector<std::vector<int32_t>>& lines) {
  auto* r = static_cast<JvnExpRegion*>(MMemAlloc(nullptr, sizeof(JvnExpRegion)));
  *r = JvnExpRegion{rc.left, rc.top, rc.right, rc.bottom, nullptr, nullptr, nullptr};
  for (const auto& p : points) {
    EXPECT_EQ(jvnAddPointPair(nullptr, &r->points, p[0] + rc.left, p[1] + rc.top, p[2] + rc.left, p[3] + rc.top), 0);
  }
  for (const auto& l : lines) {
    const int32_t s[4] = {l[0] + rc.left, l[1] + rc.top, l[2] + rc.left, l[3] + rc.top};
    const int32_t t[4] = {l[4] + rc.left, l[5] + rc.top, l[6] + rc.left, l[7] + rc.top};
    EXPECT_EQ(jvnAddLinePair(nullptr, &r->lines, s, t), 0);
  }
  JvnExpRegion** tail = &e->expression->regions;
  while (*tail) tail = &(*tail)->next;
  *tail = r;
  return r;
}

}  // namespace

// The smile and cheek-lift engines warp the region whose expression entry has the
// rectangle on all four sides, with its pairs moved from frame pixels into the
// region's own; a rectangle without an entry, or a view of another size, draws nothing.
TEST(JvnTransform, ExpressionEnginesWarpTheMatchingEntryInRegionPixels) {
  for (int32_t feature : {JVN_FEATURE_SMILE, JVN_FEATURE_CHEEK_LIFT}) {
    for (uint32_t fmt : {0x801u, 0x501u, 0x601u}) {
      SCOPED_TRACE(testing::Message() << "feature " << feature << " " << std::hex << fmt);
      JvnEngine* e = nullptr;
      ASSERT_EQ(JVN_Init(nullptr, feature, 2, &e), 0);
      const Rect rc{40, 22, 104, 78};  // 64 x 56
      // A neighbour entry first, then the one on the rectangle, then one that differs on one side.
      AddEntry(e, Rect{40, 22, 104, 79}, {{10, 10, 14, 6}}, {});
      AddEntry(e, rc, kPoints, kLines);
      AddEntry(e, Rect{40, 22, 103, 78}, {{10, 10, 14, 6}}, {});
      const jvntest::Image src = RandomImage(fmt, 64, 56, 31);
      const jvntest::Image blank = RandomImage(fmt, 64, 56, 32);
      jvntest::Image want = blank, dst = blank;
      const Pairs pairs(kPoints, kLines);
      YuvPassReference(src, want, Rect{0, 0, 64, 56}, 0, 0, pairs.pts, pairs.lines);
      jvntest::Image in = src;
      EXPECT_EQ(JVN_DoTransform(e, &in.img, &dst.img, &rc), 0);
      EXPECT_TRUE(dst.bytes == want.bytes);
      EXPECT_TRUE(in.bytes == src.bytes);
      // No entry on these rectangles (shifted, or one side off): nothing drawn, result 0.
      for (const Rect& other : {Rect{41, 22, 105, 78}, Rect{40, 21, 104, 77}}) {
        jvntest::Image untouched = blank;
        EXPECT_EQ(JVN_DoTransform(e, &in.img, &untouched.img, &other), 0);
        EXPECT_TRUE(untouched.bytes == blank.bytes);
      }
      // Views and a rectangle that do not agree in size.
      jvntest::Image small = RandomImage(fmt, 62, 56, 33), shorter = RandomImage(fmt, 64, 54, 33);
      const Rect wide{40, 22, 106, 78}, tall{40, 22, 104, 80};
      EXPECT_EQ(JVN_DoTransform(e, &in.img, &small.img, &rc), 2);
      EXPECT_EQ(JVN_DoTransform(e, &in.img, &shorter.img, &rc), 2);
      EXPECT_EQ(JVN_DoTransform(e, &in.img, &dst.img, &wide), 2);
      EXPECT_EQ(JVN_DoTransform(e, &in.img, &dst.img, &tall), 2);
      EXPECT_EQ(JVN_DoTransform(nullptr, &in.img, &dst.img, &rc), 2);
      EXPECT_EQ(JVN_DoTransform(e, nullptr, &dst.img, &rc), 2);
      EXPECT_EQ(JVN_DoTransform(e, &in.img, &dst.img, nullptr), 2);
      EXPECT_EQ(JVN_UnInit(e), 0);
    }
  }
}

// Views of layouts the module does not reshape are checked by the library's frame rule
// when it knows the layout (a short pitch is refused) and left to the feature when it
// does not (the slender face draws nothing there).
TEST(JvnTransform, RegionCallChecksViewsOfOtherLayouts) {
  JvnEngine* e = nullptr;
  ASSERT_EQ(JVN_Init(nullptr, JVN_FEATURE_SLENDER, 2, &e), 0);
  std::vector<uint8_t> bytes(64 * 56 * 2, 9);
  VSVL_OFFSCREEN v{};
  v.i32Width = 64, v.i32Height = 56, v.ppu8Plane[0] = bytes.data();
  const Rect rc{0, 0, 64, 56};
  v.u32PixelFormat = JVN_FMT_RGB565, v.pi32Pitch[0] = 127;
  EXPECT_EQ(JVN_DoTransform(e, &v, nullptr, &rc), 2);
  v.u32PixelFormat = 0x777, v.pi32Pitch[0] = 128;
  EXPECT_EQ(JVN_DoTransform(e, &v, nullptr, &rc), 0);
  for (uint8_t b : bytes) ASSERT_EQ(b, 9);
  EXPECT_EQ(JVN_UnInit(e), 0);
}

// The eye pass takes every eye rectangle that lies inside the region, also one on its
// left and top sides or on its right and bottom sides, and one 8 pixels wide (not
// sharpened: its enlargement is kept).
TEST(JvnTransform, EyePassTakesEyesOnTheRegionsSides) {
  struct Case {
    int32_t feature, mode;
    Rect eyes[2];  // frame pixels; the region is 10, 10 - 74, 66
  } cases[] = {{JVN_FEATURE_EYES, 1, {{10, 10, 40, 40}, {44, 36, 74, 66}}},
               {JVN_FEATURE_SLENDER_AND_EYES, 2, {{20, 20, 28, 44}, {44, 20, 70, 28}}}};  // 8 wide, 8 high
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "feature " << c.feature << " mode " << c.mode);
    JvnEngine* e = nullptr;
    ASSERT_EQ(JVN_Init(nullptr, c.feature, c.mode, &e), 0);
    e->intensity1 = c.feature == JVN_FEATURE_EYES ? 100 : 0;
    e->intensity2 = 100;
    e->regions->count = 1;
    e->regions->rects[0] = Rect{10, 10, 74, 66};
    e->regions->rects[1] = c.eyes[0], e->regions->rects[2] = c.eyes[1];
    const jvntest::Image src = RandomImage(0x801, 64, 56, 41);
    jvntest::Image work = src;
    EXPECT_EQ(JVN_DoTransform(e, &work.img, nullptr, &e->regions->rects[0]), 0);
    for (const Rect& eye : c.eyes) {
      int32_t changed = 0;
      for (int32_t y = eye.top - 10; y < eye.bottom - 10; ++y)
        for (int32_t x = eye.left - 10; x < eye.right - 10; ++x) changed += work.Y(x, y) != src.Y(x, y);
      EXPECT_GT(changed, 0) << "eye at " << eye.left << "," << eye.top;
    }
    EXPECT_EQ(JVN_UnInit(e), 0);
  }
}

// In mode 2 the eye engine sharpens each enlarged eye of more than 8 pixels a side:
// its luma there is the mode-1 result sharpened (strength 0.5), its chroma the mode-1
// chroma; an eye of 8 rows keeps the mode-1 result.
TEST(JvnTransform, ModeTwoEyesAreTheModeOneEyesSharpened) {
  const Rect eyes[2] = {{14, 14, 23, 23}, {34, 20, 70, 28}};  // 9 x 9, and 36 x 8
  const jvntest::Image src = RandomImage(0x801, 64, 56, 43);
  jvntest::Image out[2] = {src, src};
  for (int32_t mode = 1; mode <= 2; ++mode) {
    JvnEngine* e = nullptr;
    ASSERT_EQ(JVN_Init(nullptr, JVN_FEATURE_EYES, mode, &e), 0);
    e->intensity1 = 100;
    e->regions->count = 1;
    e->regions->rects[0] = Rect{10, 10, 74, 66};
    e->regions->rects[1] = eyes[0], e->regions->rects[2] = eyes[1];
    EXPECT_EQ(JVN_DoTransform(e, &out[mode - 1].img, nullptr, &e->regions->rects[0]), 0);
    EXPECT_EQ(JVN_UnInit(e), 0);
  }
  jvntest::Image want = out[0];
  const Rect& eye = eyes[0];
  const int32_t ex = eye.left - 10, ey = eye.top - 10, pitch = want.img.pi32Pitch[0];
  jvnSharpenEdge_YUVPlanar(out[0].img.ppu8Plane[0] + ey * pitch + ex, 9, 9, pitch,
                           want.img.ppu8Plane[0] + ey * pitch + ex, pitch, 0.5f);
  EXPECT_TRUE(want.bytes != out[0].bytes) << "the sharpening moves some pixel of the eye";
  EXPECT_TRUE(want.bytes == out[1].bytes);
  // Into an output view (a copy of the input) both views end with the sharpened eyes.
  JvnEngine* e = nullptr;
  ASSERT_EQ(JVN_Init(nullptr, JVN_FEATURE_EYES, 2, &e), 0);
  e->intensity1 = 100;
  e->regions->count = 1;
  e->regions->rects[0] = Rect{10, 10, 74, 66};
  e->regions->rects[1] = eyes[0], e->regions->rects[2] = eyes[1];
  jvntest::Image in = src, to = src;
  EXPECT_EQ(JVN_DoTransform(e, &in.img, &to.img, &e->regions->rects[0]), 0);
  EXPECT_TRUE(to.bytes == want.bytes);
  EXPECT_TRUE(in.bytes == want.bytes);
  EXPECT_EQ(JVN_UnInit(e), 0);
  // The combined engine (its slender face off) sharpens into the input view only: the
  // output view keeps the enlarged eyes.
  ASSERT_EQ(JVN_Init(nullptr, JVN_FEATURE_SLENDER_AND_EYES, 2, &e), 0);
  e->intensity1 = 0, e->intensity2 = 100;
  e->regions->count = 1;
  e->regions->rects[0] = Rect{10, 10, 74, 66};
  e->regions->rects[1] = eyes[0], e->regions->rects[2] = eyes[1];
  in = src, to = src;
  EXPECT_EQ(JVN_DoTransform(e, &in.img, &to.img, &e->regions->rects[0]), 0);
  EXPECT_TRUE(to.bytes == out[0].bytes);
  for (int32_t y = 0; y < 56; ++y)
    for (int32_t x = 0; x < 64; ++x) ASSERT_EQ(in.Y(x, y), want.Y(x, y)) << x << "," << y;
  EXPECT_EQ(JVN_UnInit(e), 0);
}
