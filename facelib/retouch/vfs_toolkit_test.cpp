// The toolkit operations no effect calls, on small hand-made planes whose
// expected values are worked out by hand in the comments: eye rectangles from
// outline points, the column cut by vertical projection, and the shine label
// helpers (brightness against the surroundings, shrink, bright hole fill).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "vfs_heap_hook.h"
#include "vfs_toolkit.h"

namespace {

bool SameRect(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(VfsToolkit, EyeRectanglesFromOutlinePoints) {
  struct Case {
    Rect face;
    Point pts[8];
    Rect eye1, eye2;
  };
  const Case cases[] = {
      // side 160: margin (160 / 32 + 3) & ~3 = 8. Eye 1: x 50..90 -> 48 - 8, 92 + 8; y 55..66 -> 52 - 8, 68 + 8.
      // Eye 2: x 150..197 -> 140, 200 + 8 kept at the face's 200; y 25..40 -> 24 - 8 kept at 20, 40 + 8.
      {{8, 20, 200, 180},
       {{50, 60}, {70, 55}, {90, 62}, {71, 66}, {150, 30}, {170, 25}, {197, 31}, {171, 40}},
       {40, 44, 100, 76},
       {140, 20, 200, 48}},
      // side 1200: (37 + 3) & ~3 = 40, capped at 32; points already on multiples of 4.
      {{0, 0, 1200, 1200},
       {{600, 600}, {600, 600}, {600, 600}, {600, 600}, {300, 200}, {320, 200}, {320, 220}, {300, 220}},
       {568, 568, 632, 632},
       {268, 168, 352, 252}},
      // side 31: (0 + 3) & ~3 = 0, no margin; 13 -> 12 and 17 -> 20.
      {{0, 0, 40, 31}, {{13, 13}, {17, 13}, {17, 17}, {13, 17}, {1, 1}, {2, 1}, {2, 2}, {1, 2}},
       {12, 12, 20, 20},
       {0, 0, 4, 4}},
      // side 200: margin 8. Eye 1: x 103 -> 100 - 8 kept at 100, 130 -> 140; y 58 -> 48 kept at 50, 75 -> 84.
      // Eye 2: x 250 -> 240, 296 -> 304 kept at 300; y 240 -> 232, 249 -> 260 kept at 250.
      {{100, 50, 300, 250},
       {{103, 60}, {120, 58}, {130, 70}, {118, 75}, {250, 240}, {296, 245}, {270, 249}, {260, 244}},
       {100, 50, 140, 84},
       {240, 232, 300, 250}},
      // Points outside the face: the box starts at the face (largest x from its left, smallest
      // y from its bottom), so eye 1 spans 100 .. 100 + 8 and eye 2 rows 248 - 8 .. 250.
      {{100, 50, 300, 250},
       {{90, 100}, {90, 100}, {90, 100}, {90, 100}, {200, 260}, {200, 260}, {200, 260}, {200, 260}},
       {100, 92, 108, 108},
       {192, 240, 208, 250}},
  };
  for (const Case& c : cases) {
    Rect a = {}, b = {};
    RT31SetRtEyeByOutline(&c.face, c.pts, &a, &b);
    EXPECT_TRUE(SameRect(a, c.eye1)) << a.left << " " << a.top << " " << a.right << " " << a.bottom;
    EXPECT_TRUE(SameRect(b, c.eye2)) << b.left << " " << b.top << " " << b.right << " " << b.bottom;
  }
}

TEST(VfsToolkit, VerticalProjectionCutsTheThinOuterColumns) {
  // 16 columns, 20 rows, pitch 24. Column counts of 255:
  //   0 8 0 8 20 20 20 20 20 20 20 20 8 0 8 0
  // smoothed (c[x-1] + 2 c[x] + c[x+1] + 2) / 4, ends kept:
  //   0 4 4 9 17 20 20 20 20 20 20 17 9 4 4 0      largest 20
  // First quarter (0..3): minima at 0 (0) and 2 (4 <= 4, 4 <= 9; 20 > 16): the last is 2, so
  // columns 0 and 1 are cut. Last quarter (12..15): minima at 13 and 15; the first is 13, so 14
  // and 15 are cut.
  const int32_t w = 16, h = 20, pitch = 24;
  const int32_t counts[w] = {0, 8, 0, 8, 20, 20, 20, 20, 20, 20, 20, 20, 8, 0, 8, 0};
  std::vector<uint8_t> m(pitch * h, 100);
  for (int32_t x = 0; x < w; ++x)
    for (int32_t y = 0; y < counts[x]; ++y) m[y * pitch + x] = 255;
  const std::vector<uint8_t> before = m;
  ASSERT_EQ(RT31VertProject(nullptr, m.data(), pitch, w, h), 0);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < pitch; ++x) {
      const bool cut = x < 2 || (x >= 14 && x < w);
      ASSERT_EQ(m[y * pitch + x], cut ? 0 : before[y * pitch + x]) << x << "," << y;
    }
  }
  // Eight columns (quarters of 2), counts, smoothed values and the columns cut:
  //   40 rows: 2 0 2 40 40 2 0 2 -> 2 1 11 31 31 11 1 2: minima 1 on the quarters' inner
  //            columns 1 and 6, so columns 0 and 7 go;
  //   20 rows: 8 1 8 20 20 8 1 8 -> 8 5 9 17 17 9 5 8: 4 x 5 is not below 17, nothing goes
  //            (unrounded smoothing would give 4 and cut).
  struct Small {
    int32_t h, counts[8];
    bool cut;
  };
  for (const Small& c : {Small{40, {2, 0, 2, 40, 40, 2, 0, 2}, true}, Small{20, {8, 1, 8, 20, 20, 8, 1, 8}, false}}) {
    std::vector<uint8_t> r(8 * c.h, 0);
    int32_t total = 0, ends = 0;
    for (int32_t x = 0; x < 8; ++x) {
      for (int32_t y = 0; y < c.counts[x]; ++y) r[y * 8 + x] = 255;
      total += c.counts[x];
      if (x == 0 || x == 7) ends += c.counts[x];
    }
    ASSERT_EQ(RT31VertProject(nullptr, r.data(), 8, 8, c.h), 0);
    EXPECT_EQ(std::count(r.begin(), r.end(), 255), c.cut ? total - ends : total) << c.h;
    if (c.cut) {
      EXPECT_EQ(r[0] + r[7], 0);
    }
  }
  // Equal columns: no column is a quarter of the highest, nothing is cut.
  std::vector<uint8_t> flat(pitch * h, 255);
  ASSERT_EQ(RT31VertProject(nullptr, flat.data(), pitch, w, h), 0);
  EXPECT_EQ(std::count(flat.begin(), flat.end(), 255), pitch * h);
  vfsheap::Reset(1);
  EXPECT_EQ(RT31VertProject(nullptr, m.data(), pitch, w, h), -201);
  vfsheap::Reset(0);
}

