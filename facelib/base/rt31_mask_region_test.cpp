#include "rt31_mask_region.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "rt31_mask_test_support.h"
#include "rt31_mem.h"

namespace {

using Rows = std::vector<std::string>;

uint32_t NonZero(uint32_t pixel, uint32_t) { return pixel != 0; }

std::vector<std::string> LabelRows(const std::vector<int16_t>& labels, int32_t w) {
  std::vector<std::string> out;
  for (size_t i = 0; i < labels.size(); i += w) {
    std::string row;
    for (int32_t x = 0; x < w; ++x)
      row += labels[i + x] ? static_cast<char>('0' + labels[i + x]) : '.';
    out.push_back(row);
  }
  return out;
}

struct Labelled {
  std::vector<int16_t> labels;
  std::vector<MaskColorEntry> table;
};

Labelled Color(TestMask& m, RT31MaskPixelFn match, uint32_t value, int32_t maxLabels) {
  Labelled r;
  r.labels.assign(m->lWidth * m->lHeight, -7);
  r.table.assign(8, MaskColorEntry{0, 0});
  RT31MaskColor(m->pData, m->lWidth, m->lHeight, m->lPitch, match, value, r.labels.data(),
                r.table.data(), maxLabels);
  return r;
}

TEST(Rt31MaskColor, MergesRegionsAndMarksBorderRegions) {
  TestMask m(Rows{"......", ".#.#..", ".###..", "......", "#....#"});
  const Labelled r = Color(m, nullptr, 255, 8);
  EXPECT_EQ(LabelRows(r.labels, 6), (Rows{"......", ".1.2..", ".111..", "......", "3....4"}));
  const int16_t border = RT31_LABEL_BORDER;
  const MaskColorEntry expect[4] = {
      {5, 0}, {5, 0}, {1, static_cast<int16_t>(2 | border)}, {1, static_cast<int16_t>(3 | border)}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r.table[i].area, expect[i].area) << i;
    EXPECT_EQ(r.table[i].link, expect[i].link) << i;
  }
}

TEST(Rt31MaskColor, MergedRootTakesOverTheBorderBit) {
  TestMask m(Rows{".....", ".1...", ".1.23", ".145.", "....."});
  const Labelled r = Color(m, NonZero, 0, 8);
  EXPECT_EQ(LabelRows(r.labels, 5), (Rows{".....", ".1...", ".1.22", ".111.", "....."}));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(r.table[i].area, 7) << i;
    EXPECT_EQ(r.table[i].link, RT31_LABEL_BORDER) << i;
  }
}

TEST(Rt31MaskColor, FullTableLeavesLaterRegionsUnlabelled) {
  TestMask m(Rows{"#..#", "#..#"});
  const Labelled r = Color(m, nullptr, 255, 1);
  EXPECT_EQ(LabelRows(r.labels, 4), (Rows{"1...", "1..."}));
  EXPECT_EQ(r.table[0].area, 2);
  EXPECT_EQ(r.table[1].area, 0);  // untouched
}

TEST(Rt31ConnectUnion, KeepsSmallerRootAndFlattensBothPaths) {
  uint32_t t[6] = {0, 1, 1, 2, 4, 4};  // 3 -> 2 -> 1 and 5 -> 4
  EXPECT_EQ(RT31ConnectUnion(t, 3, 5), 1u);
  EXPECT_EQ(std::vector<uint32_t>(t, t + 6), (std::vector<uint32_t>{0, 1, 1, 1, 1, 1}));
}

// 8-connected regions of pixels != bg inside the rectangle without its first row
// and column, numbered in raster order of their first pixel.
std::vector<ConnectRgn> ReferenceRegions(TestMask& m, uint8_t bg, std::vector<uint32_t>* labels) {
  const Rect r = m->rcMask;
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  labels->assign(w * h, 0);
  std::vector<ConnectRgn> out;
  auto object = [&](int32_t x, int32_t y) {
    return x >= 1 && y >= 1 && x < w && y < h && m.At(r.left + x, r.top + y) != bg;
  };
  for (int32_t y = 1; y < h; ++y) {
    for (int32_t x = 1; x < w; ++x) {
      if (!object(x, y) || (*labels)[y * w + x]) continue;
      out.push_back(ConnectRgn{m->lWidth, m->lHeight, 0, 0, 0});
      const uint32_t n = static_cast<uint32_t>(out.size());
      std::deque<std::pair<int32_t, int32_t>> todo{{x, y}};
      (*labels)[y * w + x] = n;
      while (!todo.empty()) {
        auto [px, py] = todo.front();
        todo.pop_front();
        ConnectRgn& g = out.back();
        g.left = std::min(g.left, r.left + px);
        g.top = std::min(g.top, r.top + py);
        g.right = std::max(g.right, r.left + px);
        g.bottom = std::max(g.bottom, r.top + py);
        ++g.area;
        for (int32_t dy = -1; dy <= 1; ++dy) {
          for (int32_t dx = -1; dx <= 1; ++dx) {
            const int32_t qx = px + dx, qy = py + dy;
            if (!object(qx, qy) || (*labels)[qy * w + qx]) continue;
            (*labels)[qy * w + qx] = n;
            todo.emplace_back(qx, qy);
          }
        }
      }
    }
  }
  return out;
}

