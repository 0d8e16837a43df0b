#include "vfm_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <random>
#include <vector>

#include "vfm_mask.h"

namespace {

std::vector<int32_t> v(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

struct Plane {
  int w, h, pitch;
  std::vector<uint8_t> data;
  Plane(int width, int height, uint8_t fill = 0) : w(width), h(height), pitch((width + 3) & ~3), data(pitch * height, fill) {}
  uint8_t& operator()(int x, int y) { return data[y * pitch + x]; }
  ImgMask mask() { return ImgMask{data.data(), pitch, w, h}; }
  std::vector<std::pair<int, int>> written(uint8_t value) {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if ((*this)(x, y) == value) out.push_back({x, y});
    return out;
  }
};

// Independent 4-connected flood fill: which pixels are reachable from the seed over
// pixels where `ok` holds. The scan-line fill never leaves its seed sideways (the
// seed's row is reached only from the rows above and below); `scanLine` models that.
std::vector<uint8_t> reach(int w, int h, int sx, int sy, const std::function<bool(int, int)>& ok,
                           bool scanLine = false) {
  std::vector<uint8_t> seen(w * h, 0);
  if (!ok(sx, sy)) return seen;
  std::deque<std::pair<int, int>> q{{sx, sy}};
  seen[sy * w + sx] = 1;
  while (!q.empty()) {
    auto [x, y] = q.front();
    q.pop_front();
    const int nb[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
    for (auto& n : nb) {
      if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h || seen[n[1] * w + n[0]] || !ok(n[0], n[1])) continue;
      if (scanLine && x == sx && y == sy && n[1] == y) continue;
      seen[n[1] * w + n[0]] = 1;
      q.push_back({n[0], n[1]});
    }
  }
  return seen;
}

uint32_t plusOne(uint32_t p) { return p + 1; }

TEST(VfmGrayLine, ThinLineAndClipping) {
  Plane p(6, 4);
  const Point a{0, 0}, b{4, 2};
  vfmDrawLineInGray(p.data.data(), p.pitch, p.w, p.h, &a, &b, 9, 0);
  EXPECT_EQ(p.written(9), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}));
  // Reversed ends give the same pixels; equal ends draw nothing.
  Plane q(6, 4);
  vfmDrawLineInGray(q.data.data(), q.pitch, q.w, q.h, &b, &a, 9, 0);
  EXPECT_EQ(q.written(9), p.written(9));
  vfmDrawLineInGray(q.data.data(), q.pitch, q.w, q.h, &a, &a, 7, 0);
  vfmDrawLineInGray(q.data.data(), q.pitch, q.w, q.h, &a, &a, 7, 2);
  EXPECT_TRUE(q.written(7).empty());

  // Ends outside the plane: only the pixels inside are written, for every width.
  for (int t : {0, 1, 3}) {
    Plane guard(8, 6);
    std::vector<uint8_t> fence(64, 0xEE);
    const Point far0{-20, -7}, far1{30, 12}, tall0{3, -9}, tall1{5, 40};
    vfmDrawLineInGray(guard.data.data(), guard.pitch, guard.w, guard.h, &far0, &far1, 5, t);
    vfmDrawLineInGray(guard.data.data(), guard.pitch, guard.w, guard.h, &tall0, &tall1, 6, t);
    EXPECT_FALSE(guard.written(5).empty()) << t;
    EXPECT_FALSE(guard.written(6).empty()) << t;
  }
}