TEST(VfsToolkit, ValidRectOfTheFaceMask) {
  // Image 48 x 36, face mask 16 x 12: scale 3. Face {12, 6, 46, 34}: d = ((92668 x 34 >> 16) / 2
  // - 17) / 2 = 3, so the window (multiples of 12) is the whole image, 16 x 12 at mask scale.
  // Face mask: 200 on x 5..10, y 3..8 but 50 at (5, 3), a one-pixel hole at (7, 5), a 2 x 2 hole
  // at 8..9, 6..7, and 60 at (12, 9). Minimum size 2: the small hole becomes 255, the larger 1.
  // Box of 255: x 5..12, y 3..9 -> pixels 15 .. 39, 9 .. 30 -> multiples of 4: 12, 8, 40, 32.
  std::vector<uint8_t> fm(16 * 12, 0), work(20 * 12, 77);
  for (int32_t y = 3; y <= 8; ++y)
    for (int32_t x = 5; x <= 10; ++x) fm[y * 16 + x] = 200;
  fm[3 * 16 + 5] = 50;
  fm[5 * 16 + 7] = 0;
  for (int32_t y = 6; y <= 7; ++y)
    for (int32_t x = 8; x <= 9; ++x) fm[y * 16 + x] = 0;
  fm[9 * 16 + 12] = 60;
  const ImgMask face = {fm.data(), 16, 16, 12, {0, 0, 16, 12}};
  ImgMask w = {work.data(), 20, 16, 12, {0, 0, 0, 0}};
  const Rect f = {12, 6, 46, 34};
  Rect out = {};
  ASSERT_EQ(RT31AdjustValidRect(nullptr, &out, &f, &face, &w, 48, 36, 2), 0);
  EXPECT_TRUE(SameRect(out, {12, 8, 40, 32})) << out.left << " " << out.top << " " << out.right << " " << out.bottom;
  EXPECT_TRUE(SameRect(w.rcMask, out));
  auto at = [&](int32_t x, int32_t y) { return work[y * 20 + x]; };
  EXPECT_EQ(at(7, 5), 255);   // small hole removed
  EXPECT_EQ(at(8, 6), 1);     // hole kept
  EXPECT_EQ(at(5, 3), 1);     // 50 is not above 50
  EXPECT_EQ(at(0, 0), 1);     // background from the row's ends
  EXPECT_EQ(at(15, 9), 1);
  EXPECT_EQ(at(12, 9), 255);
  EXPECT_EQ(at(16, 0), 77);   // past the window at mask scale
  // Every hole below the minimum: both holes go, the background reached from the rows' ends stays.
  ASSERT_EQ(RT31AdjustValidRect(nullptr, &out, &f, &face, &w, 48, 36, 1000), 0);
  EXPECT_TRUE(SameRect(out, {12, 8, 40, 32}));
  EXPECT_EQ(at(8, 6), 255);
  EXPECT_EQ(at(15, 5), 1);
  // A face mask one column narrower than the window (scale 48 / 15 = 3): the window's last
  // column lies past the mask and is background, whatever the byte past the mask's row holds.
  std::vector<uint8_t> narrow(16 * 12, 0);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 15; ++x) narrow[y * 16 + x] = fm[y * 16 + x];
  for (int32_t y = 0; y < 12; ++y) narrow[y * 16 + 15] = 200;
  narrow[9 * 16 + 13] = 51;  // just above 50: face, and the box reaches column 13
  const ImgMask face15 = {narrow.data(), 16, 15, 12, {0, 0, 15, 12}};
  ASSERT_EQ(RT31AdjustValidRect(nullptr, &out, &f, &face15, &w, 48, 36, 2), 0);
  // Box x 5..13 -> pixels 15 .. 41 -> right (42 + 3) & ~3 = 44.
  EXPECT_TRUE(SameRect(out, {12, 8, 44, 32})) << out.left << " " << out.top << " " << out.right << " " << out.bottom;
  EXPECT_EQ(at(13, 9), 255);
  EXPECT_EQ(at(15, 5), 1);
  // No face pixel: an empty rectangle; a work mask smaller than the window; no memory.
  std::vector<uint8_t> none(16 * 12, 0);
  const ImgMask empty = {none.data(), 16, 16, 12, {0, 0, 16, 12}};
  ASSERT_EQ(RT31AdjustValidRect(nullptr, &out, &f, &empty, &w, 48, 36, 2), 0);
  EXPECT_TRUE(SameRect(out, {0, 0, 0, 0}));
  ImgMask small = {work.data(), 20, 15, 12, {0, 0, 0, 0}};
  EXPECT_EQ(RT31AdjustValidRect(nullptr, &out, &f, &face, &small, 48, 36, 2), -2);
  vfsheap::Reset(1);
  EXPECT_EQ(RT31AdjustValidRect(nullptr, &out, &f, &face, &w, 48, 36, 2), -201);
  vfsheap::Reset(0);
}

