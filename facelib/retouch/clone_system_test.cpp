// The five-point system record of a clone mask: its lines, breaks and vertical
// couplings on a small mask worked out by hand, the product A x against a direct
// five-point stencil over the pixel grid, and every allocation refused in turn.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "clone_system.h"
#include "vfs_heap_hook.h"

namespace {

constexpr uint8_t U = 128;  // unknown (65 .. 192)

struct Runs {
  RT31MskAnalyse rec{};
  ImgMask mask{};
  Runs(std::vector<uint8_t>& px, int32_t w, int32_t h, int32_t rw = 0) {
    mask = {px.data(), w, w, h, {0, 0, rw > 0 ? rw : w, h}};
    EXPECT_EQ(RT31CreateMskAnalyse(nullptr, &rec, RT31RowSectNum(&mask)), 0);
    RT31AnalyseMsk_Row(&mask, &rec);
  }
  ~Runs() { RT31ReleaseMskAnalyse(nullptr, &rec); }
};

TEST(CloneSystem, RecordAndProductOnAHandMask) {
  // Unknowns (columns): row 0: 1 2; row 1: 0 1 | 3; row 2: none; row 3: 3 4.
  // clang-format off
  std::vector<uint8_t> px = {
      0, U, U, 0, 0,
      U, U, 0, U, 0,
      0, 0, 0, 0, 0,
      0, 0, 0, U, U};
  // clang-format on
  Runs runs(px, 5, 4);
  RT31CGMatrix m{};
  ASSERT_EQ(RT31CreateCGMatrix(nullptr, &m, &runs.rec), 0);
  ASSERT_EQ(m.lLines, 4);
  const uint16_t unknowns[4] = {2, 3, 0, 2};
  const int16_t breaks[4] = {0, 1, -1, 0};
  for (int32_t l = 0; l < 4; ++l) {
    EXPECT_EQ(m.pUnknowns[l], unknowns[l]);
    EXPECT_EQ(m.pLine[l].nUnknowns, unknowns[l]);
    EXPECT_EQ(m.pLine[l].nBreaks, breaks[l]);
  }
  EXPECT_EQ(m.pLine[1].pEnds[0], 2);  // the first run of row 1 ends after two unknowns
  // Rows 0 and 1 touch at column 1 only: upper index 0, lower index 1, length 1.
  ASSERT_EQ(m.pDown[0].lSegments, 1);
  EXPECT_EQ(m.pDown[0].pIndex[0], 0);
  EXPECT_EQ(m.pDown[0].pIndex[1], 1);
  EXPECT_EQ(m.pDown[0].pLength[0], 1);
  EXPECT_EQ(m.pUp[0].pIndex[0], 1);
  EXPECT_EQ(m.pUp[0].pIndex[1], 0);
  EXPECT_EQ(m.pDown[1].lSegments, 0);
  EXPECT_EQ(m.pDown[2].lSegments, 0);
  // x: row 0 (1, 2), row 1 (3, 5, 7), row 3 (11, 13).
  // y row 0: 4 - 2 - 5 (below) = -3, 8 - 1 = 7; row 1: 12 - 5 = 7, 20 - 3 - 1 (above) = 16,
  // 28 (no unknown neighbour); row 3: 44 - 13 = 31, 52 - 11 = 41.
  std::vector<int32_t> x0 = {1, 2}, x1 = {3, 5, 7}, x3 = {11, 13}, y0(2), y1(3), y3(2);
  const int32_t* xs[4] = {x0.data(), x1.data(), nullptr, x3.data()};
  int32_t* ys[4] = {y0.data(), y1.data(), nullptr, y3.data()};
  RT31Matrix_Multi_Vector(&m, xs, ys);
  EXPECT_EQ(y0, (std::vector<int32_t>{-3, 7}));
  EXPECT_EQ(y1, (std::vector<int32_t>{7, 16, 28}));
  EXPECT_EQ(y3, (std::vector<int32_t>{31, 41}));
  RT31ReleaseCGMatrix(nullptr, &m);
}

TEST(CloneSystem, ProductEqualsTheFivePointStencilOnRandomMasks) {
  std::mt19937 rng(7);
  for (int32_t trial = 0; trial < 20; ++trial) {
    const int32_t w = 3 + static_cast<int32_t>(rng() % 14), h = 2 + static_cast<int32_t>(rng() % 10);
    std::vector<uint8_t> px(w * h);
    for (auto& v : px) v = rng() % 3 ? U : 0;
    px[0] = U;  // at least one unknown
    std::vector<int32_t> xv(w * h);
    for (auto& v : xv) v = static_cast<int32_t>(rng() % 2001) - 1000;
    Runs runs(px, w, h);
    RT31CGMatrix m{};
    ASSERT_EQ(RT31CreateCGMatrix(nullptr, &m, &runs.rec), 0);
    const int32_t first = runs.rec.pLines[0];
    // Per-line vectors: the unknowns of each row from left to right.
    std::vector<std::vector<int32_t>> xs(m.lLines), ys(m.lLines);
    for (int32_t l = 0; l < m.lLines; ++l)
      for (int32_t x = 0; x < w; ++x)
        if (px[(first + l) * w + x] == U) xs[l].push_back(xv[(first + l) * w + x]);
    std::vector<const int32_t*> xp;
    std::vector<int32_t*> yp;
    for (int32_t l = 0; l < m.lLines; ++l) {
      ys[l].assign(xs[l].size(), 12345);
      xp.push_back(xs[l].data());
      yp.push_back(ys[l].data());
    }
    RT31Matrix_Multi_Vector(&m, xp.data(), yp.data());
    auto unknown = [&](int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < w && y < h && px[y * w + x] == U; };
    for (int32_t l = 0; l < m.lLines; ++l) {
      int32_t k = 0;
      for (int32_t x = 0; x < w; ++x) {
        const int32_t y = first + l;
        if (!unknown(x, y)) continue;
        int32_t want = 4 * xv[y * w + x];
        const int32_t nb[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& q : nb)
          if (unknown(q[0], q[1])) want -= xv[q[1] * w + q[0]];
        ASSERT_EQ(ys[l][k++], want) << "trial " << trial << " at " << x << "," << y;
      }
    }
    RT31ReleaseCGMatrix(nullptr, &m);
  }
}

TEST(CloneSystem, RightHandSideOfTheFivePointSystem) {
  // Mask 3 x 2 (unknowns 65 .. 192), its rectangle the first two columns: unknowns (0, 0),
  // (1, 0), (1, 1); (2, 0) is outside the rectangle and so known. View with its margin (mask pixel (x, y) at
  // (x + 1, y + 1)): margin rows 10 and 90, margin columns 20 / 40 and 50 / 80.
  //   (0, 0) = 100: left 20 + (s (100 - 111)) >> 7 + up 10 + down 60 (known)
  //   (1, 0) = 111: (s (111 - 100)) >> 7 + right 30 + up 10 + (s (111 - 120)) >> 7
  //   (1, 1) = 120: left 60 + right 70 + (s (120 - 111)) >> 7 + down 90
  // s = 128: 79, 42, 229. s = 64 (shifts round down): 20 - 6 + 70 = 84, 5 + 40 - 5 = 40, 224.
  std::vector<uint8_t> px = {65, 192, U, 64, U, 200};
  // clang-format off
  std::vector<uint8_t> v = {
      10, 10,  10,  10, 10,
      20, 100, 111, 30, 40,
      50, 60,  120, 70, 80,
      90, 90,  90,  90, 90};
  // clang-format on
  RT31Block view = {v.data(), 0, 5, 4, 5, 0};
  Runs runs(px, 3, 2, 2);
  RT31CGMatrix m{};
  ASSERT_EQ(RT31CreateCGMatrix(nullptr, &m, &runs.rec), 0);
  struct Case {
    int32_t s;
    std::vector<int16_t> row0, row1;
  };
  for (const Case& c : {Case{128, {79, 42}, {229}}, Case{64, {84, 40}, {224}}}) {
    std::vector<int16_t> r0(2), r1(1);
    int16_t* rhs[2] = {r0.data(), r1.data()};
    RT31SetDirection(&view, &runs.mask, &m, c.s, rhs);
    EXPECT_EQ(r0, c.row0) << c.s;
    EXPECT_EQ(r1, c.row1) << c.s;
  }
  RT31ReleaseCGMatrix(nullptr, &m);
}

TEST(CloneSystem, EveryAllocationRefusedInTurnLeavesNothing) {
  std::vector<uint8_t> px = {0, U, U, U, 0, U, U, 0, U, U, U, U, 0, 0, U, U};
  Runs runs(px, 4, 4);
  vfsheap::Reset(0);
  const int64_t live = vfsheap::Live();
  RT31CGMatrix m{};
  ASSERT_EQ(RT31CreateCGMatrix(nullptr, &m, &runs.rec), 0);
  const int64_t total = vfsheap::Seen();
  RT31ReleaseCGMatrix(nullptr, &m);
  ASSERT_EQ(vfsheap::Live(), live);
  ASSERT_GT(total, 3);
  for (int64_t k = 1; k <= total; ++k) {
    vfsheap::Reset(k);
    const int32_t r = RT31CreateCGMatrix(nullptr, &m, &runs.rec);
    vfsheap::Reset(0);
    EXPECT_EQ(r, -201) << "allocation " << k;
    EXPECT_EQ(m.pLine, nullptr);
    EXPECT_EQ(vfsheap::Live(), live) << "allocation " << k;
  }
}

}  // namespace