TEST(VfmGrayLine, WideLinesAndDiagonal) {
  Plane p(7, 7);
  const Point a{1, 1}, b{5, 5};
  vfmDrawLineInGray(p.data.data(), p.pitch, p.w, p.h, &a, &b, 3, 1);
  // Diagonal: each column x in 1..5 gets rows x-1..x+1.
  for (int x = 0; x < 7; ++x)
    for (int y = 0; y < 7; ++y) EXPECT_EQ(p(x, y) == 3, x >= 1 && x <= 5 && y >= x - 1 && y <= x + 1) << x << "," << y;
  Plane s(7, 7);
  const Point c{3, 0}, d{4, 6};
  vfmDrawLineInGray(s.data.data(), s.pitch, s.w, s.h, &c, &d, 4, 1);
  // Steep line: each row y gets columns x-1..x+1 with x = (y*1 + 3*6)/6.
  for (int y = 0; y < 7; ++y) {
    const int x = (y + 18) / 6;
    for (int c2 = 0; c2 < 7; ++c2) EXPECT_EQ(s(c2, y) == 4, c2 >= x - 1 && c2 <= x + 1) << y;
  }
  // A wide flat line running past both side edges: columns 0..6 get rows 2..4, and
  // the pitch's padding column (7) is left alone.
  Plane f(7, 7);
  const Point e{-2, 3}, g{9, 3};
  vfmDrawLineInGray(f.data.data(), f.pitch, f.w, f.h, &e, &g, 5, 1);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < f.pitch; ++x) EXPECT_EQ(f(x, y), x < 7 && y >= 2 && y <= 4 ? 5 : 0) << x << "," << y;
}

