#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "rt31_mask.h"
#include "rt31_mask_test_support.h"
#include "rt31_mem.h"

namespace {

using Rows = std::vector<std::string>;

uint32_t Below5(uint32_t pixel, uint32_t ref) { return pixel < ref; }
uint32_t PlusRef(uint32_t pixel, uint32_t ref) { return pixel + ref; }

// 4-connected flood fill of the pixels equal to `old` inside rcMask, for comparison.
struct Flood {
  int32_t count = 0;
  Rect box = {0, 0, 0, 0};
};
Flood ReferenceFlood(ImgMask* m, int32_t sx, int32_t sy, uint8_t old, uint8_t nv) {
  const Rect r = m->rcMask;
  auto at = [&](int32_t x, int32_t y) -> uint8_t& { return m->pData[y * m->lPitch + x]; };
  Flood f;
  if (at(sx, sy) != old) return f;
  int32_t x0 = sx, y0 = sy, x1 = sx, y1 = sy;
  std::deque<std::pair<int32_t, int32_t>> todo{{sx, sy}};
  at(sx, sy) = nv;
  while (!todo.empty()) {
    auto [x, y] = todo.front();
    todo.pop_front();
    ++f.count;
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
    const int32_t nb[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
    for (const auto& n : nb) {
      if (n[0] < r.left || n[0] >= r.right || n[1] < r.top || n[1] >= r.bottom) continue;
      if (at(n[0], n[1]) != old) continue;
      at(n[0], n[1]) = nv;
      todo.emplace_back(n[0], n[1]);
    }
  }
  f.box = Rect{x0, y0, x1 + 1, y1 + 1};
  return f;
}

TEST(Rt31MaskFill, FillMatchesInsideWorkingRectangleOnly) {
  TestMask m(Rows{"1111", "1711", "1111"});
  m->rcMask = Rect{1, 0, 3, 2};
  EXPECT_EQ(RT31MaskFill(m.get(), nullptr, 1, nullptr, 4), 3);
  EXPECT_EQ(m.Rows(), (Rows{"1441", "1741", "1111"}));
  EXPECT_EQ(RT31MaskFill(m.get(), Below5, 5, PlusRef, 2), 3);  // 4, 4, 4 below 5 -> +2
  EXPECT_EQ(m.Rows(), (Rows{"1661", "1761", "1111"}));
  RT31MaskFill_Spec(m.get(), 6, 0);
  EXPECT_EQ(m.Rows(), (Rows{"1..1", "17.1", "1111"}));
  m->rcMask = Rect{0, 2, 4, 2};  // no rows
  EXPECT_EQ(RT31MaskFill(m.get(), nullptr, 1, nullptr, 4), 0);
}

TEST(Rt31MaskFill, SeedFillChangesConnectedAreaAndSetsBox) {
  TestMask m(Rows{"......", ".##...", "..#.#.", "..###.", "#....."});
  m->rcMask = Rect{0, 0, 6, 5};
  EXPECT_EQ(RT31MaskFillBySeed(nullptr, m.get(), 2, 2, nullptr, 255, nullptr, 3), 7);
  EXPECT_EQ(m.Rows(), (Rows{"......", ".33...", "..3.3.", "..333.", "#....."}));
  EXPECT_TRUE((m->rcMask == Rect{1, 1, 5, 4}));
  // A seed that does not match changes nothing; the box shrinks to the seed.
  EXPECT_EQ(RT31MaskFillBySeed(nullptr, m.get(), 1, 2, nullptr, 255, nullptr, 3), 0);
  EXPECT_TRUE((m->rcMask == Rect{1, 2, 2, 3}));
  // Seed coordinates are mask coordinates inside the working rectangle.
  m->rcMask = Rect{2, 1, 5, 4};
  EXPECT_EQ(RT31MaskFillBySeed(nullptr, m.get(), 4, 3, nullptr, 3, nullptr, 9), 6);
  EXPECT_EQ(m.Rows(), (Rows{"......", ".39...", "..9.9.", "..999.", "#....."}));
  EXPECT_EQ(RT31MaskFillBySeed(nullptr, m.get(), 0, 4, nullptr, 255, nullptr, 1), 0);  // outside
}

TEST(Rt31MaskFill, SeedFillGivesEachPixelItsOwnComputedValue) {
  TestMask m(Rows{"123", "4#4", "321"});
  EXPECT_EQ(RT31MaskFillBySeed(nullptr, m.get(), 0, 0, Below5, 5, PlusRef, 5), 8);
  EXPECT_EQ(m.Rows(), (Rows{"678", "9#9", "876"}));
}

TEST(Rt31MaskFill, SeedFillWithoutStackMemoryFillsNothing) {
  alignas(8) uint8_t pool[64];
  MMemMgr mgr = RT31JMemMgrCreate(pool, sizeof(pool));
  TestMask m(20, 20, 1);
  EXPECT_EQ(RT31MaskFillBySeed(mgr, m.get(), 5, 5, nullptr, 1, nullptr, 2), 0);
  EXPECT_EQ(m.At(5, 5), 1);
  EXPECT_TRUE((m->rcMask == Rect{0, 0, 20, 20}));
}

TEST(Rt31MaskFill, SeedFillsAgreeWithFloodFillOnRandomMasks) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    TestMask a(23, 17), b(23, 17), expect(23, 17);
    TestMask::Randomise(a.get(), seed, 62);
    RT31MaskCpy(a.get(), b.get());
    RT31MaskCpy(a.get(), expect.get());
    const Rect rect = {2, 1, 21, 16};
    a->rcMask = b->rcMask = expect->rcMask = rect;
    const int32_t sx = 2 + static_cast<int32_t>(seed % 19),
                  sy = 1 + static_cast<int32_t>(seed % 15);
    const uint8_t old = a.At(sx, sy);
    const Flood f = ReferenceFlood(expect.get(), sx, sy, old, 7);
    std::vector<uint32_t> stack(3 * 23 * 17);
    EXPECT_EQ(RT31MaskFillBySeed_ScanLine_Spec(a.get(), sx, sy, old, 7, stack.data(),
                                               static_cast<int32_t>(stack.size())),
              f.count)
        << seed;
    EXPECT_EQ(a.Rows(), expect.Rows()) << seed;
    EXPECT_TRUE((a->rcMask == f.box)) << seed;
    EXPECT_EQ(RT31MaskFillBySeed(nullptr, b.get(), sx, sy, nullptr, old, nullptr, 7), f.count);
    EXPECT_EQ(b.Rows(), expect.Rows()) << seed;
    EXPECT_TRUE((b->rcMask == f.box)) << seed;
  }
}