// A 6 x 6 label mask (rectangle the whole mask) with a 3 x 3 spot of label 201 at 1..3, 1..3,
// and a luma plane of s x s samples per mask pixel whose other samples are 0.
struct SpotScene {
  ImgMask mask{}, luma{};
  std::vector<uint8_t> m, y;
  SpotScene(int32_t s, int32_t outside, int32_t centre = 179) : m(36, 128), y(36 * s * s, 0) {
    mask = {m.data(), 6, 6, 6, {0, 0, 6, 6}};
    luma = {y.data(), 6 * s, 6 * s, 6 * s, {0, 0, 0, 0}};
    for (int32_t j = 0; j < 6; ++j) {
      for (int32_t i = 0; i < 6; ++i) {
        const bool spot = i >= 1 && i <= 3 && j >= 1 && j <= 3;
        if (spot) m[j * 6 + i] = 201;
        y[(j * s) * 6 * s + i * s] = static_cast<uint8_t>(!spot ? outside : (i == 2 && j == 2 ? centre : 170));
      }
    }
  }
};

TEST(VfsToolkit, ReflectAreaByLuminJudgesTheSpotAgainstItsSurroundings) {
  // Spot mean (8 x 170 + 179) / 9 = 171; its 8 edge pixels have 12 outside contacts of luma o.
  // |Laplacian|: corners 4 x 170 - (2 o + 340) = 340 - 2 o, sides 4 x 170 - (o + 340 + 179) = 161 - o;
  // sum 2004 - 12 o for o < 161, 32 x 8 = 256 or more for o <= 145 (not shine).
  // Otherwise shine when o < 171 - 6. With a centre of 178 the sum is 2720 - 12 o - 4 x 178:
  // exactly 256 at o = 146.
  struct Case {
    int32_t outside, centre, expected;
  };
  const Case cases[] = {{145, 179, 0}, {146, 179, 1}, {164, 179, 1}, {165, 179, 0},
                        {230, 179, 0}, {146, 178, 0}, {147, 178, 1}};
  for (int32_t s : {1, 2}) {
    for (const Case& c : cases) {
      SpotScene sc(s, c.outside, c.centre);
      EXPECT_EQ(RT31IsReflectAreaByLumin(&sc.mask, 201, &sc.luma), c.expected) << "o " << c.outside << " s " << s;
    }
  }
  // The spot's inner pixel on the rectangle's ring is not visited: only edge pixels remain.
  SpotScene ring(1, 230);
  ring.mask.rcMask = {2, 2, 6, 6};
  EXPECT_EQ(RT31IsReflectAreaByLumin(&ring.mask, 201, &ring.luma), 1);
  // No interior at all.
  ring.mask.rcMask = {0, 0, 2, 6};
  EXPECT_EQ(RT31IsReflectAreaByLumin(&ring.mask, 201, &ring.luma), 1);
}

