// Blob filters of the deblemish candidates through the shared library: the
// keep-or-erase rules of each filter on small planes, and the region grower's
// component count against scipy's labelling of a random plane.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>

#include "retouch_lib.h"
#include "rt31_types.h"
#include "vfs_blobs.h"

namespace {

struct Plane {
  int32_t w, h;
  std::vector<uint8_t> px;
  std::vector<int32_t> list;
  Plane(int32_t width, int32_t height) : w(width), h(height), px(width * height, 0), list(2 * 65536) {}
  uint8_t& at(int32_t x, int32_t y) { return px[y * w + x]; }
  void Line(int32_t x0, int32_t y0, int32_t n) {
    for (int32_t i = 0; i < n; ++i) at(x0 + i, y0) = 10;
  }
};

TEST(VfsBlobs, FilterRules) {
  // A 3-pixel L (box 2 x 2, r 20): 50 * 65503 + 50 * 65536 * 3 / 4 -> kept up to threshold 87.
  for (int32_t thr : {87, 88}) {
    Plane p(40, 40);
    p.at(2, 2) = p.at(3, 2) = p.at(2, 3) = 10;
    LIB(RT31FilterBlob)(p.px.data(), 40, 40, 40, p.list.data(), 65536, 10, 20, 100, thr, 1);
    EXPECT_EQ(p.at(2, 2), thr == 87 ? 20 : 255) << thr;
  }
  // 10 x 1: wider than 9, erased by the small-spot filter.
  Plane a(40, 40);
  a.Line(2, 2, 10);
  LIB(RT31FilterBlob)(a.px.data(), 40, 40, 40, a.list.data(), 65536, 10, 20, 100, 0, 1);
  EXPECT_EQ(a.at(5, 2), 255);
  // 15 x 1: wider than 14 and not below the limit, kept by the compact-spot remover whatever the threshold.
  for (int32_t thr : {0, 1000}) {
    Plane b(40, 40);
    b.Line(2, 2, 15);
    LIB(RT31FilterBlob8Con)(b.px.data(), 40, 40, 40, b.list.data(), 65536, 10, 20, 10, thr, 1);
    EXPECT_EQ(b.at(5, 2), 20) << thr;
  }
  // A 3 x 3 square scores 40 * 65503 + 60 * 65536 = 6552280: kept when T reaches it. In the zone
  // T = ((282 * threshold) >> 8) * 65536 (threshold 91 gives 100, 90 gives 99), outside threshold * 65536.
  struct Square {
    int32_t x0, y0, thr;
    bool kept;
  } squares[] = {{15, 22, 91, true}, {15, 22, 90, false}, {2, 2, 100, true}, {2, 2, 99, false}};
  for (const Square& q : squares) {
    Plane e(40, 40);
    for (int32_t y = 0; y < 3; ++y) e.Line(q.x0, q.y0 + y, 3);
    LIB(RT31FilterBlob8Con)(e.px.data(), 40, 40, 40, e.list.data(), 65536, 10, 20, 4, q.thr, 1);
    EXPECT_EQ(e.at(q.x0 + 1, q.y0 + 1), q.kept ? 20 : 255) << q.x0 << " " << q.thr;
  }
  // Zone (code 1, lower): (10, 20, 30, 30) for 40 x 40; a seed on its left edge is outside, so the full limit holds.
  int32_t z[4];
  LIB(RT31BlobZoneLower)(40, 40, z);
  EXPECT_EQ(z[0], 10);
  EXPECT_EQ(z[1], 20);
  for (int32_t x0 : {10, 11}) {
    Plane c(40, 40);
    c.at(x0, 25) = c.at(x0 + 1, 25) = c.at(x0, 26) = c.at(x0 + 1, 26) = 10;  // 4 pixels, limit 6 or 3 in the zone
    LIB(RT31FilterBlob)(c.px.data(), 40, 40, 40, c.list.data(), 65536, 10, 20, 6, 0, 1);
    EXPECT_EQ(c.at(x0, 25), x0 == 10 ? 20 : 255) << x0;
  }
  // Minimum size.
  Plane d(20, 20);
  d.Line(1, 1, 3);
  d.Line(1, 5, 5);
  LIB(RT31FilterBlob4Con)(d.px.data(), 20, 20, 20, d.list.data(), 65536, 4, 10, 30);
  EXPECT_EQ(d.at(1, 1), 255);
  EXPECT_EQ(d.at(1, 5), 30);
  // Similar to the surroundings: erased; a dark spot on bright skin stays. The seed list gets limit + 1 entries.
  for (int32_t spot : {150, 60}) {
    Plane e(20, 20);
    std::vector<uint8_t> img(400, 150);
    std::fill(e.px.begin(), e.px.end(), 255);
    for (int32_t y = 8; y < 11; ++y)
      for (int32_t x = 8; x < 11; ++x) e.at(x, y) = 10, img[y * 20 + x] = static_cast<uint8_t>(spot);
    e.at(2, 2) = 10, e.at(15, 15) = 10;
    std::vector<int32_t> seeds(1 + 2 * 2, 0);
    LIB(RT31FilterSimilar)(img.data(), 20, e.px.data(), 20, 20, 20, e.list.data(), 65536, 10, 40, seeds.data(), 1);
    EXPECT_EQ(seeds[0], 2);
    EXPECT_EQ(e.at(9, 9), spot == 150 ? 255 : 40) << spot;
    EXPECT_EQ(e.at(15, 15), 10);  // past the list's room: neither listed nor grown
  }
  // Delete from a seed.
  Plane f(10, 10);
  f.Line(0, 0, 6);
  ASSERT_EQ(LIB(RT31DeleteBlob4Con)(nullptr, f.px.data(), 10, 10, 10, 10, 3, 0), 0);
  EXPECT_EQ(f.at(0, 0), 255);
  EXPECT_EQ(f.at(5, 0), 255);
}

// Component count of the grower (4-connected) against scipy.ndimage.label; 0 without Python.
TEST(VfsBlobs, ComponentCountMatchesScipy) {
  const int32_t w = 97, h = 61;
  Plane p(w, h);
  std::mt19937 rng(12);
  for (auto& v : p.px) v = rng() % 100 < 45 ? 10 : 0;
  const std::string path = testing::TempDir() + "vfs_blobs.pgm";
  {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << w << " " << h << "\n255\n";
    out.write(reinterpret_cast<const char*>(p.px.data()), static_cast<std::streamsize>(p.px.size()));
  }
  const std::string cmd = "/usr/bin/python3 -c \"import numpy as np, scipy.ndimage as nd; d=open('" + path +
                          "','rb').read().split(maxsplit=4); a=np.frombuffer(d[4],np.uint8).reshape(" +
                          std::to_string(h) + "," + std::to_string(w) + "); print(nd.label(a==10)[1])\"";
  FILE* f = popen(cmd.c_str(), "r");
  int ref = -1;
  if (f) {
    if (fscanf(f, "%d", &ref) != 1) ref = -1;
    pclose(f);
  }
  int32_t count = 0;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      if (p.at(x, y) != 10) continue;
      LIB(RT31ExtractBlob_4Con)(&p.at(x, y), w, w, h, p.list.data(), 65536, nullptr, 10, 20, nullptr, x, y);
      ++count;
    }
  }
  printf("components: %d, scipy %d\n", count, ref);
  if (ref < 0) GTEST_SKIP() << "scipy is not available";
  EXPECT_EQ(count, ref);
}