TEST(Rt31ConnectRgn, DiagonalPixelsFormOneRegionAndOneRowGivesNone) {
  TestMask m(Rows{"....", ".#..", "..#.", "...."});
  std::vector<uint32_t> labels(16, 0);
  ConnectRgn* regions = nullptr;
  ASSERT_EQ(RT31GetAllConnectRgn(nullptr, m.get(), 0, labels.data(), &regions), 1);
  ASSERT_NE(regions, nullptr);
  EXPECT_EQ(regions[0].left, 1);
  EXPECT_EQ(regions[0].top, 1);
  EXPECT_EQ(regions[0].right, 2);
  EXPECT_EQ(regions[0].bottom, 2);
  EXPECT_EQ(regions[0].area, 2);
  EXPECT_EQ(labels[5], 1u);
  EXPECT_EQ(labels[10], 1u);
  RT31JMemFree(nullptr, regions);

  m->rcMask = Rect{0, 1, 4, 2};
  EXPECT_EQ(RT31GetAllConnectRgn(nullptr, m.get(), 0, labels.data(), &regions), 0);
  EXPECT_EQ(regions, nullptr);
}

TEST(Rt31ConnectRgn, FirstRowAndColumnOfRectangleCountAsBackground) {
  TestMask m(Rows{"###", "#..", "#.#"});
  std::vector<uint32_t> labels(9, 0);
  ConnectRgn* regions = nullptr;
  ASSERT_EQ(RT31GetAllConnectRgn(nullptr, m.get(), 0, labels.data(), &regions), 1);
  EXPECT_EQ(regions[0].area, 1);
  EXPECT_EQ(regions[0].left, 2);
  EXPECT_EQ(regions[0].top, 2);
  EXPECT_EQ(m.Rows(), (Rows{"###", "#..", "#.#"}));  // the mask itself is not changed
  RT31JMemFree(nullptr, regions);
}

TEST(Rt31ConnectRgn, AgreesWithEightConnectedSearchOnRandomMasks) {
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    TestMask m(31, 22);
    TestMask::Randomise(m.get(), seed, 35 + static_cast<int>(seed % 4) * 10);
    const uint8_t bg = seed % 2 ? 0 : 255;
    m->rcMask = Rect{3, 2, 29, 21};
    std::vector<uint32_t> expectLabels;
    const std::vector<ConnectRgn> expect = ReferenceRegions(m, bg, &expectLabels);
    std::vector<uint32_t> labels(expectLabels.size(), 0);
    ConnectRgn* regions = nullptr;
    const int32_t n = RT31GetAllConnectRgn(nullptr, m.get(), bg, labels.data(), &regions);
    ASSERT_EQ(n, static_cast<int32_t>(expect.size())) << seed;
    EXPECT_EQ(labels, expectLabels) << seed;
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(regions[i].left, expect[i].left) << seed << " " << i;
      EXPECT_EQ(regions[i].top, expect[i].top) << seed << " " << i;
      EXPECT_EQ(regions[i].right, expect[i].right) << seed << " " << i;
      EXPECT_EQ(regions[i].bottom, expect[i].bottom) << seed << " " << i;
      EXPECT_EQ(regions[i].area, expect[i].area) << seed << " " << i;
    }
    RT31JMemFree(nullptr, regions);
  }
}

TEST(Rt31ConnectRgn, Failures) {
  TestMask m(100, 100);
  for (int32_t y = 1; y < 100; y += 2) {
    for (int32_t x = 1; x < 100; x += 2) m.At(x, y) = 255;  // 2500 separate pixels
  }
  std::vector<uint32_t> labels(100 * 100, 0);
  ConnectRgn* regions = nullptr;
  EXPECT_EQ(RT31GetAllConnectRgn(nullptr, m.get(), 0, labels.data(), &regions), -1);
  EXPECT_EQ(regions, nullptr);

  // Room for the equivalence table but not for the working copy: the table goes back.
  alignas(8) static uint8_t pool[8192];
  MMemMgr mgr = RT31JMemMgrCreate(pool, sizeof(pool));
  const uint32_t before = GetMaxAllocMemSize(mgr);
  EXPECT_EQ(RT31GetAllConnectRgn(mgr, m.get(), 0, labels.data(), &regions), RT31_ERR_NO_MEMORY);
  EXPECT_EQ(GetMaxAllocMemSize(mgr), before);

  EXPECT_EQ(RT31GetAllConnectRgn(nullptr, nullptr, 0, labels.data(), &regions), RT31_ERR_PARAM);
  EXPECT_EQ(RT31GetAllConnectRgn(nullptr, m.get(), 0, nullptr, &regions), RT31_ERR_PARAM);
  EXPECT_EQ(RT31GetAllConnectRgn(nullptr, m.get(), 0, labels.data(), nullptr), RT31_ERR_PARAM);
  ImgMask none = *m.get();
  none.pData = nullptr;
  EXPECT_EQ(RT31GetAllConnectRgn(nullptr, &none, 0, labels.data(), &regions), RT31_ERR_PARAM);
}

}  // namespace