TEST(VfsToolkit, ShrinkTakesOnePixelOffTheSpotAndTheRectangle) {
  // Spot 201: a 4 x 3 block at 1..4, 1..3 and ring pixels (0, 0), (5, 3), (5, 4). Only (2, 2)
  // and (3, 2) have four neighbours of 201 before the shrink; every other 201 becomes 64.
  // clang-format off
  std::vector<uint8_t> m = {
      201, 128, 128, 128, 128, 128,
      128, 201, 201, 201, 201, 128,
      128, 201, 201, 201, 201, 128,
      128, 201, 201, 201, 201, 201,
      128, 128, 128, 128, 128, 201};
  const std::vector<uint8_t> want = {
      64, 128, 128, 128, 128, 128,
      128, 64,  64,  64,  64, 128,
      128, 64, 201, 201,  64, 128,
      128, 64,  64,  64,  64,  64,
      128, 128, 128, 128, 128, 64};
  // clang-format on
  ImgMask mask = {m.data(), 6, 6, 5, {0, 0, 6, 5}};
  ASSERT_EQ(RT31ShinkMask(nullptr, &mask, 201, 64), 0);
  EXPECT_EQ(m, want);
  EXPECT_TRUE(SameRect(mask.rcMask, {1, 1, 5, 4}));
  // Two columns have no interior: nothing changes.
  mask.rcMask = {1, 1, 3, 4};
  const std::vector<uint8_t> before = m;
  ASSERT_EQ(RT31ShinkMask(nullptr, &mask, 201, 7), 0);
  EXPECT_EQ(m, before);
  EXPECT_TRUE(SameRect(mask.rcMask, {1, 1, 3, 4}));
  mask.rcMask = {0, 0, 6, 5};
  vfsheap::Reset(1);
  EXPECT_EQ(RT31ShinkMask(nullptr, &mask, 201, 7), -201);
  vfsheap::Reset(0);
  EXPECT_EQ(m, before);
}