// ---- The filters against their rules on random planes, with a grower written from its rule.

const int32_t kShapeRef[21] = {0,     4171,  8321,  12430, 16480, 20452, 24332, 28107, 31767, 35302, 38708,
                               41980, 45117, 48119, 50987, 53723, 56331, 58815, 61179, 63429, 65503};

struct RefRegion {
  std::vector<std::pair<int32_t, int32_t>> px;  // offsets from the seed, in visiting order
  int32_t box[4] = {0, 0, 0, 0};
};

// First-in first-out growth from (sx, sy) over [0, w) x [0, h) of target pixels: visited
// pixels take the fill, queued ones 254; no queueing once the next write position plus 4
// reaches the capacity.
RefRegion RefGrow(std::vector<uint8_t>& p, int32_t pitch, int32_t w, int32_t h, int32_t cap, uint8_t target,
                  uint8_t fill, int32_t ox, int32_t oy, int32_t sx, int32_t sy) {
  RefRegion g;
  std::vector<std::pair<int32_t, int32_t>> q;
  if (cap >= 1) q.push_back({0, 0});
  auto at = [&](int32_t x, int32_t y) -> uint8_t& { return p[(oy + sy + y) * pitch + ox + sx + x]; };
  for (size_t head = 0; head < q.size(); ++head) {
    const auto [dx, dy] = q[head];
    at(dx, dy) = fill;
    g.px.push_back({dx, dy});
    g.box[0] = std::min(g.box[0], dx), g.box[1] = std::min(g.box[1], dy);
    g.box[2] = std::max(g.box[2], dx), g.box[3] = std::max(g.box[3], dy);
    if (static_cast<int32_t>(q.size()) + 4 >= cap) continue;
    const int32_t nb[4][2] = {{dx, dy - 1}, {dx - 1, dy}, {dx + 1, dy}, {dx, dy + 1}};
    for (const auto& n : nb) {
      const int32_t ax = sx + n[0], ay = sy + n[1];
      if (ax < 0 || ay < 0 || ax >= w || ay >= h || at(n[0], n[1]) != target) continue;
      at(n[0], n[1]) = 254;
      q.push_back({n[0], n[1]});
    }
  }
  return g;
}