// Wide lines and float lines over every pair of end points on a grid inside an
// 11 x 9 plane (the wide rows and columns clipped at the borders: nothing lands in
// the pitch's padding or below the last row).
TEST(VfmGrayLine, EveryEndPairFollowsTheLineRules) {
  const int W = 11, H = 9;
  auto wide = [&](Plane& p, int x0, int y0, int x1, int y1, int t) {
    if (x0 == x1 && y0 == y1) return;
    const int adx = std::abs(x1 - x0), ady = std::abs(y1 - y0);
    if (ady <= adx) {
      const int s = ((x1 - x0) > 0) == ((y1 - y0) > 0) ? 1 : -1;
      for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) {
        const int y = adx == ady ? y0 + s * (x - x0) : ((x - x0) * (y1 - y0) + y0 * (x1 - x0)) / (x1 - x0);
        for (int r = std::max(y - t, 0); r < std::min(y + t + 1, H); ++r) p(x, r) = 1;
      }
    } else {
      for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) {
        const int x = ((y - y0) * (x1 - x0) + x0 * (y1 - y0)) / (y1 - y0);
        for (int c = std::max(x - t, 0); c < std::min(x + t + 1, W); ++c) p(c, y) = 1;
      }
    }
  };
  auto thin = [&](Plane& p, int x0, int y0, int x1, int y1) {
    if (x0 == x1 && y0 == y1) return;
    const bool alongX = std::abs(x1 - x0) > std::abs(y1 - y0);
    const bool swap = alongX ? x1 < x0 : y1 < y0;
    const int xs = swap ? x1 : x0, ys = swap ? y1 : y0, xe = swap ? x0 : x1, ye = swap ? y0 : y1;
    if (alongX) {
      const int step = (ye - ys) * 32768 / (xe - xs);
      for (int x = xs, a = ys * 32768; x < xe; ++x) p(x, (a += step) >> 15) = 1;
    } else {
      const int step = (xe - xs) * 32768 / (ye - ys);
      for (int y = ys, a = xs * 32768; y < ye; ++y) p((a += step) >> 15, y) = 1;
    }
    p(xe, ye) = 1;
  };
  // The mask outline's line: from the upper (or left) end, truncated quotients.
  auto maskLine = [&](Plane& p, int x0, int y0, int x1, int y1) {
    if (std::abs(y1 - y0) >= std::abs(x1 - x0)) {
      if (y0 == y1) return;
      const int xs = y0 < y1 ? x0 : x1, ys = std::min(y0, y1), xe = y0 < y1 ? x1 : x0, ye = std::max(y0, y1);
      for (int y = ys; y <= ye; ++y) p((xs * (ye - ys) + (y - ys) * (xe - xs)) / (ye - ys), y) += 1;
    } else {
      const int xs = std::min(x0, x1), ys = x0 < x1 ? y0 : y1, xe = std::max(x0, x1), ye = x0 < x1 ? y1 : y0;
      for (int x = xs; x <= xe; ++x) p(x, (ys * (xe - xs) + (x - xs) * (ye - ys)) / (xe - xs)) += 1;
    }
  };
  int scale = 4;
  auto toPixel = [&](int c) { return c >= 0 ? (c + scale / 2) / scale : (c - scale / 2 - 1) / scale; };
  auto floatLine = [&](Plane& q, int ax, int ay, int bx, int by) {
    auto p = [&](int x, int y) -> uint8_t& {  // pixels off the plane land in a dummy
      static uint8_t off;
      return x >= 0 && y >= 0 && x < W && y < H ? q(x, y) : off;
    };
    int xs = toPixel(ax), ys = toPixel(ay), xe = toPixel(bx), ye = toPixel(by);
    if (xs == xe && ys == ye) {
      p(xs, ys) = 1;
      return;
    }
    auto rounded = [](int n, int d) { return (n >= 0 ? n + d / 2 : n - d / 2 - 1) / d; };
    if (std::abs(xe - xs) > std::abs(ye - ys)) {
      if (xe < xs) std::swap(xs, xe), std::swap(ys, ye);
      const int step = rounded((ye - ys) * 32768, xe - xs);
      for (int x = xs, a = ys * 32768 + 0x4000; x <= xe; ++x, a += step) p(x, a >> 15) = 1;
    } else {
      if (ye < ys) std::swap(xs, xe), std::swap(ys, ye);
      const int step = rounded((xe - xs) * 32768, ye - ys);
      for (int y = ys, a = xs * 32768 + 0x4000; y <= ye; ++y, a += step) p(a >> 15, y) = 1;
    }
  };
  int failures = 0;
  for (int x0 = 0; x0 < W; x0 += 2)
    for (int y0 = 0; y0 < H; y0 += 2)
      for (int x1 = 1; x1 < W; x1 += 3)
        for (int y1 = 0; y1 < H; y1 += 1) {
          const Point a{x0, y0}, b{x1, y1};
          for (int t : {0, 1, 2}) {
            Plane got(W, H + 1), want(W, H + 1);  // a guard row below the plane, and the pitch's padding
            vfmDrawLineInGray(got.data.data(), got.pitch, W, H, &a, &b, 1, t);
            if (t == 0) {
              thin(want, x0, y0, x1, y1);
            } else {
              wide(want, x0, y0, x1, y1, t);
            }
            if (got.data != want.data && ++failures < 5) ADD_FAILURE() << x0 << "," << y0 << " " << x1 << "," << y1 << " t " << t;
          }
          {
            Plane got(W, H), want(W, H);
            vfmMaskDrawLine(got.data.data(), got.pitch, x0, y0, x1, y1, plusOne, 0);
            maskLine(want, x0, y0, x1, y1);
            if (got.data != want.data && ++failures < 5) ADD_FAILURE() << "mask " << x0 << "," << y0 << " " << x1 << "," << y1;
          }
          // The same ends in quarter pixels, moved by up to a pixel either way.
          // Ends just left of or above the plane round the negative way; the pixels off
          // the plane are not drawn.
          for (int sc : {4, 2, 1}) {
            scale = sc;
            const Point fa{sc * x0 + (x1 % 3) - 1 - (x0 == 0 ? 3 * sc : 0), sc * y0 + (y1 % 4) - 1},
                fb{sc * x1 - (y0 % 3), sc * y1 + (x0 % 2) - (y1 == 0 ? 2 * sc : 0)};
            if (toPixel(fb.x) >= W || toPixel(fb.y) >= H) continue;
            Plane got(W, H), want(W, H);
            vfmDrawFloatLineInGray(got.data.data(), got.pitch, W, H, &fa, &fb, scale, 1);
            floatLine(want, fa.x, fa.y, fb.x, fb.y);
            if (got.data != want.data && ++failures < 5)
              ADD_FAILURE() << "float " << fa.x << "," << fa.y << " " << fb.x << "," << fb.y << " /" << sc;
          }
        }
  EXPECT_EQ(failures, 0);
}

