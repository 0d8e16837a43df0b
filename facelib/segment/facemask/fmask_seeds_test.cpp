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

// A packed three-byte image of one colour (YUV unless told otherwise). Two rows
// of the same colour lie above and below it, so that a block read past an edge
// would find colour there rather than leave the buffer.
struct YuvImage {
  std::vector<uint8_t> bytes;
  RT31_OFFSCREEN img{};
  YuvImage(int w, int h, uint8_t Y, uint8_t U, uint8_t V, uint32_t format = RT31_FMT_YUV)
      : bytes(static_cast<size_t>(3 * w * (h + 4))) {
    for (size_t i = 0; i < bytes.size(); i += 3) bytes[i] = Y, bytes[i + 1] = U, bytes[i + 2] = V;
    img.lWidth = w;
    img.lHeight = h;
    img.u32Format = format;
    img.lPitch = 3 * w;
    img.pData = bytes.data() + 2 * img.lPitch;
  }
  uint8_t* at(int x, int y) { return img.pData + y * img.lPitch + 3 * x; }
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
  // One colour is its own median; every colour counts in the chroma bins (U
  // 120 twice against 100 once), and of two equal bins the lower one wins.
  const uint32_t one = 77u << 16 | 100u << 8 | 150u;
  EXPECT_EQ(LIB(RT31MidColor)(nullptr, &one, 1), 77u << 16 | 102u << 8 | 150u);
  std::vector<uint32_t> u = {60u << 16 | 120u << 8 | 150u, 60u << 16 | 100u << 8 | 150u,
                             60u << 16 | 120u << 8 | 150u};
  EXPECT_EQ(LIB(RT31MidColor)(nullptr, u.data(), 3), 60u << 16 | 122u << 8 | 150u);
  // 513 colours: 256 in U bin 20, 256 in bin 50 and one more in bin 50 that is
  // past the 512 counted: the bins tie and the lower one wins.
  std::vector<uint32_t> tie(513, 60u << 16 | 200u << 8 | 150u);
  for (size_t i = 0; i < 256; ++i) tie[i] = 60u << 16 | 80u << 8 | 150u;
  EXPECT_EQ(LIB(RT31MidColor)(nullptr, tie.data(), 513), 60u << 16 | 82u << 8 | 150u);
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
        for (int k = 0; k < 3; ++k) img.at(x, y)[k] += c.raise;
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
// included; steps are (extent + 15) / 16; block centres stay in columns and rows
// 2 .. 62 of the 64 x 64 image.
TEST(FmaskSeeds, GridsOfHalfAxisOne) {
  YuvImage skin(64, 64, 150, 110, 150);
  struct Case {
    Rect rect;
    int x0, dx, y0, dy, count;
  };
  const Case cases[] = {
      {{10, 10, 12, 40}, 11, 0, 10, 2, 16},  // stepX 1, xa 10, xb 12, a 1; stepY 2, rows 10 .. 40, b 15
      {{10, 10, 40, 12}, 10, 2, 11, 0, 15},  // stepY 1, b 1; stepX 2, columns 10 .. 38, a 15
      {{10, 10, 12, 28}, 11, 0, 10, 2, 10},  // extent 18: stepY 33 / 16 = 2, rows 10 .. 28
      {{10, 10, 28, 12}, 10, 2, 11, 0, 9},   // extent 18: stepX 2, columns 10 .. 26
      {{10, 1, 12, 19}, 11, 0, 3, 2, 9},     // row 1 is too near the top: rows 3 .. 19
      {{10, 51, 12, 73}, 11, 0, 51, 2, 6},   // row 63 is the last one: rows 51 .. 61
      {{51, 10, 73, 12}, 51, 2, 11, 0, 6},   // column 63 is the last one: columns 51 .. 61
      {{10, 62, 12, 72}, 11, 0, 62, 0, 1},   // stepY 1: row 62 alone, a single seed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rect " << c.rect.left << "," << c.rect.top << "," << c.rect.right << ","
                                    << c.rect.bottom);
    Seeds s;
    ASSERT_EQ(LIB(RT31GenerateSeeds)(&skin.img, &c.rect, &s.list, 0), 0);
    ASSERT_EQ(s.list.count, c.count);
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(s.pos[2 * i], c.x0 + c.dx * i) << i;
      EXPECT_EQ(s.pos[2 * i + 1], c.y0 + c.dy * i) << i;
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
  // A face wholly below the image: no grid row, no seed.
  Seeds s;
  const Rect below{10, 70, 40, 90};
  EXPECT_EQ(LIB(RT31GenerateSeeds)(&skin.img, &below, &s.list, 0), -1001);
  EXPECT_EQ(s.list.count, 0);
}

// Half-axes of 4 (steps of 1) make the ellipse test exact: the grid points with
// dx^2 + dy^2 <= 16 around (14, 14), the boundary points included.
TEST(FmaskSeeds, EllipseBoundaryPointsAreSeeds) {
  YuvImage skin(32, 32, 150, 110, 150);
  Seeds s;
  const Rect r{10, 10, 18, 18};
  ASSERT_EQ(LIB(RT31GenerateSeeds)(&skin.img, &r, &s.list, 0), 0);
  std::vector<std::pair<int, int>> got, want;
  for (int i = 0; i < s.list.count; ++i) got.emplace_back(s.pos[2 * i], s.pos[2 * i + 1]);
  for (int y = 10; y <= 18; ++y) {
    for (int x = 10; x < 18; ++x) {
      if ((x - 14) * (x - 14) + (y - 14) * (y - 14) <= 16) want.emplace_back(x, y);
    }
  }
  EXPECT_EQ(got, want);
}

// RGB and BGR images are read in their byte order and converted to YUV
// (full-range BT.601); the candidate test takes luma from 32 up. A grid of
// more points than the list holds fills it to its capacity.
TEST(FmaskSeeds, ColourOrdersLumaBoundAndCapacity) {
  const int R = 200, G = 150, B = 120;
  YuvImage rgb(40, 40, R, G, B, RT31_FMT_RGB), bgr(40, 40, B, G, R, RT31_FMT_BGR);
  const Rect face{4, 4, 36, 36};
  Seeds a, b;
  ASSERT_EQ(LIB(RT31GenerateSeeds)(&rgb.img, &face, &a.list, 0), 0);
  ASSERT_EQ(LIB(RT31GenerateSeeds)(&bgr.img, &face, &b.list, 0), 0);
  ASSERT_GT(a.list.count, 0);
  ASSERT_EQ(a.list.count, b.list.count);
  const double Y = 0.299 * R + 0.587 * G + 0.114 * B;
  const double U = 128 + 0.564 * (B - Y), V = 128 + 0.713 * (R - Y);
  for (int i = 0; i < a.list.count; ++i) {
    EXPECT_EQ(a.col[i], b.col[i]) << i;
    EXPECT_NEAR(double((a.col[i] >> 16) & 0xFF), Y, 2.0) << i;
    EXPECT_NEAR(double((a.col[i] >> 8) & 0xFF), U, 2.0) << i;
    EXPECT_NEAR(double(a.col[i] & 0xFF), V, 2.0) << i;
  }
  for (const auto& [luma, expected] : {std::pair<uint8_t, int32_t>{32, 0}, {31, -1001}}) {
    YuvImage dark(40, 40, luma, 110, 150);
    Seeds s;
    EXPECT_EQ(LIB(RT31GenerateSeeds)(&dark.img, &face, &s.list, 0), expected) << int(luma);
  }
  // A 16-pixel face with margin -8: steps of 1 over a circle of radius 16
  // around (24, 24), some 800 points.
  YuvImage large(64, 64, 150, 110, 150);
  const Rect small{16, 16, 32, 32};
  Seeds s;
  ASSERT_EQ(LIB(RT31GenerateSeeds)(&large.img, &small, &s.list, -8), 0);
  EXPECT_EQ(s.list.count, RT31_SEED_CAPACITY);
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
  for (const auto& [extra, count] : {std::pair<uint32_t, int>{16u << 8, 2}, {6u << 16 | 16u << 8, 1}}) {
    // One seed at 2 * 16^2 = 512 (within) or 512 + (6^2 >> 5) = 513 (beyond),
    // then eight at 4 * 20^2: p is 1 or 0.
    Seeds s;
    s.Add(ref);
    s.Add(ref + extra);
    for (int i = 0; i < 8; ++i) s.Add(ref + 20);
    ASSERT_EQ(LIB(RT31FilterSeeds)(nullptr, ref, &s.list, 0), 0);
    EXPECT_EQ(s.list.count, count) << extra;
  }
  {
    // Beyond p = 1: Y 240 at 3 + 4 * 12^2 = 579 (not bright), Y 241 at 679 and
    // Y 242 at 4 + 4 * 14^2 = 788 (bright), five far ones: the two bright ones
    // move to 1 and 2 in order and the list ends at index 3, still the Y 241 one.
    const uint32_t high = 230u << 16 | 100u << 8 | 150u;
    const uint32_t y240 = 240u << 16 | 100u << 8 | 162u, y241 = 241u << 16 | 100u << 8 | 163u,
                   y242 = 242u << 16 | 100u << 8 | 164u;
    Seeds s;
    for (uint32_t c : {high, high + 1, y240, y241, y242}) s.Add(c);
    for (int i = 0; i < 5; ++i) s.Add(high + 30);
    ASSERT_EQ(LIB(RT31FilterSeeds)(nullptr, high, &s.list, 0), 0);
    ASSERT_EQ(s.list.count, 4);
    EXPECT_EQ(s.col[0], high);
    EXPECT_EQ(s.col[1], y241);
    EXPECT_EQ(s.col[2], y242);
    EXPECT_EQ(s.col[3], y241);
  }
  {
    // Spacing 1 over equal colours: only the first one is at least 1 x kept.
    Seeds s;
    for (int i = 0; i < 10; ++i) s.Add(ref);
    ASSERT_EQ(LIB(RT31FilterSeeds)(nullptr, ref, &s.list, 1), 0);
    EXPECT_EQ(s.list.count, 1);
  }
  {
    // Spacing 100 when every distance is past it (4 * (10 .. 19)^2): the first
    // entry is kept once, each next one passes; p is 1 (484), the list ends there.
    Seeds s;
    for (int i = 10; i < 20; ++i) s.Add(ref + static_cast<uint32_t>(i));
    ASSERT_EQ(LIB(RT31FilterSeeds)(nullptr, ref, &s.list, 100), 0);
    ASSERT_EQ(s.list.count, 2);
    EXPECT_EQ(s.col[0], ref + 10);
    EXPECT_EQ(s.col[1], ref + 11);
    EXPECT_EQ(s.pos[2], 1);
  }
  {
    // Sorting without distances leaves the list alone.
    Seeds s;
    s.Add(ref + 3);
    s.Add(ref);
    LIB(RT31SortSeeds)(&s.list, nullptr);
    EXPECT_EQ(s.col[0], ref + 3);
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