int64_t RefScore(const RefRegion& g, int64_t shape, int64_t fillW) {
  const int64_t bw = g.box[2] - g.box[0] + 1, bh = g.box[3] - g.box[1] + 1;
  const int64_t r = std::min<int64_t>(20, 20 * std::min(bw, bh) / std::max(bw, bh));
  return shape * kShapeRef[r] + fillW * 65536 * static_cast<int64_t>(g.px.size()) / (bw * bh);
}

void RefZone(int32_t w, int32_t h, int32_t o, int32_t* z) {
  const int32_t t[4][4] = {{w / 2, h / 4, 3 * w / 4, 3 * h / 4}, {w / 4, h / 4, w / 2, 3 * h / 4},
                           {w / 4, h / 4, 3 * w / 4, h / 2}, {w / 4, h / 2, 3 * w / 4, 3 * h / 4}};
  const int32_t* s = t[o >= 2 && o <= 4 ? o - 2 : 3];
  for (int i = 0; i < 4; ++i) z[i] = s[i];
}

TEST(VfsBlobs, FiltersAgainstTheirRulesOnRandomPlanes) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    auto U = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    const int32_t w = U(8, 48), h = U(8, 40), pitch = w + U(0, 3);
    const uint8_t target = 10, fill = 20;
    // Blobs of the target of many sizes and shapes on a background of 0 and a few other values.
    std::vector<uint8_t> px(static_cast<size_t>(pitch) * h, 0);
    for (int k = U(3, 25); k > 0; --k) {
      const int32_t bx = U(0, w - 1), by = U(0, h - 1), bw = U(1, 16), bh = U(1, 16), dens = U(5, 10);
      for (int32_t y = by; y < std::min(h, by + bh); ++y)
        for (int32_t x = bx; x < std::min(w, bx + bw); ++x)
          if (U(1, 10) <= dens) px[y * pitch + x] = target;
    }
    for (int k = U(0, 10); k > 0; --k) px[U(0, h - 1) * pitch + U(0, w - 1)] = static_cast<uint8_t>(U(0, 3) * 30);
    const int32_t which = static_cast<int32_t>(seed % 4), o = U(0, 5), limit = U(1, 120), thr = U(40, 110);
    const int32_t cap = U(0, 3) == 0 ? U(1, 40) : 2 * w * h;
    std::vector<uint8_t> want = px, got = px;
    int32_t z[4];
    RefZone(w, h, o, z);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        if (want[y * pitch + x] != target) continue;
        const RefRegion g = RefGrow(want, pitch, w, h, cap, target, fill, 0, 0, x, y);
        const int64_t n = static_cast<int64_t>(g.px.size());
        const int32_t bw = g.box[2] - g.box[0] + 1, bh = g.box[3] - g.box[1] + 1;
        const bool in = z[0] < x && x < z[2] && z[1] < y && y < z[3];
        bool keep = true;
        if (which == 0) {
          const int32_t lim = in ? limit / 2 : limit;
          keep = n > 2 && n <= lim && bw <= 9 && bh <= 9 && int64_t(thr) * 65536 <= RefScore(g, 50, 50);
        } else if (which == 1) {
          const int32_t lim = in ? limit / 2 : limit;
          const int64_t T = int64_t(in ? (282 * thr) >> 8 : thr) * 65536;
          keep = n >= lim && (bw > 14 || bh > 14 || T >= RefScore(g, 40, 60));
        } else {
          keep = n >= limit / 4;
        }
        if (!keep)
          for (const auto& d : g.px) want[(y + d.second) * pitch + x + d.first] = 255;
      }
    std::vector<int32_t> list(2 * static_cast<size_t>(std::max(cap, 1)) + 8);
    if (which == 0) LIB(RT31FilterBlob)(got.data(), pitch, w, h, list.data(), cap, target, fill, limit, thr, o);
    if (which == 1) LIB(RT31FilterBlob8Con)(got.data(), pitch, w, h, list.data(), cap, target, fill, limit, thr, o);
    if (which >= 2) LIB(RT31FilterBlob4Con)(got.data(), pitch, w, h, list.data(), cap, limit / 4, target, fill);
    ASSERT_EQ(got, want) << "seed " << seed << " filter " << which;
  }
}