TEST(VfmGrayLine, FloatLineRoundsEndsAndClips) {
  Plane p(8, 4);
  // (1.5, 0.4) and (6.4, 2.6) at scale 10 round to (2, 0) and (6, 3).
  const Point a{15, 4}, b{64, 26};
  vfmDrawFloatLineInGray(p.data.data(), p.pitch, p.w, p.h, &a, &b, 10, 8);
  // Q15 steps from row 0.5: rows 0, 1, 2, 2, 3.
  EXPECT_EQ(p.written(8), (std::vector<std::pair<int, int>>{{2, 0}, {3, 1}, {4, 2}, {5, 2}, {6, 3}}));
  Plane one(4, 4);
  const Point c{-4, 21}, d{-6, 19};  // both round to (-1, 2)
  vfmDrawFloatLineInGray(one.data.data(), one.pitch, one.w, one.h, &c, &d, 10, 8);
  EXPECT_TRUE(one.written(8).empty());
  const Point e{14, 21};
  vfmDrawFloatLineInGray(one.data.data(), one.pitch, one.w, one.h, &e, &e, 10, 8);
  EXPECT_EQ(one.written(8), (std::vector<std::pair<int, int>>{{1, 2}}));
  const Point f{-100, -30}, g{200, 50};
  vfmDrawFloatLineInGray(one.data.data(), one.pitch, one.w, one.h, &f, &g, 10, 9);
  EXPECT_FALSE(one.written(9).empty());
}

TEST(VfmSeedFill, ScanLineCases) {
  // One-row region: only the seed.
  Plane src(8, 3), dst(8, 3);
  for (int x = 0; x < 8; ++x) src(x, 1) = 1;
  ImgMask s = src.mask(), d = dst.mask();
  Rect r{};
  EXPECT_EQ(vfmMaskFillBySeed(nullptr, &s, &d, &r, 3, 1, nullptr, 1, nullptr, 200), 0);
  EXPECT_EQ(v(r), (std::vector<int32_t>{3, 1, 3, 1}));
  EXPECT_EQ(dst.written(200), (std::vector<std::pair<int, int>>{{3, 1}}));

  // Two full rows of eight: all sixteen, fifteen counted.
  Plane src2(8, 4), dst2(8, 4);
  for (int x = 0; x < 8; ++x) src2(x, 1) = src2(x, 2) = 1;
  s = src2.mask();
  d = dst2.mask();
  EXPECT_EQ(vfmMaskFillBySeed(nullptr, &s, &d, &r, 3, 1, nullptr, 1, nullptr, 200), 15);
  EXPECT_EQ(v(r), (std::vector<int32_t>{0, 1, 8, 2}));
  EXPECT_EQ(dst2.written(200).size(), 16u);

  // Seeds outside or not qualifying.
  for (auto [x, y] : {std::pair{-1, 1}, {8, 1}, {0, -1}, {0, 4}, {0, 0}})
    EXPECT_EQ(vfmMaskFillBySeed(nullptr, &s, &d, nullptr, x, y, nullptr, 1, nullptr, 100), 0);
  EXPECT_TRUE(dst2.written(100).empty());

  // Out of memory: only the seed is written.
  std::vector<uint8_t> arena(64);
  MMemMgr pool = MMemMgrCreate(arena.data(), static_cast<uint32_t>(arena.size()));
  Plane dst3(8, 4);
  d = dst3.mask();
  ASSERT_EQ(vfmMaskFillBySeed(pool, &s, &d, nullptr, 3, 1, nullptr, 1, nullptr, 100), 0);
  EXPECT_EQ(dst3.written(100), (std::vector<std::pair<int, int>>{{3, 1}}));
  MMemMgrDestroy(pool);
}

