/*
 * Checks the luma reduction and the masked expansion of three packed 4-byte-group layouts against
 * references that work out one sample at a time. Images, coarse planes and masks come from
 * generators with fixed seeds, so a failure repeats. The expansion tests against a reference copy
 * the image, run the reference on the copy and the kernel on the original, then compare whole byte
 * vectors, which also covers chroma, row padding and pixels outside the rectangle. Further tests
 * go through a chained block, whose position and margins decide the rectangle, and check which
 * arguments the dispatchers refuse.
 */
#include "rt31_packed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "rt31_pyr_kernels.h"

namespace {

using ReduceFn = decltype(&RT31ReduceYBlock_YUYV);
using ExpandFn = decltype(&RT31ExpandYBlock_YUYV);

// Ties the format code given to the dispatchers to the direct kernels and to the luma offsets used
// by the references, so a loop over kLayouts needs no code of its own per layout.
struct LayoutCase {
  const char* name;
  uint32_t code;
  int even, odd;  // luma byte of the even and the odd pixel in a 4-byte group
  ReduceFn reduce;
  ExpandFn expand;
};
const LayoutCase kLayouts[] = {
    {"YUYV", RT31_FMT_YUYV, 0, 2, RT31ReduceYBlock_YUYV, RT31ExpandYBlock_YUYV},
    {"UYVY", RT31_FMT_UYVY, 1, 3, RT31ReduceYBlock_UYVY, RT31ExpandYBlock_UYVY},
    {"Y1VY0U", RT31_FMT_Y1VY0U, 2, 0, RT31ReduceYBlock_Y1VY0U, RT31ExpandYBlock_Y1VY0U},
};

// A packed image with one spare 4-byte group at the end of each row: width 37 needs 19 groups, so
// the pitch is 19 * 4 + 4 = 80. A write past the last group changes the spare bytes and shows up
// when px is compared.
struct Packed {
  int w, h, pitch, even, odd;
  std::vector<uint8_t> px;
  Packed(const LayoutCase& l, int width, int height, std::mt19937& rng)
      : w(width), h(height), pitch(((width + 1) / 2) * 4 + 4), even(l.even), odd(l.odd),
        px(static_cast<size_t>(pitch) * height) {
    // Chroma and padding get random bytes too; a kernel that reads or writes the wrong byte of a
    // group then gives a visible difference.
    for (auto& b : px) b = static_cast<uint8_t>(rng());
  }
  // Two pixels share a group, so x / 2 picks the group and the parity of x picks the byte. In
  // YUYV, x = 5 is byte 4 * 2 + 2 = 10 of its row.
  uint8_t& luma(int x, int y) {
    return px[static_cast<size_t>(y) * pitch + 4 * (x / 2) + ((x & 1) ? odd : even)];
  }
};

// The pitch is three more than the width, so code that steps rows by the width reads the wrong
// samples and fails the comparison.
struct Plane {
  int w, h, pitch;
  std::vector<uint8_t> px;
  Plane(int width, int height) : w(width), h(height), pitch(width + 3), px(static_cast<size_t>(pitch) * height) {}
  uint8_t& at(int x, int y) { return px[static_cast<size_t>(y) * pitch + x]; }
  uint8_t at(int x, int y) const { return px[static_cast<size_t>(y) * pitch + x]; }
  void Random(std::mt19937& rng) {
    for (auto& b : px) b = static_cast<uint8_t>(rng());
  }
};

// ---- Plain per-sample references ------------------------------------------

int RefReduce(Packed& img, int x, int y) {
  // A tap outside the image falls back to the centre sample. At x = 0 column 0 therefore weighs 1
  // + 2 = 3 and column 1 weighs 1. ReduceTaps, used for planar images, weighs the same two columns
  // 1 and 1, so the two reductions differ at the edges.
  auto col = [&](int c) { return c < 0 || c >= img.w ? 2 * x : c; };
  auto row = [&](int r) { return r < 0 || r >= img.h ? 2 * y : r; };
  const int wt[3] = {1, 2, 1};
  int sum = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      sum += wt[dy + 1] * wt[dx + 1] * img.luma(col(2 * x + dx), row(2 * y + dy));
  // The nine weights add up to 16 even when taps fall back to the centre, so one shift with a
  // rounding term of 8 serves edges and interior alike.
  return (sum + 8) >> 4;
}

// Half-resolution source addressed in its own coordinates.
struct Src {
  const uint8_t* p;
  int pitch, w, h;
  // Only the high side is clamped: a row or column past the end repeats the last one, while
  // indices must not lie before the first stored sample.
  int at(int i, int j) const { return p[static_cast<ptrdiff_t>(std::min(i, h - 1)) * pitch + std::min(j, w - 1)]; }
  int Round(int X, int Y) const {
    const int i = Y / 2, j = X / 2;
    if (X % 2 == 0 && Y % 2 == 0) return at(i, j);
    if (Y % 2 == 0) return (at(i, j) + at(i, j + 1) + 1) / 2;
    if (X % 2 == 0) return (at(i, j) + at(i + 1, j) + 1) / 2;
    return (at(i, j) + at(i, j + 1) + at(i + 1, j) + at(i + 1, j + 1) + 2) / 4;
  }
  // Averages each row's pair first and then the two results, rounding up at every step. For rows
  // (0, 1) and (0, 0) this gives 1 and 0, then 1, whereas Round gives (1 + 2) / 4 = 0. The two
  // forms differ only where both X and Y are odd.
  int Interior(int X, int Y) const {
    if (X % 2 == 0 || Y % 2 == 0) return Round(X, Y);
    const int i = Y / 2, j = X / 2;
    return ((at(i, j) + at(i, j + 1) + 1) / 2 + (at(i + 1, j) + at(i + 1, j + 1) + 1) / 2 + 1) / 2;
  }
};

// With m at most 255 the old value keeps a share of at least 1/256: y = 0, e = 255, m = 255 gives
// 65153 / 256 = 254, not 255.
int Blend(int y, int e, int m) { return (y * (256 - m) + e * m + 128) / 256; }

struct Mask {
  int w, h;
  std::vector<uint8_t> v;
  Mask(int width, int height, std::mt19937& rng) : w(width), h(height), v(static_cast<size_t>(width) * height) {
    for (auto& b : v) {
      // Draws 0, 1 and 255 far more often than a plain random byte would, because the packed blend
      // skips weights 0 and 1 and starts at 2.
      const unsigned r = rng() % 8;
      b = r == 0 ? 0 : r == 1 ? 1 : r == 2 ? 255 : static_cast<uint8_t>(rng());
    }
  }
  // Takes the row first, the other way round from Plane::at and Packed::luma.
  int at(int row, int col) const { return v[static_cast<size_t>(row) * w + col]; }
};

// Whole cells centred on multiples of the cell size inside [v0, v1).
void RefCellSpan(int v0, int v1, int cell, int& s, int& e) {
  // The span starts half a cell before a multiple of the cell size. For 6..58 and cells of 16 the
  // start is 16 - 8 = 8 and the end 48 - 8 = 40. From v0 = 10 the start 8 would lie outside, so it
  // moves on to 24.
  int a = cell * ((v0 + cell - 1) / cell) - cell / 2;
  if (a < 0) a = cell / 2;
  if (a < v0) a += cell;
  // Cutting the start to v1 and keeping the end at or after the start makes a range without a
  // whole cell an empty span instead of a reversed one.
  s = std::min(a, v1);
  e = std::max(cell * (v1 / cell) - cell / 2, s);
}

// The masked expansion of a packed image, pixel by pixel, for an even rectangle
// and cells whose halves are even: border strips blend 2 x 2 groups with the
// rounding expansion when the strip spans at least one cell; the interior blends
// the first cw / 8 * 8 columns and ch / 2 * 2 rows of each cell with the
// interior expansion (portable rules for cells smaller than 8).
void RefExpandPacked(Packed& img, int x0, int x1, int y0, int y1, const Src& s, const Mask& mask,
                     int cw, int ch) {
  int cS, cE, rS, rE;
  RefCellSpan(x0, x1, cw, cS, cE);
  RefCellSpan(y0, y1, ch, rS, rE);
  // A strip narrower or lower than one cell is left alone as a whole. For rows 10..40 and cells of
  // 16 both rS and rE are 24: the top strip has 14 rows and stays as it was, the bottom one has 16
  // and is blended if it is wide enough.
  auto strip = [&](int a0, int a1, int b0, int b1) { return a1 - a0 >= cw && b1 - b0 >= ch; };
  // Mask cells are centred on multiples of the cell size, hence the half cell added before
  // dividing: with cells of 16, column 7 uses mask column 0 and column 8 uses mask column 1.
  auto cell = [&](int X, int Y) { return mask.at((Y + ch / 2) / ch, (X + cw / 2) / cw); };
  for (int Y = y0; Y < y1; ++Y) {
    for (int X = x0; X < x1; ++X) {
      const bool interior = X >= cS && X < cE && Y >= rS && Y < rE;
      bool active;
      int m, e;
      if (interior && cw >= 8 && ch >= 8) {
        // cS and rS lie on cell borders, so the remainders are offsets within a cell, and the
        // weight read at the cell's first pixel holds for all of it. In a cell 12 wide, offsets 8
        // to 11 keep their old luma.
        const int ox = (X - cS) % cw, oy = (Y - rS) % ch;
        active = ox < cw / 8 * 8 && oy < ch / 2 * 2;
        m = cell(X - ox, Y - oy);
        e = s.Interior(X, Y);
      } else {
        // The top and bottom strips run over the full width and are tested before the side strips,
        // so the corners belong to them. The side strips cover only rows rS to rE.
        if (interior) active = strip(cS, cE, rS, rE);
        else if (Y < rS) active = strip(x0, x1, y0, rS);
        else if (Y >= rE) active = strip(x0, x1, rE, y1);
        else if (X < cS) active = strip(x0, cS, rS, rE);
        else active = strip(cE, x1, rS, rE);
        // The weight is read once per 2 x 2 group, at its even corner.
        m = cell(X & ~1, Y & ~1);
        e = s.Round(X, Y);
      }
      if (active && m > 1) img.luma(X, Y) = static_cast<uint8_t>(Blend(img.luma(X, Y), e, m));
    }
  }
}

// ---- Luma reduction -------------------------------------------------------

TEST(Rt31Packed, ReduceMatchesPerSampleReferenceInEveryLayout) {
  std::mt19937 rng(11);
  // Odd sizes leave the last sample without a right or lower neighbour, and at 1 x 1 all nine taps
  // land on the same pixel.
  struct Size { int w, h; } sizes[] = {{40, 30}, {37, 23}, {2, 2}, {1, 1}, {3, 5}, {18, 9}};
  for (const auto& l : kLayouts) {
    for (const auto& sz : sizes) {
      Packed img(l, sz.w, sz.h, rng);
      const std::vector<uint8_t> before = img.px;
      const int hw = (sz.w + 1) / 2, hh = (sz.h + 1) / 2;
      for (int trial = 0; trial < 4; ++trial) {
        // Trial 0 takes the whole half-size image. The others draw a rectangle that holds at least
        // one sample, as x1 lies between x0 + 1 and hw.
        const int x0 = trial == 0 ? 0 : static_cast<int>(rng() % hw);
        const int y0 = trial == 0 ? 0 : static_cast<int>(rng() % hh);
        const int x1 = trial == 0 ? hw : x0 + 1 + static_cast<int>(rng() % (hw - x0));
        const int y1 = trial == 0 ? hh : y0 + 1 + static_cast<int>(rng() % (hh - y0));
        Plane dst(hw, hh);
        ASSERT_EQ(l.reduce(img.px.data(), img.pitch, sz.w, sz.h, x0, x1, y0, y1, dst.px.data(), dst.pitch), 0);
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x)
            ASSERT_EQ(dst.at(x, y), RefReduce(img, x, y))
                << l.name << " " << sz.w << "x" << sz.h << " at " << x << "," << y;
      }
      // The reduction must leave its source as it was, chroma and padding included.
      EXPECT_EQ(img.px, before);
    }
  }
}