TEST(VfsToolkit, BrightHolesEnclosedInTheRectangleTakeTheNewLabel) {
  // Rectangle 1..6 x 1..5 of an 8 x 7 mask whose outer ring is 128. Zero areas inside it:
  // A = (2,2) (3,2) (2,3) and B = (5,2) (5,3) are enclosed; C = (1,4) (1,5) touches the
  // rectangle's border (though not the mask's). Threshold 100: A's 150 and 101 and B's 200
  // pass, 90 and 100 do not; C (250) is not a hole.
  // clang-format off
  std::vector<uint8_t> m = {
      128, 128, 128, 128, 128, 128, 128, 128,
      128, 128, 128, 128, 128, 128, 128, 128,
      128, 128,   0,   0, 128,   0, 128, 128,
      128, 128,   0, 128, 128,   0, 128, 128,
      128,   0, 128, 128, 128, 128, 128, 128,
      128,   0, 128, 128, 128, 128, 128, 128,
      128, 128, 128, 128, 128, 128, 128, 128};
  const std::vector<uint8_t> y = {
      255, 255, 255, 255, 255, 255, 255, 255,
      255, 200, 200, 200, 200, 200, 200, 255,
      255, 200, 150,  90, 200, 100, 200, 255,
      255, 200, 101, 200, 200, 200, 200, 255,
      255, 250, 200, 200, 200, 200, 200, 255,
      255, 250, 200, 200, 200, 200, 200, 255,
      255, 255, 255, 255, 255, 255, 255, 255};
  // clang-format on
  std::vector<uint8_t> want = m;
  want[2 * 8 + 2] = want[3 * 8 + 2] = want[3 * 8 + 5] = 198;
  ImgMask mask = {m.data(), 8, 8, 7, {1, 1, 7, 6}};
  const ImgMask luma = {const_cast<uint8_t*>(y.data()), 8, 8, 7, {0, 0, 0, 0}};
  ASSERT_EQ(RT31FillBrightHole(nullptr, &mask, &luma, 198, 100), 0);
  EXPECT_EQ(m, want);
  vfsheap::Reset(1);
  EXPECT_EQ(RT31FillBrightHole(nullptr, &mask, &luma, 7, 0), -201);
  vfsheap::Reset(0);
  EXPECT_EQ(m, want);
}

// Column cut by vertical projection against its rule on random masks: per column the
// count of 255, smoothed [1, 2, 1] / 4 with rounding (the end columns kept); the last
// cut in the first quarter and the first from the right in the last quarter, a cut
// being a local minimum that is 0 or less than a quarter of the largest smoothed count.
TEST(VfsToolkit, VerticalProjectionAgainstItsRuleOnRandomMasks) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    auto U = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    const int32_t w = U(1, 24), h = U(1, 12), pitch = w + U(0, 3);
    std::vector<uint8_t> m(static_cast<size_t>(pitch) * h);
    // Columns of random height; some rows of other values.
    std::vector<int32_t> tall(w);
    for (int32_t x = 0; x < w; ++x) tall[x] = U(0, 3) == 0 ? 0 : U(0, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < pitch; ++x)
        m[y * pitch + x] = x < w && y < tall[x] ? 255 : static_cast<uint8_t>(U(1, 254));
    std::vector<int32_t> count(w, 0), smooth(w);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) count[x] += m[y * pitch + x] == 255;
    int32_t top = 0;
    for (int32_t x = 0; x < w; ++x) {
      smooth[x] = x == 0 || x == w - 1 ? count[x] : (count[x - 1] + 2 * count[x] + count[x + 1] + 2) / 4;
      top = std::max(top, smooth[x]);
    }
    auto cut = [&](int32_t x) {
      const bool lo = (x == 0 || smooth[x] <= smooth[x - 1]) && (x == w - 1 || smooth[x] <= smooth[x + 1]);
      return lo && (smooth[x] == 0 || top > 4 * smooth[x]);
    };
    int32_t left = 0, right = w - 1;
    for (int32_t x = 0; x < w / 4; ++x)
      if (cut(x)) left = x;
    for (int32_t x = w - 1; x >= w - w / 4; --x)
      if (cut(x)) right = x;
    std::vector<uint8_t> want = m;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (x < left || x > right) want[y * pitch + x] = 0;
    ASSERT_EQ(RT31VertProject(nullptr, m.data(), pitch, w, h), 0);
    ASSERT_EQ(m, want) << "seed " << seed << " w " << w << " h " << h << " cut " << left << " " << right;
  }
}