// The mask filter over a window and the filter of regions like their surroundings, against
// their rules on random planes.
TEST(VfsBlobs, MaskAndSurroundingsFiltersAgainstTheirRules) {
  for (uint32_t seed = 1; seed <= 160; ++seed) {
    std::mt19937 rng(seed);
    auto U = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    const int32_t W = U(10, 40), H = U(10, 32), pitch = W + U(0, 3);
    const uint8_t target = 90, fill = 100;
    std::vector<uint8_t> px(static_cast<size_t>(pitch) * H, 0), img(static_cast<size_t>(W) * H), mk(px.size());
    for (int k = U(3, 20); k > 0; --k) {
      const int32_t bx = U(0, W - 1), by = U(0, H - 1), bw = U(1, 8), bh = U(1, 8);
      for (int32_t y = by; y < std::min(H, by + bh); ++y)
        for (int32_t x = bx; x < std::min(W, bx + bw); ++x) px[y * pitch + x] = U(0, 5) ? target : 64;
    }
    for (size_t i = 0; i < px.size(); ++i)
      if (px[i] == 0 && U(0, 2) == 0) px[i] = 255;
    for (auto& v : img) v = static_cast<uint8_t>(U(100, 110 + static_cast<int>(seed % 40)));
    for (auto& v : mk) v = static_cast<uint8_t>(U(0, 2) == 0 ? 0 : 7);
    const int32_t cap = 2 * W * H;
    std::vector<int32_t> list(2 * static_cast<size_t>(cap) + 8);
    if (seed % 2) {
      // Connect2Mask over a window: regions grown relative to the window origin.
      const int32_t wx = U(0, W / 3), wy = U(0, H / 3), gw = W - wx - U(0, 3), gh = H - wy - U(0, 3);
      const int32_t sw = U(1, gw), sh = U(1, gh), pct = U(0, 100);
      std::vector<uint8_t> want = px, got = px;
      for (int32_t y = 0; y < sh; ++y)
        for (int32_t x = 0; x < sw; ++x) {
          if (want[(wy + y) * pitch + wx + x] != target) continue;
          const RefRegion g = RefGrow(want, pitch, gw, gh, cap, target, fill, wx, wy, x, y);
          int64_t n = 0;
          for (const auto& d : g.px) n += mk[(y + d.second) * pitch + x + d.first] == 0;
          if (100 * n > static_cast<int64_t>(g.px.size()) * pct)
            for (const auto& d : g.px) want[(wy + y + d.second) * pitch + wx + x + d.first] = 255;
        }
      LIB(RT31FilterConnect2Mask)(got.data(), pitch, gw, gh, mk.data(), pitch, sw, sh, wx, wy, list.data(), cap, 0,
                                  target, fill, pct);
      ASSERT_EQ(got, want) << "seed " << seed;
    } else {
      const int32_t lim = U(0, 12);
      const bool listed = seed % 4 == 0;
      std::vector<uint8_t> want = px, got = px;
      std::vector<int32_t> wantSeeds(2 * 16 + 2, -7), gotSeeds = wantSeeds;
      wantSeeds[0] = gotSeeds[0] = 0;
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
          const uint8_t v = want[y * pitch + x];
          if (v != target && v != 64) continue;
          if (listed) {
            if (wantSeeds[0] > lim) continue;
            wantSeeds[1 + 2 * wantSeeds[0]] = x, wantSeeds[2 + 2 * wantSeeds[0]] = y, ++wantSeeds[0];
          }
          if (v == 64) continue;
          const RefRegion g = RefGrow(want, pitch, W, H, cap, target, fill, 0, 0, x, y);
          int64_t s1 = 0;
          for (const auto& d : g.px) s1 += img[(y + d.second) * W + x + d.first];
          const int64_t m1 = s1 / static_cast<int64_t>(g.px.size());
          int32_t x0 = x + g.box[0], y0 = y + g.box[1], x1 = x + g.box[2], y1 = y + g.box[3];
          x0 = x0 - 2 >= 0 ? x0 - 2 : x0, y0 = y0 - 2 >= 0 ? y0 - 2 : y0;
          x1 = x1 + 2 < W ? x1 + 2 : x1, y1 = y1 + 2 < H ? y1 + 2 : y1;
          int64_t s2 = 0, n2 = 0;
          for (int32_t yy = y0; yy <= y1; ++yy)
            for (int32_t xx = x0; xx <= x1; ++xx)
              if (want[yy * pitch + xx] == 255) s2 += img[yy * W + xx], ++n2;
          const int64_t m2 = n2 ? s2 / n2 : 0;
          if (m1 - m2 >= -5 && m1 - m2 <= 5)
            for (const auto& d : g.px) want[(y + d.second) * pitch + x + d.first] = 255;
        }
      LIB(RT31FilterSimilar)(img.data(), W, got.data(), pitch, W, H, list.data(), cap, target, fill,
                             listed ? gotSeeds.data() : nullptr, lim);
      ASSERT_EQ(got, want) << "seed " << seed;  // without a seed list every seed is grown
      ASSERT_EQ(gotSeeds, wantSeeds) << "seed " << seed;
    }
  }
}