TEST(VfmSeedFill, BothFillsMatchAFloodFillOnRandomMasks) {
  std::mt19937 rng(1108);
  for (int trial = 0; trial < 60; ++trial) {
    const int w = 3 + rng() % 30, h = 3 + rng() % 20;
    Plane src(w, h), limit(w, h, 1);
    // A few overlapping rectangles of qualifying values on a non-qualifying ground,
    // so that the segment stack of the scan-line fill does not run full.
    for (uint8_t& b : src.data) b = rng() % 10;
    for (int k = 1 + rng() % 4; k > 0; --k) {
      const int x0 = rng() % w, y0 = rng() % h, x1 = x0 + 1 + rng() % (w - x0), y1 = y0 + 1 + rng() % (h - y0);
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) src(x, y) = 10 + rng() % 5;
    }
    for (uint8_t& b : limit.data) b = rng() % 9 == 0 ? 0 : 1;
    const int sx = rng() % w, sy = rng() % h;
    auto ok = [&](int x, int y) { return src(x, y) >= 10; };
    const std::vector<uint8_t> expectedScan = reach(w, h, sx, sy, ok, true);
    const std::vector<uint8_t> expected = reach(w, h, sx, sy, ok);
    const std::vector<uint8_t> expectedLimited =
        reach(w, h, sx, sy, [&](int x, int y) { return ok(x, y) && limit(x, y) != 0; });
    ImgMask s = src.mask();
    for (int which = 0; which < 3; ++which) {
      Plane dst(w, h);
      ImgMask d = dst.mask(), l = limit.mask();
      Rect r{};
      int32_t n;
      if (which == 0)
        n = vfmMaskFillBySeed(nullptr, &s, &d, &r, sx, sy, vfmfunIsMore, 9, plusOne, 0);
      else
        n = vfmMaskFillBySeedEx(nullptr, &s, &d, &r, which == 2 ? &l : nullptr, sx, sy, vfmfunIsMore, 9, plusOne, 0);
      const std::vector<uint8_t>& want = which == 2 ? expectedLimited : which == 1 ? expected : expectedScan;
      int count = 0, minX = w, minY = h, maxX = -1, maxY = -1;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const bool in = want[y * w + x] != 0;
          ASSERT_EQ(dst(x, y), in ? src(x, y) + 1 : 0) << trial << " fill " << which << " at " << x << "," << y;
          if (!in) continue;
          ++count;
          minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
        }
      if (which == 0) {
        EXPECT_EQ(n, count > 0 ? count - 1 : 0) << trial;
        if (count > 0) {
          EXPECT_EQ(r.left, minX) << trial;
          EXPECT_EQ(r.top, minY) << trial;
          EXPECT_EQ(r.bottom, maxY) << trial;
          EXPECT_LE(r.right, maxX + 1) << trial;
        }
      } else {
        EXPECT_EQ(n, count) << trial;
        if (count > 0) {
          EXPECT_EQ(v(r), (std::vector<int32_t>{minX, minY, maxX, maxY})) << trial;
        }
      }
    }
  }
}

TEST(VfmSeedFill, PixelStackFillEdgeCases) {
  Plane src(5, 5, 1), dst(5, 5), limit(5, 5, 1);
  limit(2, 2) = 0;
  ImgMask s = src.mask(), d = dst.mask(), l = limit.mask();
  EXPECT_EQ(vfmMaskFillBySeedEx(nullptr, &s, &d, nullptr, &l, 2, 2, nullptr, 1, nullptr, 7), 0);
  EXPECT_EQ(vfmMaskFillBySeedEx(nullptr, &s, &d, nullptr, nullptr, 5, 2, nullptr, 1, nullptr, 7), 0);
  EXPECT_TRUE(dst.written(7).empty());
  // Destination already at the new value: nothing written.
  Plane full(5, 5, 7);
  ImgMask f = full.mask();
  EXPECT_EQ(vfmMaskFillBySeedEx(nullptr, &s, &f, nullptr, nullptr, 0, 0, nullptr, 1, nullptr, 7), 0);
  std::vector<uint8_t> arena(256);
  MMemMgr pool = MMemMgrCreate(arena.data(), static_cast<uint32_t>(arena.size()));
  EXPECT_EQ(vfmMaskFillBySeedEx(pool, &s, &d, nullptr, nullptr, 0, 0, nullptr, 1, nullptr, 7), 0);
  EXPECT_TRUE(dst.written(7).empty());
  MMemMgrDestroy(pool);
}

