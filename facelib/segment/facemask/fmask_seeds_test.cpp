// Skin colour seeds, driven through the shared library.
#include <algorithm>
#include <utility>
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
    pos[2 * list.count + 1] = static_cast<int16_t>(100 + list.count);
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

// The 4 x 4 block mean of a seed rounds each byte lane: (sum + 8) >> 4. One pixel
// of every aligned 4 x 4 tile is raised by 7 (a sum of 16 v + 7, rounded down)
// or by 8 (16 v + 8, rounded up); every block of 4 x 4 holds one such pixel.
// The grid keeps columns 2 .. W - 2 and rows 2 .. H - 2 only.
TEST(FmaskSeeds, BlockMeanRoundsAndTheGridStaysOffTheBorder) {
  struct Case {
    uint8_t raise, expectedY, expectedU, expectedV;
  };
  const Case cases[] = {{7, 150, 110, 150}, {8, 151, 111, 151}};
  for (const Case& c : cases) {
    YuvImage img(20, 20, 150, 110, 150);
    for (int y = 0; y < 20; y += 4) {
      for (int x = 0; x < 20; x += 4) {
        for (int k = 0; k < 3; ++k) img.bytes[3 * (y * 20 + x) + k] += c.raise;
      }
    }
    Seeds s;
    const Rect wide{0, 0, 32, 32};  // steps of 2 from 0; centre (16, 16), half-axes 16
    ASSERT_EQ(LIB(RT31GenerateSeeds)(&img.img, &wide, &s.list, 0), 0);
    std::vector<int> row16;
    int top = 99, bottom = -1;
    for (int i = 0; i < s.list.count; ++i) {
      EXPECT_EQ(s.col[i], uint32_t{c.expectedY} << 16 | uint32_t{c.expectedU} << 8 | c.expectedV) << i;
      const int x = s.pos[2 * i], y = s.pos[2 * i + 1];
      if (y == 16) row16.push_back(x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
    EXPECT_EQ(row16, (std::vector<int>{2, 4, 6, 8, 10, 12, 14, 16, 18}));
    EXPECT_EQ(top, 2);
    EXPECT_EQ(bottom, 18);
  }
}

// Trimming moves whole entries: with spacing an entry stays when its distance is
// at least spacing x (entries kept so far); a bright entry after p moves down to
// p with its position. Positions are (index, 100 + index) as added.
TEST(FmaskSeeds, FilterMovesWholeEntries) {
  const uint32_t ref = 100u << 16 | 100u << 8 | 150u;
  {
    // Distances 4 i^2 for V offsets 0 .. 9, added in reverse; 90 % leaves 0 .. 8.
    // Spacing 32: 0 kept, 4, 16 < 32, 36 >= 32, 64 >= 64, 100 >= 96, 144 >= 128,
    // 196 >= 160, 256 >= 192: offsets 0, 3 .. 8; p = 6, no bright entry: count 7.
    Seeds s;
    for (int i = 9; i >= 0; --i) s.Add(ref + static_cast<uint32_t>(i));
    ASSERT_EQ(LIB(RT31FilterSeeds)(nullptr, ref, &s.list, 32), 0);
    const int offsets[] = {0, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(s.list.count, 7);
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(s.col[i], ref + static_cast<uint32_t>(offsets[i])) << i;
      EXPECT_EQ(s.pos[2 * i], 9 - offsets[i]) << i;
      EXPECT_EQ(s.pos[2 * i + 1], 109 - offsets[i]) << i;
    }
  }
  {
    // Eight near (4 i^2), a bright one at 576 + (15^2 >> 5) = 583, three far; 90 %
    // of twelve is ten, p = 7, the bright entry (index 8) moves to 7: count 9.
    const uint32_t high = 230u << 16 | 100u << 8 | 150u;
    const uint32_t bright = 245u << 16 | 100u << 8 | 162u;
    Seeds s;
    for (int i = 0; i < 8; ++i) s.Add(high + static_cast<uint32_t>(i));
    s.Add(bright);
    for (uint32_t far : {20u, 30u, 40u}) s.Add(high + far);
    ASSERT_EQ(LIB(RT31FilterSeeds)(nullptr, high, &s.list, 0), 0);
    ASSERT_EQ(s.list.count, 9);
    EXPECT_EQ(s.col[6], high + 6);
    EXPECT_EQ(s.pos[13], 106);
    EXPECT_EQ(s.col[7], bright);
    EXPECT_EQ(s.pos[14], 8);
    EXPECT_EQ(s.pos[15], 108);
  }
  // A missing colour array counts as an empty one.
  EXPECT_EQ(LIB(RT31MidColor)(nullptr, nullptr, 3), 2u << 8 | 2u);
}

// Grids one step wide: half-axis 1 keeps only the centre column (row), every
// grid point of it, the last grid row (column) at the bottom (right) bound
// included.
TEST(FmaskSeeds, GridsOfHalfAxisOne) {
  YuvImage skin(64, 64, 150, 110, 150);
  {
    // stepX 1, xa 10, xb 12, a 1; stepY 2, rows 10 .. 40, b 15: column 11 only.
    Seeds s;
    const Rect column{10, 10, 12, 40};
    ASSERT_EQ(LIB(RT31GenerateSeeds)(&skin.img, &column, &s.list, 0), 0);
    ASSERT_EQ(s.list.count, 16);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(s.pos[2 * i], 11) << i;
      EXPECT_EQ(s.pos[2 * i + 1], 10 + 2 * i) << i;
    }
  }
  // Degenerate grids give count 0 and result 0: half-axis b 0 (margin 1:
  // stepX 2, stepY 1, ya = yb = 1), or stepY 0 where a negative margin has
  // pushed the bottom bound below the top one.
  const Rect flat{0, 0, 32, 3}, line{0, 10, 16, 10};
  for (const auto& [r, margin] : {std::pair<Rect, int>{flat, 1}, {line, -1}}) {
    Seeds s;
    s.list.count = 7;
    EXPECT_EQ(LIB(RT31GenerateSeeds)(&skin.img, &r, &s.list, margin), 0) << margin;
    EXPECT_EQ(s.list.count, 0) << margin;
  }
  {
    // stepY 1, rows 10 .. 12, b 1; stepX 2, columns 10 .. 38, a 15: row 11 only.
    Seeds s;
    const Rect row{10, 10, 40, 12};
    ASSERT_EQ(LIB(RT31GenerateSeeds)(&skin.img, &row, &s.list, 0), 0);
    ASSERT_EQ(s.list.count, 15);
    for (int i = 0; i < 15; ++i) {
      EXPECT_EQ(s.pos[2 * i], 10 + 2 * i) << i;
      EXPECT_EQ(s.pos[2 * i + 1], 11) << i;
    }
  }
}

// The trimming's ends: p is 0 when no seed lies within 512; the 90 % cut
// drops a bright seed beyond it; the one seed a list of two keeps is rewritten
// in place when bright, and the count ends one above it.
TEST(FmaskSeeds, FilterEnds) {
  const uint32_t ref = 100u << 16 | 100u << 8 | 150u;
  {
    Seeds s;  // ten seeds at 4 (12 .. 21)^2, all beyond 512: only the nearest
    for (int i = 21; i >= 12; --i) s.Add(ref + static_cast<uint32_t>(i));
    ASSERT_EQ(LIB(RT31FilterSeeds)(nullptr, ref, &s.list, 0), 0);
    EXPECT_EQ(s.list.count, 1);
    EXPECT_EQ(s.col[0], ref + 12);
  }
  {
    Seeds s;  // nine near, then a bright one at (150^2 >> 5) = 703: cut off
    const uint32_t bright = 250u << 16 | 100u << 8 | 150u;
    s.Add(bright);
    for (int i = 0; i < 9; ++i) s.Add(ref + static_cast<uint32_t>(i));
    ASSERT_EQ(LIB(RT31FilterSeeds)(nullptr, ref, &s.list, 0), 0);
    ASSERT_EQ(s.list.count, 9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(s.col[i], ref + static_cast<uint32_t>(i)) << i;
  }
  {
    Seeds s;  // two seeds, the nearer one bright: 90 % leaves one, p = 0, k = 1
    const uint32_t bright = 245u << 16 | 100u << 8 | 150u;
    s.Add(bright + 5);
    s.Add(bright);
    ASSERT_EQ(LIB(RT31FilterSeeds)(nullptr, bright, &s.list, 0), 0);
    ASSERT_EQ(s.list.count, 2);
    EXPECT_EQ(s.col[0], bright);
    EXPECT_EQ(s.col[1], bright + 5);
  }
}

}  // namespace