// The spot judged against its surroundings, against the rule on random label masks: the
// pixels strictly inside the rectangle, the edge pixels' mean |4 Y - neighbours| against 32
// and the outside contacts' mean luma against the spot's mean less 6.
TEST(VfsToolkit, ReflectAreaByLuminAgainstItsRuleOnRandomSpots) {
  int32_t answers[2] = {0, 0};
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    auto U = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    const int32_t W = U(3, 12), H = U(3, 12), s = U(1, 3), pitch = W + U(0, 2);
    std::vector<uint8_t> m(static_cast<size_t>(pitch) * H, 9), y(static_cast<size_t>(W * s) * H * s, 0);
    const int32_t cx = U(0, W - 1), cy = U(0, H - 1), rad = U(1, 4), base = U(80, 200), lift = U(0, 30);
    for (int32_t j = 0; j < H; ++j)
      for (int32_t i = 0; i < W; ++i) {
        const bool spot = (i - cx) * (i - cx) + (j - cy) * (j - cy) <= rad * rad && U(0, 9) != 0;
        if (spot) m[j * pitch + i] = 201;
        y[(j * s) * W * s + i * s] = static_cast<uint8_t>(base + (spot ? lift : 0) + U(-3, 3));
      }
    ImgMask mask = {m.data(), pitch, W, H, {U(-1, 2), U(-1, 2), W + U(-2, 1), H + U(-2, 1)}};
    const ImgMask luma = {y.data(), W * s, W * s, H * s, {0, 0, 0, 0}};
    const Rect r = {std::max(mask.rcMask.left, 0), std::max(mask.rcMask.top, 0), std::min(mask.rcMask.right, W),
                    std::min(mask.rcMask.bottom, H)};
    auto L = [&](int32_t i, int32_t j) { return static_cast<int64_t>(y[(j * s) * W * s + i * s]); };
    auto in = [&](int32_t i, int32_t j) { return m[j * pitch + i] == 201; };
    int64_t spotSum = 0, spotN = 0, edgeN = 0, lap = 0, outSum = 0, outN = 0;
    bool inner = false;
    for (int32_t j = r.top + 1; j < r.bottom - 1; ++j)
      for (int32_t i = r.left + 1; i < r.right - 1; ++i) {
        if (!in(i, j)) continue;
        spotSum += L(i, j), ++spotN;
        const int32_t nb[4][2] = {{i, j - 1}, {i - 1, j}, {i + 1, j}, {i, j + 1}};
        int64_t around = 0;
        bool edge = false;
        for (const auto& q : nb) {
          around += L(q[0], q[1]);
          if (!in(q[0], q[1])) edge = true, outSum += L(q[0], q[1]), ++outN;
        }
        if (!edge) {
          inner = true;
        } else {
          ++edgeN, lap += std::abs(4 * L(i, j) - around);
        }
      }
    int32_t want = 1;
    if (inner) want = lap >= 32 * edgeN ? 0 : (outSum * spotN < (spotSum - 6 * spotN) * outN ? 1 : 0);
    const int32_t got = RT31IsReflectAreaByLumin(&mask, 201, &luma);
    ASSERT_EQ(got, want) << "seed " << seed;
    ++answers[got];
  }
  EXPECT_GT(answers[0], 20);
  EXPECT_GT(answers[1], 20);
}

// The shrink against its rule on random label masks and rectangles: spot pixels of the
// rectangle's ring, or with a 4-neighbour of another value before the shrink, take the new
// label; the rectangle loses one pixel on each side. A rectangle all of the label keeps
// only its interior.
TEST(VfsToolkit, ShrinkAgainstItsRuleOnRandomMasks) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    auto U = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    const int32_t W = U(3, 12), H = U(3, 12), pitch = W + U(0, 2);
    const bool full = seed % 5 == 0;
    std::vector<uint8_t> m(static_cast<size_t>(pitch) * H);
    for (auto& v : m) v = full || U(0, 3) != 0 ? 201 : static_cast<uint8_t>(U(0, 2) * 100);
    const Rect rc = {U(-1, W / 2), U(-1, H / 2), W - U(-1, W / 2), H - U(-1, H / 2)};
    ImgMask mask = {m.data(), pitch, W, H, rc};
    const Rect r = {std::max(rc.left, 0), std::max(rc.top, 0), std::min(rc.right, W), std::min(rc.bottom, H)};
    std::vector<uint8_t> want = m;
    const bool works = r.right - r.left >= 3 && r.bottom - r.top >= 3;
    if (works) {
      auto lab = [&](int32_t i, int32_t j) { return m[j * pitch + i] == 201; };
      for (int32_t j = r.top; j < r.bottom; ++j)
        for (int32_t i = r.left; i < r.right; ++i) {
          if (!lab(i, j)) continue;
          const bool ring = i == r.left || j == r.top || i == r.right - 1 || j == r.bottom - 1;
          if (ring || !lab(i - 1, j) || !lab(i + 1, j) || !lab(i, j - 1) || !lab(i, j + 1)) want[j * pitch + i] = 64;
        }
    }
    ASSERT_EQ(RT31ShinkMask(nullptr, &mask, 201, 64), 0);
    ASSERT_EQ(m, want) << "seed " << seed;
    const Rect wr = works ? Rect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1} : rc;
    EXPECT_TRUE(SameRect(mask.rcMask, wr)) << "seed " << seed;
  }
}

}  // namespace