TEST(VfmMaskFill, FillsEveryQualifyingByte) {
  Plane p(5, 2);
  p(0, 0) = 3, p(4, 1) = 3, p(2, 1) = 4;
  ImgMask m = p.mask();
  EXPECT_EQ(vfmMaskFill(&m, nullptr, nullptr, 3, nullptr, 3), 2);  // also when already holding the value
  EXPECT_EQ(vfmMaskFill(&m, nullptr, vfmfunIsMore, 2, plusOne, 0), 3);
  EXPECT_EQ(p(0, 0), 4);
  EXPECT_EQ(p(2, 1), 5);
}

TEST(VfmMaskConvex, DegenerateShapesDrawNothing) {
  for (auto pts : {std::vector<std::pair<int, int>>{{3, 3}}, {{1, 2}, {2, 2}, {5, 2}}, {{4, 0}, {4, 3}, {4, 5}}}) {
    Plane p(8, 8);
    for (auto [x, y] : pts) p(x, y) = 1;
    const std::vector<uint8_t> before = p.data;
    ImgMask m = p.mask();
    vfmMaskConvex(&m, nullptr, 1, nullptr, 9);
    EXPECT_EQ(p.data, before);
  }
}

TEST(VfmMaskConvex, OutlinesTheExtremePoints) {
  // Only the four extreme points of a diamond qualify: the four chains draw its
  // outline |x - 5| + |y - 5| = 4 and nothing else.
  Plane p(11, 11);
  for (auto [x, y] : {std::pair{5, 1}, {5, 9}, {1, 5}, {9, 5}}) p(x, y) = 200;
  ImgMask m = p.mask();
  vfmMaskConvex(&m, vfmfunIsMore, 100, nullptr, 150);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 11; ++x) EXPECT_EQ(p(x, y), std::abs(x - 5) + std::abs(y - 5) == 4 ? 150 : 0) << x << "," << y;

  // A value callback is applied to each outline byte's old value.
  Plane q(6, 4);
  q(0, 0) = q(5, 0) = q(0, 3) = q(5, 3) = q(2, 1) = 200;
  m = q.mask();
  vfmMaskConvex(&m, vfmfunIsMore, 100, plusOne, 0);
  for (int x = 0; x < 6; ++x) {
    // Corners lie on a row and a column segment and are written twice.
    EXPECT_EQ(q(x, 0), x == 0 || x == 5 ? 202 : 1) << x;
    EXPECT_EQ(q(x, 3), x == 0 || x == 5 ? 202 : 1) << x;
  }
  EXPECT_EQ(q(0, 1), 1);
  EXPECT_EQ(q(5, 2), 1);
  EXPECT_EQ(q(2, 1), 200);
}