// The zones by orientation code, and the edge fill over a window against its rule on random
// planes: a depth-first fill from every target pixel whose mask value matches, relative to
// the window origin, filled pixels 127, no pushes once the stack index reaches capacity - 4.
TEST(VfsBlobs, ZonesAndEdgeFillAgainstTheirRules) {
  for (const auto& wh : {std::pair<int32_t, int32_t>{40, 40}, {37, 23}, {9, 6}}) {
    const int32_t w = wh.first, h = wh.second;
    int32_t z[4];
    LIB(RT31BlobZoneRight)(w, h, z);
    EXPECT_TRUE(z[0] == w / 2 && z[1] == h / 4 && z[2] == 3 * w / 4 && z[3] == 3 * h / 4) << w << "x" << h;
    LIB(RT31BlobZoneLeft)(w, h, z);
    EXPECT_TRUE(z[0] == w / 4 && z[1] == h / 4 && z[2] == w / 2 && z[3] == 3 * h / 4) << w << "x" << h;
    LIB(RT31BlobZoneUpper)(w, h, z);
    EXPECT_TRUE(z[0] == w / 4 && z[1] == h / 4 && z[2] == 3 * w / 4 && z[3] == h / 2) << w << "x" << h;
    LIB(RT31BlobZoneLower)(w, h, z);
    EXPECT_TRUE(z[0] == w / 4 && z[1] == h / 2 && z[2] == 3 * w / 4 && z[3] == 3 * h / 4) << w << "x" << h;
  }
  // A 14 x 1 line is not wider than 14: the compact-spot remover judges its score (erased at
  // threshold 0), where the 15-wide line is kept.
  Plane l(40, 40);
  l.Line(2, 2, 14);
  LIB(RT31FilterBlob8Con)(l.px.data(), 40, 40, 40, l.list.data(), 65536, 10, 20, 10, 0, 1);
  EXPECT_EQ(l.at(5, 2), 255);
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    std::mt19937 rng(seed);
    auto U = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    const int32_t W = U(6, 40), H = U(6, 30), pitch = W + U(0, 3);
    std::vector<uint8_t> px(static_cast<size_t>(pitch) * H), mk(px.size());
    for (auto& v : px) v = static_cast<uint8_t>(U(0, 2) ? 2 : U(0, 3));
    for (auto& v : mk) v = static_cast<uint8_t>(U(0, 3) == 0 ? 5 : 0);
    const int32_t wx = U(0, W / 3), wy = U(0, H / 3), gw = W - wx - U(0, 2), gh = H - wy - U(0, 2);
    const int32_t sw = U(1, gw), sh = U(1, gh), cap = U(0, 2) == 0 ? U(5, 30) : 4 * W * H;
    std::vector<uint8_t> want = px, got = px;
    auto at = [&](int32_t x, int32_t y) -> uint8_t& { return want[(wy + y) * pitch + wx + x]; };
    std::vector<std::pair<int32_t, int32_t>> st;
    for (int32_t y = 0; y < sh; ++y)
      for (int32_t x = 0; x < sw; ++x) {
        if (at(x, y) != 2 || mk[y * pitch + x] != 5) continue;
        st.assign(1, {x, y});
        while (!st.empty()) {
          const auto [cx, cy] = st.back();
          st.pop_back();
          if (at(cx, cy) != 2) continue;
          at(cx, cy) = 127;
          const int32_t nb[4][2] = {{cx, cy + 1}, {cx - 1, cy}, {cx + 1, cy}, {cx, cy - 1}};
          for (const auto& q : nb) {
            if (static_cast<int32_t>(st.size()) >= cap - 4) break;
            if (q[0] < 0 || q[1] < 0 || q[0] >= gw || q[1] >= gh || at(q[0], q[1]) != 2) continue;
            st.push_back({q[0], q[1]});
          }
        }
      }
    std::vector<int32_t> stack(2 * static_cast<size_t>(cap) + 8);
    LIB(RT31FilterEdge)(got.data(), pitch, gw, gh, mk.data(), pitch, sw, sh, wx, wy, stack.data(), cap, 5, 2);
    ASSERT_EQ(got, want) << "seed " << seed;
  }
}