TEST(Rt31MaskFill, ScanLineFollowsSpansUpAndDownAroundObstacles) {
  // The seed row only touches the area through a U turn and a spiral.
  TestMask m(Rows{"........", ".######.", ".#....#.", ".#.##.#.", ".#.#..#.", ".#.####.",
                  ".#......", ".#######"});
  std::vector<uint32_t> stack(300);
  const int32_t n = RT31MaskFillBySeed_ScanLine_Spec(m.get(), 4, 4, 0, 5, stack.data(), 300);
  EXPECT_EQ(m.Rows(), (Rows{"55555555", "5######5", "5#5555#5", "5#5##5#5", "5#5#55#5", "5#5####5",
                            "5#555555", "5#######"}));
  EXPECT_EQ(n, 36);
  EXPECT_TRUE((m->rcMask == Rect{0, 0, 8, 8}));
}

TEST(Rt31MaskFill, ScanLineRefusals) {
  TestMask m(Rows{"..#", "..#"});
  uint32_t stack[3];
  EXPECT_EQ(RT31MaskFillBySeed_ScanLine_Spec(m.get(), 2, 0, 0, 5, stack, 3), 0);  // not old
  EXPECT_EQ(RT31MaskFillBySeed_ScanLine_Spec(m.get(), 0, 0, 0, 0, stack, 3), 0);  // old == new
  EXPECT_EQ(RT31MaskFillBySeed_ScanLine_Spec(m.get(), 3, 0, 0, 5, stack, 3), 0);  // outside
  EXPECT_EQ(m.Rows(), (Rows{"..#", "..#"}));
  EXPECT_TRUE((m->rcMask == Rect{0, 0, 3, 2}));
  // Without stack room only the seed row's run is filled.
  EXPECT_EQ(RT31MaskFillBySeed_ScanLine_Spec(m.get(), 0, 0, 0, 5, stack, 2), 2);
  EXPECT_EQ(m.Rows(), (Rows{"55#", "..#"}));
  EXPECT_TRUE((m->rcMask == Rect{0, 0, 2, 1}));
}

}  // namespace