TEST(VfmFillHollow, MatchesHolesOfRandomMasks) {
  std::mt19937 rng(31);
  for (int trial = 0; trial < 40; ++trial) {
    const int w = 4 + rng() % 24, h = 4 + rng() % 16;
    // Outlines and blocks of random rectangles: their insides are holes unless another
    // shape opens them.
    Plane p(w, h);
    for (int k = 1 + rng() % 4; k > 0; --k) {
      const int x0 = rng() % w, y0 = rng() % h, x1 = x0 + rng() % (w - x0), y1 = y0 + rng() % (h - y0);
      const bool solid = rng() % 3 == 0;
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
          if (solid || x == x0 || x == x1 || y == y0 || y == y1) p(x, y) = 255;
      if (rng() % 4 == 0) p(x0 + (x1 - x0) / 2, y0) = 0;  // an opening
    }
    const Plane before = p;
    // Reference: background (value 0 < 128) reachable from the border stays; every
    // other background pixel is a hole.
    std::vector<uint8_t> outside(w * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (!(x == 0 || y == 0 || x == w - 1 || y == h - 1) || before.data[y * p.pitch + x] != 0) continue;
        const std::vector<uint8_t> r =
            reach(w, h, x, y, [&](int xx, int yy) { return before.data[yy * p.pitch + xx] < 128; }, true);
        for (int i = 0; i < w * h; ++i) outside[i] |= r[i];
      }
    ASSERT_EQ(vfmFillHollowInGray(nullptr, p.data.data(), p.pitch, w, h, vfmfunIsLess, 128, 99), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t was = before.data[y * p.pitch + x];
        const uint8_t want = was == 0 && !outside[y * w + x] ? 99 : was;
        ASSERT_EQ(p(x, y), want) << trial << " at " << x << "," << y;
      }
  }
  // A ring: inside filled, outside kept; out of memory gives -201 and writes nothing.
  Plane ring(7, 7);
  for (int i = 1; i <= 5; ++i) ring(i, 1) = ring(i, 5) = ring(1, i) = ring(5, i) = 255;
  Plane copy = ring;
  ASSERT_EQ(vfmFillHollowInGray(nullptr, ring.data.data(), ring.pitch, 7, 7, vfmfunIsLess, 128, 77), 0);
  EXPECT_EQ(ring.written(77).size(), 9u);
  EXPECT_EQ(ring(0, 0), 0);
  std::vector<uint8_t> arena(32);
  MMemMgr pool = MMemMgrCreate(arena.data(), static_cast<uint32_t>(arena.size()));
  EXPECT_EQ(vfmFillHollowInGray(pool, copy.data.data(), copy.pitch, 7, 7, vfmfunIsLess, 128, 77), -201);
  EXPECT_TRUE(copy.written(77).empty());
  // No size: nothing to do, not even the temporary mask (the tiny pool cannot hold one).
  EXPECT_EQ(vfmFillHollowInGray(pool, copy.data.data(), copy.pitch, 0, 7, vfmfunIsLess, 128, 77), 0);
  EXPECT_EQ(vfmFillHollowInGray(pool, copy.data.data(), copy.pitch, 7, 0, vfmfunIsLess, 128, 77), 0);
  MMemMgrDestroy(pool);
  // A channel that reaches the border only on the right column, or only on the left,
  // is outside: the seeds on that column at rows 3 and 4 reach row 4 (a seed's own
  // row is reached from the rows next to it).
  for (int side : {0, 6}) {
    Plane channel(7, 7, 255);
    for (int x = 1; x <= 5; ++x) channel(x, 4) = 0;
    channel(side, 3) = channel(side, 4) = 0;
    ASSERT_EQ(vfmFillHollowInGray(nullptr, channel.data.data(), channel.pitch, 7, 7, vfmfunIsLess, 128, 77), 0);
    EXPECT_TRUE(channel.written(77).empty()) << side;
  }
  // One row without a zero byte: no border fill starts, so its qualifying bytes are filled.
  Plane row(5, 1, 5);
  row(3, 0) = 200;
  ASSERT_EQ(vfmFillHollowInGray(nullptr, row.data.data(), row.pitch, 5, 1, vfmfunIsLess, 128, 66), 0);
  EXPECT_EQ(row.written(66).size(), 4u);
  EXPECT_EQ(row(3, 0), 200);
}

TEST(VfmMaskMorph, CopiesThenFiltersAndRefusesSizeMismatch) {
  Plane src(6, 5), dst(6, 5, 9), other(5, 5, 9);
  src(2, 2) = 200;
  ImgMask s = src.mask(), d = dst.mask(), o = other.mask();
  ASSERT_EQ(vfmMaskDilate(nullptr, &s, &d, 1), 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(dst(x, y), std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1 ? 200 : 0);
  ASSERT_EQ(vfmMaskErode(nullptr, &s, &d, 1), 0);
  EXPECT_TRUE(dst.written(200).empty());
  const std::vector<uint8_t> before = other.data;
  EXPECT_EQ(vfmMaskErode(nullptr, &s, &o, 1), -1);
  EXPECT_EQ(vfmMaskDilate(nullptr, &s, &o, 1), -1);
  EXPECT_EQ(other.data, before);
}

}  // namespace