// Any weighting that adds up to one turns constant luma into the same constant: (16 * 77 + 8) >> 4
// = 77. So each buffer sample, margins included, must be 77 wherever the block lies, while the
// random chroma exposes a wrong byte offset.
TEST(Rt31Packed, ReduceConstantLumaFillsBlockIncludingMargins) {
  std::mt19937 rng(3);
  for (const auto& l : kLayouts) {
    Packed img(l, 40, 30, rng);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) img.luma(x, y) = 77;
    RT31_OFFSCREEN off = {};
    off.lWidth = 40, off.lHeight = 30, off.u32Format = l.code, off.lPitch = img.pitch, off.pData = img.px.data();
    RT31ChainBlock b = {};
    const Rect margins = {3, 3, 3, 3};
    const RT31Size size = {12, 10};
    ASSERT_EQ(RT31CB_Init_Ex(nullptr, &b, 0x10, &margins, &size, 20, 15), 0);
    // The buffer is 18 x 16 and the half-size image 20 x 15. At (0, 0) the margins stick out at
    // the left and top, at (10, 7) at the right and bottom.
    for (const Point at : {Point{0, 0}, Point{10, 7}}) {
      b.x = at.x, b.y = at.y;  // moves the buffer with the block
      ASSERT_EQ(RT31ReduceYBlock(nullptr, &b, &off), 0);
      auto* p = static_cast<uint8_t*>(b.blk.block.pData);
      for (int r = 0; r < b.blk.block.lHeight; ++r)
        for (int c = 0; c < b.blk.block.lWidth; ++c)
          ASSERT_EQ(p[r * b.blk.block.lPitch + c], 77) << l.name << " " << at.x << "," << at.y;
    }
    RT31CB_Release(nullptr, &b);
  }
}