// The region delete from a seed against its rule: a first-in first-out growth over target
// pixels, visited pixels (the seed included) 255, no queueing once the next write position
// reaches 1020; seeds on the plane's first and last rows and columns, and outside it.
TEST(VfsBlobs, DeleteFromASeedAgainstItsRule) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    auto U = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    const int32_t w = U(2, seed % 3 == 0 ? 60 : 20), h = U(2, seed % 3 == 0 ? 50 : 16), pitch = w + U(0, 2);
    std::vector<uint8_t> px(static_cast<size_t>(pitch) * h);
    for (auto& v : px) v = static_cast<uint8_t>(U(0, 4) ? 7 : U(0, 9));
    const Point seeds[6] = {{0, 0}, {w - 1, h - 1}, {0, h - 1}, {w - 1, 0}, {U(0, w - 1), U(0, h - 1)},
                            {seed % 2 ? -1 : w, U(0, h - 1)}};
    const Point s0 = seeds[seed % 6];
    std::vector<uint8_t> want = px, got = px;
    if (s0.x >= 0 && s0.y >= 0 && s0.x < w && s0.y < h) {
      std::vector<Point> q(1, s0);
      want[s0.y * pitch + s0.x] = 255;
      for (size_t head = 0; head < q.size(); ++head) {
        const Point c = q[head];
        const Point nb[4] = {{c.x, c.y - 1}, {c.x - 1, c.y}, {c.x + 1, c.y}, {c.x, c.y + 1}};
        for (const Point& n : nb) {
          if (q.size() >= 1020) break;
          if (n.x < 0 || n.y < 0 || n.x >= w || n.y >= h || want[n.y * pitch + n.x] != 7) continue;
          want[n.y * pitch + n.x] = 255;
          q.push_back(n);
        }
      }
    }
    ASSERT_EQ(LIB(RT31DeleteBlob4Con)(nullptr, got.data(), pitch, w, h, 7, s0.x, s0.y), 0);
    ASSERT_EQ(got, want) << "seed " << seed << " at " << s0.x << "," << s0.y;
  }
}

}  // namespace
