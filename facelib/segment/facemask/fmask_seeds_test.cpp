// Skin colour seeds, driven through the shared library.
#include <vector>

#include "fmask_seeds.h"
#include "vmsk_test_support.h"

namespace {

struct Seeds {
  std::vector<int16_t> pos = std::vector<int16_t>(2 * RT31_SEED_CAPACITY);
  std::vector<uint32_t> col = std::vector<uint32_t>(RT31_SEED_CAPACITY);
  RT31SeedList list{pos.data(), col.data(), 0};
  void Add(uint32_t c) {
    pos[2 * list.count] = static_cast<int16_t>(list.count);
    pos[2 * list.count + 1] = 0;
    col[list.count++] = c;
  }
};

// A packed YUV image of one colour.
struct YuvImage {
  std::vector<uint8_t> bytes;
  RT31_OFFSCREEN img{};
  YuvImage(int w, int h, uint8_t Y, uint8_t U, uint8_t V) : bytes(static_cast<size_t>(3 * w * h)) {
    for (int i = 0; i < w * h; ++i) bytes[3 * i] = Y, bytes[3 * i + 1] = U, bytes[3 * i + 2] = V;
    img.lWidth = w;
    img.lHeight = h;
    img.u32Format = RT31_FMT_YUV;
    img.lPitch = 3 * w;
    img.pData = bytes.data();
  }
};

TEST(FmaskSeeds, GridInsideTheEllipse) {
  YuvImage skin(64, 64, 150, 110, 150);
  Seeds s;
  const Rect face{8, 8, 56, 56};
  ASSERT_EQ(LIB(RT31GenerateSeeds)(&skin.img, &face, &s.list, 2), 0);
  EXPECT_GT(s.list.count, 20);
  for (int i = 0; i < s.list.count; ++i) {
    EXPECT_EQ(s.col[i], 150u << 16 | 110u << 8 | 150u);
    const int dx = s.pos[2 * i] - 32, dy = s.pos[2 * i + 1] - 32;
    EXPECT_LE(dx * dx + dy * dy, 18 * 18 + 1) << i;  // inside the margin's ellipse
  }
  // Not skin (U above V): no seed.
  YuvImage blue(64, 64, 150, 170, 150);
  EXPECT_EQ(LIB(RT31GenerateSeeds)(&blue.img, &face, &s.list, 2), -1001);
  EXPECT_EQ(s.list.count, 0);
  // Narrower than the margins: an empty grid, not a failure.
  const Rect narrow{10, 10, 14, 40};
  EXPECT_EQ(LIB(RT31GenerateSeeds)(&skin.img, &narrow, &s.list, 2), 0);
  EXPECT_EQ(s.list.count, 0);
  // Every grid row outside rows 2 .. H - 2.
  YuvImage flat(40, 3, 150, 110, 150);
  const Rect tall{0, 0, 40, 40};
  EXPECT_EQ(LIB(RT31GenerateSeeds)(&flat.img, &tall, &s.list, 0), -1001);
}

TEST(FmaskSeeds, FilterKeepsTheNearestAndBrightTail) {
  const uint32_t ref = 100u << 16 | 100u << 8 | 150u;
  {
    Seeds s;
    s.Add(ref + 5);
    ASSERT_EQ(LIB(RT31FilterSeeds)(nullptr, ref, &s.list, 0), 0);
    EXPECT_EQ(s.list.count, 1);  // 90 % of one seed is none: the seed stays
  }
  {
    Seeds s;  // ten seeds within 512, reversed: the nine nearest stay, in order
    for (int i = 9; i >= 0; --i) s.Add(ref + static_cast<uint32_t>(i));
    ASSERT_EQ(LIB(RT31FilterSeeds)(nullptr, ref, &s.list, 0), 0);
    ASSERT_EQ(s.list.count, 9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(s.col[i], ref + static_cast<uint32_t>(i));
  }
  {
    // The entry at p is bright (Y above 240): rewritten in place, and the count
    // ends one above p + k, so the entry after the cut stays in the list.
    const uint32_t high = 230u << 16 | 100u << 8 | 150u;
    Seeds s;
    for (int i = 0; i < 8; ++i) s.Add(high + static_cast<uint32_t>(i));  // distances 4 i^2
    s.Add(241u << 16 | 100u << 8 | 158u);                                 // 3 + 256
    s.Add(high + 20);                                                     // 1600
    ASSERT_EQ(LIB(RT31FilterSeeds)(nullptr, high, &s.list, 0), 0);
    ASSERT_EQ(s.list.count, 10);
    EXPECT_EQ(s.col[8], 241u << 16 | 100u << 8 | 158u);
    EXPECT_EQ(s.col[9], high + 20);
  }
  {
    Seeds s;  // equal distances keep their first order
    s.Add(ref + 1);
    s.Add(ref - 1);
    s.Add(ref);
    std::vector<int32_t> d = {4, 4, 0};
    LIB(RT31SortSeeds)(&s.list, d.data());
    EXPECT_EQ(s.col[0], ref);
    EXPECT_EQ(s.col[1], ref - 1);  // swapped out of place 0 by the first step
    EXPECT_EQ(s.col[2], ref + 1);
  }
  Seeds empty;
  EXPECT_EQ(LIB(RT31FilterSeeds)(nullptr, ref, &empty.list, 0), 0);
  EXPECT_EQ(empty.list.count, 0);
}

TEST(FmaskSeeds, MiddleColour) {
  EXPECT_EQ(LIB(RT31MidColor)(nullptr, nullptr, 0), 2u << 8 | 2u);
  std::vector<uint32_t> c = {10u << 16 | 100u << 8 | 150u, 30u << 16 | 101u << 8 | 151u,
                             20u << 16 | 120u << 8 | 151u};
  // Median luma 20; U 100 and 101 share bin 25 (-> 102), V bin 37 (-> 150).
  EXPECT_EQ(LIB(RT31MidColor)(nullptr, c.data(), 3), 20u << 16 | 102u << 8 | 150u);
  // More than 512 colours: the first 512 count.
  std::vector<uint32_t> many(600, 50u << 16 | 80u << 8 | 160u);
  for (size_t i = 512; i < many.size(); ++i) many[i] = 200u << 16 | 200u << 8 | 200u;
  EXPECT_EQ(LIB(RT31MidColor)(nullptr, many.data(), 600), 50u << 16 | 82u << 8 | 162u);
}

}  // namespace