TEST(Rt31Packed, ReduceBlockMirrorsOutsideTheImageAndPlanarUsesGenericKernel) {
  std::mt19937 rng(8);
  Packed img(kLayouts[0], 40, 30, rng);
  RT31_OFFSCREEN off = {};
  off.lWidth = 40, off.lHeight = 30, off.u32Format = RT31_FMT_YUYV, off.lPitch = img.pitch, off.pData = img.px.data();
  RT31ChainBlock b = {};
  const Rect margins = {2, 2, 2, 2};
  const RT31Size size = {8, 8};
  ASSERT_EQ(RT31CB_Init_Ex(nullptr, &b, 0x10, &margins, &size, 20, 15), 0);
  b.x = 14, b.y = 9;  // buffer covers half-res columns 12..23, rows 7..18
  ASSERT_EQ(RT31ReduceYBlock(nullptr, &b, &off), 0);
  auto* p = static_cast<uint8_t*>(b.blk.block.pData);
  const int pitch = b.blk.block.lPitch;
  // Turns half-resolution image coordinates into buffer offsets for the block at (14, 9) only;
  // once b.x and b.y change, p has to be indexed directly.
  auto at = [&](int x, int y) { return static_cast<int>(p[(y - 7) * pitch + (x - 12)]); };
  // Stops at column 20 and row 15, where the half-size image ends. Samples beyond that are
  // reflections, which RefReduce does not describe.
  for (int y = 7; y < 15; ++y)
    for (int x = 12; x < 20; ++x) ASSERT_EQ(at(x, y), RefReduce(img, x, y));
  // Column 20 reflects column 18, row 15 reflects row 13.
  EXPECT_EQ(at(20, 8), at(18, 8));
  // Reflection turns around the last column, 19, without repeating it: 20 takes 18 and 21 takes
  // 17.
  EXPECT_EQ(at(21, 8), at(17, 8));
  EXPECT_EQ(at(13, 15), at(13, 13));

  // A planar image goes through the generic reduction of its luma plane.
  Plane luma(40, 30);
  luma.Random(rng);
  RT31_OFFSCREEN planar = {};
  planar.lWidth = 40, planar.lHeight = 30, planar.u32Format = RT31_FMT_YUV420PLANAR;
  planar.pi32Pitch[0] = luma.pitch, planar.ppu8Plane[0] = luma.px.data();
  b.x = 2, b.y = 2;  // buffer at half-res 0..11 x 0..11
  ASSERT_EQ(RT31ReduceYBlock(nullptr, &b, &planar), 0);
  Plane want(12, 12);
  ASSERT_EQ(RT31ReduceBlock(nullptr, luma.px.data(), luma.pitch, 40, 30, 0, 12, 0, 12, want.px.data(), want.pitch, 0x10), 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(p[y * pitch + x], want.at(x, y));
  RT31CB_Release(nullptr, &b);
}

// ---- Masked expansion -----------------------------------------------------

TEST(Rt31Packed, ExpandMatchesPerSampleReferenceForCellSizesAndLayouts) {
  std::mt19937 rng(21);
  // Cells of 12 have columns left over after the first 8, and cells with a side of 4 fall under
  // the rule for cells smaller than 8.
  struct Cells { int cw, ch; } cells[] = {{16, 16}, {8, 8}, {16, 8}, {12, 12}, {24, 8}, {4, 4}, {8, 4}};
  struct R { int x0, x1, y0, y1; } rects[] = {{0, 64, 0, 48}, {6, 58, 10, 40}, {16, 48, 8, 40}, {2, 14, 0, 10}};
  for (const auto& l : kLayouts) {
    for (const auto& c : cells) {
      for (const auto& r : rects) {
        Plane src(33, 25);
        src.Random(rng);
        // The plane has one more row and column than the 32 x 24 stated to the kernel. With 24 x 8
        // cells the right strip 36..64 is blended up to column 63, where the reference repeats
        // coarse column 31; a kernel that used the random column 32 would give other values.
        const Src s = {src.px.data(), src.pitch, 32, 24};
        Mask mask(64 / c.cw + 2, 48 / c.ch + 2, rng);
        Packed img(l, 64, 48, rng);
        Packed want = img;
        RefExpandPacked(want, r.x0, r.x1, r.y0, r.y1, s, mask, c.cw, c.ch);
        ASSERT_EQ(l.expand(img.px.data(), img.pitch, r.x0, r.x1, r.y0, r.y1, src.px.data(), src.pitch, 32, 24,
                           mask.v.data(), mask.w, c.cw, c.ch), 0);
        ASSERT_EQ(img.px, want.px) << l.name << " cells " << c.cw << "x" << c.ch << " rect " << r.x0 << ","
                                   << r.y0;
      }
    }
  }
}

TEST(Rt31Packed, PlanarExpandByMaskMatchesReferenceAndReplacesAtHighWeights) {
  std::mt19937 rng(4);
  Plane src(20, 20);
  src.Random(rng);
  const Src s = {src.px.data(), src.pitch, 20, 20};
  // Cells start at the rectangle's corner here. In the second case 37 / 8 - 4 / 8 = 4 cells cover
  // columns 4 to 35, so column 36 must keep its value.
  struct R { int x0, x1, y0, y1, cw, ch; } cases[] = {{0, 40, 0, 40, 8, 8}, {4, 37, 6, 33, 8, 8}, {3, 30, 1, 29, 5, 7}};
  for (const auto& c : cases) {
    Mask mask(40 / c.cw + 1, 40 / c.ch + 1, rng);
    // These weights sit on both sides of the two limits of the planar blend: up to 5 nothing
    // changes, from 250 on the expanded value replaces the old one.
    for (auto& m : mask.v) m = static_cast<uint8_t>(std::vector<int>{0, 5, 6, 128, 249, 250, 255}[rng() % 7]);
    Plane img(40, 40);
    img.Random(rng);
    Plane want = img;
    const int nx = c.x1 / c.cw - c.x0 / c.cw, ny = c.y1 / c.ch - c.y0 / c.ch;
    for (int Y = c.y0; Y < c.y1; ++Y)
      for (int X = c.x0; X < c.x1; ++X) {
        const int ci = (Y - c.y0) / c.ch, cj = (X - c.x0) / c.cw;
        if (ci >= ny || cj >= nx) continue;
        // Cells are counted from the corner, but the first mask index is the corner divided by the
        // cell size and rounded down, so corner 4 with cells of 8 starts at mask column 0.
        const int m = mask.at(c.y0 / c.ch + ci, c.x0 / c.cw + cj);
        if (m > 5) want.at(X, Y) = static_cast<uint8_t>(m >= 250 ? s.Round(X, Y) : Blend(want.at(X, Y), s.Round(X, Y), m));
      }
    ASSERT_EQ(RT31ExpandBlockByMask(img.px.data(), img.pitch, c.x0, c.x1, c.y0, c.y1, src.px.data(), src.pitch,
                                    20, 20, mask.v.data(), mask.w, c.cw, c.ch), 0);
    EXPECT_EQ(img.px, want.px) << c.x0 << "," << c.y0;
  }
}

// A chained block at half-res (4, 2) with a valid part of 12 x 8 and margins of 2.
struct ExpandFixture {
  RT31ChainBlock b = {};
  std::mt19937 rng{31};
  ExpandFixture() {
    const Rect margins = {2, 2, 2, 2};
    const RT31Size size = {12, 8};
    // EXPECT is needed here, since the ASSERT macros of GoogleTest return from the function and
    // cannot be used in a constructor.
    EXPECT_EQ(RT31CB_Init_Ex(nullptr, &b, 0x10, &margins, &size, 20, 15), 0);
    auto* p = static_cast<uint8_t*>(b.blk.block.pData);
    for (int i = 0; i < b.blk.block.lPitch * b.blk.block.lHeight; ++i) p[i] = static_cast<uint8_t>(rng());
    b.x = 4, b.y = 2;  // buffer from half-res (2, 0); rectangle 8..32 x 4..20
  }
  ~ExpandFixture() { RT31CB_Release(nullptr, &b); }
  // The block's buffer addressed in half-resolution image coordinates.
  Src Source() const {
    const auto* p = static_cast<const uint8_t*>(b.blk.block.pData);
    // Shifting the pointer back by the buffer's origin lets Src take image coordinates: with the
    // block at (4, 2), row 0 and column 2 is the first buffer byte. Indices before that origin are
    // not part of the buffer, and the result is usable only while the fixture lives.
    const int bx = b.x - b.blk.ext.left, by = b.y - b.blk.ext.top;
    return {p - (by * b.blk.block.lPitch + bx), b.blk.block.lPitch, bx + b.blk.block.lWidth,
            by + b.blk.block.lHeight};
  }
};

TEST(Rt31Packed, ExpandBlockBlendsTwiceTheValidPartAndKeepsChroma) {
  for (const auto& l : kLayouts) {
    ExpandFixture f;
    Packed img(l, 40, 30, f.rng);
    Mask mask(6, 5, f.rng);
    ImgMask im = {mask.v.data(), mask.w, mask.w, mask.h, {0, 0, 0, 0}};
    RT31_OFFSCREEN off = {};
    off.lWidth = 40, off.lHeight = 30, off.u32Format = l.code, off.lPitch = img.pitch, off.pData = img.px.data();
    Packed want = img;
    const std::vector<uint8_t> before = img.px;
    RefExpandPacked(want, 8, 32, 4, 20, f.Source(), mask, 8, 8);
    ASSERT_EQ(RT31ExpandYBlock(&off, &f.b, 8, 8, &im), 0);
    EXPECT_EQ(img.px, want.px) << l.name;
    // Without this a call that did nothing could pass whenever the reference changed nothing
    // either.
    EXPECT_NE(img.px, before);
    // Only luma bytes differ.
    for (int y = 0; y < 30; ++y)
      for (int g = 0; g < img.pitch / 4; ++g)
        for (int k = 0; k < 4; ++k)
          if (k != l.even && k != l.odd) {
            const size_t i = static_cast<size_t>(y) * img.pitch + 4 * g + k;
            ASSERT_EQ(img.px[i], before[i]);
          }
  }
}

TEST(Rt31Packed, ExpandWeightsZeroFullAndHalfCellEdge) {
  ExpandFixture f;
  const Src s = f.Source();
  Packed img(kLayouts[0], 40, 30, f.rng);
  const std::vector<uint8_t> before = img.px;
  RT31_OFFSCREEN off = {};
  off.lWidth = 40, off.lHeight = 30, off.u32Format = RT31_FMT_YUYV, off.lPitch = img.pitch, off.pData = img.px.data();
  std::vector<uint8_t> zeros(36, 0), full(36, 255);
  ImgMask im = {zeros.data(), 6, 6, 6, {0, 0, 0, 0}};
  ASSERT_EQ(RT31ExpandYBlock(&off, &f.b, 8, 8, &im), 0);
  EXPECT_EQ(img.px, before);
  // Weight 255 on a packed image keeps 1/256 of the old luma.
  im.pData = full.data();
  ASSERT_EQ(RT31ExpandYBlock(&off, &f.b, 8, 8, &im), 0);
  Packed old = img;
  old.px = before;
  // Rows 12 to 19 are the bottom strip and columns 12 to 27 lie away from the side edges. At even
  // X and Y the expansion is the coarse sample itself, so the rounding form plays no part and the
  // weight alone is tested.
  for (int Y = 12; Y < 20; Y += 2)
    for (int X = 12; X < 28; X += 2) EXPECT_EQ(img.luma(X, Y), (old.luma(X, Y) + 255 * s.Round(X, Y) + 128) >> 8);

  // Cells of 16 and a rectangle from column 0: the first half cell stays as it was.
  Plane src(33, 25);
  src.Random(f.rng);
  Packed wide(kLayouts[0], 64, 48, f.rng);
  Packed wideBefore = wide;
  ASSERT_EQ(RT31ExpandYBlock_YUYV(wide.px.data(), wide.pitch, 0, 64, 0, 48, src.px.data(), src.pitch, 32, 24,
                                  full.data(), 6, 16, 16), 0);
  bool changedAt8 = false;
  for (int Y = 0; Y < 48; ++Y) {
    // The left strip 0..8 is narrower than a cell of 16 and therefore skipped; the first whole
    // cell starts at column 8.
    for (int X = 0; X < 8; ++X) ASSERT_EQ(wide.luma(X, Y), wideBefore.luma(X, Y)) << X << "," << Y;
    // Collected over all rows, because a blended pixel may by chance keep its value and the top
    // and bottom 8 rows are not blended at all.
    changedAt8 |= wide.luma(8, Y) != wideBefore.luma(8, Y);
  }
  EXPECT_TRUE(changedAt8);

  // A planar image with weight 250 or more takes exactly the expanded value.
  Plane luma(40, 30);
  luma.Random(f.rng);
  RT31_OFFSCREEN planar = {};
  planar.lWidth = 40, planar.lHeight = 30, planar.u32Format = RT31_FMT_Y, planar.lPitch = luma.pitch, planar.pData = luma.px.data();
  std::vector<uint8_t> w250(36, 250);
  ImgMask pm = {w250.data(), 6, 6, 6, {0, 0, 0, 0}};
  ASSERT_EQ(RT31ExpandYBlock(&planar, &f.b, 8, 8, &pm), 0);
  // The whole rectangle is replaced, since planar cells start at its corner and 24 x 16 pixels
  // divide evenly into cells of 8.
  for (int Y = 4; Y < 20; ++Y)
    for (int X = 8; X < 32; ++X) ASSERT_EQ(luma.at(X, Y), s.Round(X, Y));
}

TEST(Rt31Packed, DispatchersRefuseBadFormatsSizesAndMasks) {
  ExpandFixture f;
  Packed img(kLayouts[0], 40, 30, f.rng);
  const std::vector<uint8_t> before = img.px;
  auto* blockData = static_cast<uint8_t*>(f.b.blk.block.pData);
  // Kept to show at the end that no refused reduction wrote to the block.
  const std::vector<uint8_t> blockBefore(blockData, blockData + f.b.blk.block.u32Capacity);
  RT31_OFFSCREEN off = {};
  off.lWidth = 40, off.lHeight = 30, off.lPitch = img.pitch, off.pData = img.px.data();
  std::vector<uint8_t> m(36, 200);
  ImgMask im = {m.data(), 6, 6, 6, {0, 0, 0, 0}};

  for (uint32_t code : {RT31_FMT_RGB, RT31_FMT_YYUV, RT31_FMT_YUV}) {
    off.u32Format = code;
    EXPECT_EQ(RT31ExpandYBlock(&off, &f.b, 8, 8, &im), RT31_ERR_FORMAT);
    EXPECT_EQ(RT31ReduceYBlock(nullptr, &f.b, &off), RT31_ERR_FORMAT);
  }
  // From here on the format is valid, so a refusal must come from the argument under test.
  off.u32Format = RT31_FMT_UYVY;
  EXPECT_EQ(RT31ExpandYBlock(&off, &f.b, 0, 8, &im), RT31_ERR_PARAM);
  EXPECT_EQ(RT31ExpandYBlock(&off, &f.b, 8, 8, nullptr), RT31_ERR_PARAM);
  // The rectangle 8..32 x 4..20 reaches cell column 4 and row 2 (cells of 8).
  ImgMask narrow = {m.data(), 6, 4, 6, {0, 0, 0, 0}}, low = {m.data(), 6, 6, 2, {0, 0, 0, 0}};
  EXPECT_EQ(RT31ExpandYBlock(&off, &f.b, 8, 8, &narrow), RT31_ERR_PARAM);
  EXPECT_EQ(RT31ExpandYBlock(&off, &f.b, 8, 8, &low), RT31_ERR_PARAM);
  // Cell columns 0 to 4 and rows 0 to 2 are needed, so 5 x 3 is the smallest mask that is
  // accepted.
  ImgMask exact = {m.data(), 6, 5, 3, {0, 0, 0, 0}};
  std::vector<uint8_t> copy = img.px;
  EXPECT_EQ(RT31ExpandYBlock(&off, &f.b, 8, 8, &exact), 0);
  EXPECT_NE(img.px, copy);
  // Undoes the one accepted call, so the comparison at the end covers the refused calls alone.
  img.px = before;

  // A block buffer smaller than its shape, or a block image larger than half the image.
  const uint32_t cap = f.b.blk.block.u32Capacity;
  // One byte short is enough to be refused, in both directions of the pyramid.
  f.b.blk.block.u32Capacity = cap - 1;
  EXPECT_EQ(RT31ExpandYBlock(&off, &f.b, 8, 8, &im), RT31_ERR_PARAM);
  EXPECT_EQ(RT31ReduceYBlock(nullptr, &f.b, &off), RT31_ERR_PARAM);
  f.b.blk.block.u32Capacity = cap;
  // Half of the 40 x 30 image is 20 x 15, so a width of 21 or a height of 16 is one too many.
  f.b.lImageWidth = 21;
  EXPECT_EQ(RT31ReduceYBlock(nullptr, &f.b, &off), RT31_ERR_PARAM);
  f.b.lImageWidth = 20;
  f.b.lImageHeight = 16;
  EXPECT_EQ(RT31ReduceYBlock(nullptr, &f.b, &off), RT31_ERR_PARAM);
  EXPECT_EQ(img.px, before);
  EXPECT_TRUE(std::equal(blockBefore.begin(), blockBefore.end(), blockData));
}

TEST(Rt31Packed, ExpandCutsTheRectangleToEvenImageSize) {
  // A 37 x 25 image: the block's doubled valid part 16..40 x 8..24 is cut to
  // 16..36, so no 2 x 2 group reaches past the image.
  for (const auto& l : kLayouts) {
    ExpandFixture f;
    f.b.x = 8, f.b.y = 4;
    Packed img(l, 37, 25, f.rng);
    Mask mask(10, 8, f.rng);
    // Full weights make a group blended past column 36 show up in the comparison.
    std::fill(mask.v.begin(), mask.v.end(), 255);
    ImgMask im = {mask.v.data(), mask.w, mask.w, mask.h, {0, 0, 0, 0}};
    RT31_OFFSCREEN off = {};
    off.lWidth = 37, off.lHeight = 25, off.u32Format = l.code, off.lPitch = img.pitch, off.pData = img.px.data();
    Packed want = img;
    RefExpandPacked(want, 16, 36, 8, 24, f.Source(), mask, 4, 4);
    ASSERT_EQ(RT31ExpandYBlock(&off, &f.b, 4, 4, &im), 0);
    EXPECT_EQ(img.px, want.px) << l.name;
    // The smallest mask that covers the cut rectangle: 10 cells wide, 7 rows.
    im.lHeight = 6;
    EXPECT_EQ(RT31ExpandYBlock(&off, &f.b, 4, 4, &im), RT31_ERR_PARAM);
  }
}

}  // namespace
