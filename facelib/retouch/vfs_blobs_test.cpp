// Blob filters of the deblemish candidates through the shared library: the
// keep-or-erase rules of each filter on small planes, and the region grower's
// component count against scipy's labelling of a random plane.
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <random>
#include <string>

#include "retouch_lib.h"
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

}  // namespace
