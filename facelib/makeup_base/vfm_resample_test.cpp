/*
 * Checks smoothing, integral images, resizing and drawing, mostly by computing the expected result
 * a second time with plain loops and comparing whole planes. Small cases with hand-worked values
 * pin down rounding, edges and the modes that write nothing. Outputs often start from a marker
 * value, so a byte that should stay untouched, or was missed, shows up. Images made by
 * vfmImgCreate are released in the test that made them, while a few gray images wrap local
 * buffers.
 */
#include "vfm_resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "vfm_image.h"

namespace {

// Box mean over the zero-padded window, with the truncated reciprocal for windows
// that are not a power of two.
std::vector<uint8_t> referenceSmooth(const std::vector<uint8_t>& src, int w, int h, int n) {
  // Pixels outside the plane are skipped here, yet the divisor stays n * n, which equals averaging
  // over a border of zeros.
  std::vector<uint8_t> out(src.size());
  int k = -1;
  if ((n & (n - 1)) == 0) {
    k = 0;
    while ((1 << k) < n) ++k;
  }
  // Must truncate just as vfmSmoothBlock does. A rounded value would turn the mean of a flat 255
  // plane from 254 into 255 for n = 3.
  const int64_t recip = 0x800000 / (n * n);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int64_t sum = 0;
      // For an even window the extra sample lies before the pixel: n = 4 covers offsets -2 to +1.
      for (int r = y - n / 2; r < y - n / 2 + n; ++r)
        for (int c = x - n / 2; c < x - n / 2 + n; ++c)
          if (r >= 0 && r < h && c >= 0 && c < w) sum += src[static_cast<size_t>(r * w + c)];
      out[static_cast<size_t>(y * w + x)] = static_cast<uint8_t>(k >= 0 ? sum >> (2 * k) : (sum * recip) >> 23);
    }
  }
  return out;
}

TEST(VfmSmooth, BoxMeanOfFlatPlanes) {
  struct Case {
    int n;
    uint8_t centre;
  };
  // Powers of two divide by an exact shift and keep 255. The others lose a little in the truncated
  // reciprocal: for n = 3, 2295 * 932067 >> 23 is 254. At (20, 20) even the window of 32 covers 4
  // to 35 and stays inside the 40 x 40 plane, so the padding has no influence there.
  for (const Case& c : {Case{3, 254}, Case{4, 255}, Case{20, 254}, Case{32, 255}}) {
    const int w = 40, h = 40;
    std::vector<uint8_t> plane(w * h, 255), out(w * h, 7);
    ASSERT_EQ(vfmSmoothBlock(nullptr, plane.data(), w, VFM_SAMPLE_U8, out.data(), w, 16, w, h, c.n), 0);
    EXPECT_EQ(out[20 * w + 20], c.centre) << c.n;
    EXPECT_EQ(out, referenceSmooth(plane, w, h, c.n)) << c.n;
  }
  // A window of 9 does not fit an 8 x 8 plane. The call still reports success, so the untouched 7s
  // are the sign that nothing was done.
  std::vector<uint8_t> plane(8 * 8, 255), out(8 * 8, 7);
  EXPECT_EQ(vfmSmoothBlock(nullptr, plane.data(), 8, VFM_SAMPLE_U8, out.data(), 8, 16, 8, 8, 9), 0);
  EXPECT_EQ(out, std::vector<uint8_t>(64, 7));
  // Mode 0 with a valid window also succeeds without writing.
  EXPECT_EQ(vfmSmoothBlock(nullptr, plane.data(), 8, VFM_SAMPLE_U8, out.data(), 8, 0, 8, 8, 3), 0);
  EXPECT_EQ(out, std::vector<uint8_t>(64, 7));
}

// Source and destination are the same plane, which works only because the input is copied before
// any output is written. The windows mix powers of two with other sizes, and 17 nearly fills the
// height of 19, so many windows reach the zero border. The fixed seed repeats the same planes on
// each run.
TEST(VfmSmooth, RandomPlanesInPlaceMatchTheReference) {
  std::mt19937 rng(9);
  for (int n : {2, 3, 5, 16, 17}) {
    const int w = 23, h = 19;
    std::vector<uint8_t> plane(w * h);
    for (uint8_t& v : plane) v = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> expected = referenceSmooth(plane, w, h, n);
    ASSERT_EQ(vfmSmoothBlock(nullptr, plane.data(), w, VFM_SAMPLE_U8, plane.data(), w, 16, w, h, n), 0);
    EXPECT_EQ(plane, expected) << n;
  }
}

TEST(VfmSmooth, OutOfMemoryWritesNothing) {
  // The padded plane needs at least 19 * 19 = 361 bytes and the sums 8 * 20 * 20 = 3200, so 600
  // bytes cannot hold both. Whichever allocation fails, the result is the same error code and an
  // unchanged output.
  std::vector<uint8_t> arena(600);
  MMemMgr pool = MMemMgrCreate(arena.data(), 600);
  std::vector<uint8_t> plane(16 * 16, 9), out(16 * 16, 7);
  EXPECT_EQ(vfmSmoothBlock(pool, plane.data(), 16, VFM_SAMPLE_U8, out.data(), 16, 16, 16, 16, 3), -201);
  EXPECT_EQ(out, std::vector<uint8_t>(256, 7));
  MMemMgrDestroy(pool);
}

TEST(VfmSmooth, IntegralKeepsSixteenBitSums) {
  // Two rows of three signed samples. Negative values make the column totals cancel: 1 - 1 and 3 -
  // 3 give the zeros in the last row.
  const int8_t samples[6] = {1, 2, 3, -1, -2, 100};
  std::vector<uint16_t> sums(3 * 5, 0xAAAA);
  std::vector<uint32_t> squares(3 * 5, 0xAAAA);
  vfmIntegral(reinterpret_cast<const uint8_t*>(samples), 3, VFM_SAMPLE_S8, sums.data(), squares.data(), 5, 3, 2);
  // With a pitch of 5 and a width of 3, the fifth element of rows 1 and 2 is never written and
  // keeps its marker. Row 0 is cleared over the full pitch.
  const std::vector<uint16_t> expected = {0, 0, 0, 0, 0, 0, 1, 3, 6, 0xAAAA, 0, 0, 0, 103, 0xAAAA};
  EXPECT_EQ(sums, expected);
  EXPECT_EQ(squares[2 * 5 + 3], 1u + 4 + 9 + 1 + 4 + 10000);
  // One row of 300 samples of 255 adds up to 76500, which wraps to 10964 in 16 bits. Passing null
  // for the squares is allowed.
  std::vector<uint8_t> bytes(300 * 1, 255);
  std::vector<uint16_t> wide(2 * 301);
  vfmIntegral(bytes.data(), 300, VFM_SAMPLE_U8, wide.data(), nullptr, 301, 300, 1);
  EXPECT_EQ(wide[301 + 300], static_cast<uint16_t>(300 * 255));
}

TEST(VfmResize, GrayModes) {
  std::vector<uint8_t> src(10 * 10, 0);
  // The bright last row and column tell the two filters apart: from 10 to 3 the box mean has a
  // factor of 3 and never reads index 9, while mode 1 would include it in its last blocks.
  for (int i = 0; i < 10; ++i) src[9 * 10 + i] = src[i * 10 + 9] = 255;  // last row and column
  for (int i = 0; i < 9; ++i) src[i * 10 + i] = 90;
  std::vector<uint8_t> dst(9, 1);
  vfmGrayResize(src.data(), 10, 10, 10, dst.data(), 3, 3, 3, 3);
  // Each 3 x 3 block at 0, 3, 6 holds three 90s on its diagonal (only on the diagonal).
  const uint8_t diag = static_cast<uint8_t>((((4 + 0x800000) / 9) * 270ull) >> 23);
  // The sum is 270 and the rounded reciprocal 932068, which gives exactly 30. The truncated 932067
  // would give 29.
  EXPECT_EQ(dst, (std::vector<uint8_t>{diag, 0, 0, 0, diag, 0, 0, 0, diag}));

  vfmGrayResize(src.data(), 10, 10, 10, dst.data(), 3, 3, 3, 1);
  // Centre of block (0,0) is (1,1) = 90, maximum 90.
  EXPECT_EQ(dst[0], 90);
  // Block (1, 0) spans columns 3 to 5 and rows 0 to 2, where both the centre and the maximum are
  // 0.
  EXPECT_EQ(dst[1], 0);

  std::vector<uint8_t> same(100, 0);
  // Mode 42 has no filter, but equal sizes are copied before the mode is looked at.
  vfmGrayResize(src.data(), 10, 10, 10, same.data(), 10, 10, 10, 42);
  EXPECT_EQ(same, src);

  std::vector<uint8_t> big(20 * 20, 7);
  // Neither filter enlarges, so the 7s must survive.
  for (int mode : {1, 3}) {
    vfmGrayResize(src.data(), 10, 10, 10, big.data(), 20, 20, 20, mode);
    EXPECT_EQ(big, std::vector<uint8_t>(400, 7)) << mode;
  }
  vfmGrayResize(src.data(), 10, 10, 10, big.data(), 20, 20, 20, 0);
  // Row 19 maps to source row 19 * 10 / 20 = 9, the bright one, and pixel (2, 2) maps to (1, 1) on
  // the diagonal.
  EXPECT_EQ(big[19 * 20 + 0], 255);
  EXPECT_EQ(big[2 * 20 + 2], 90);
}

TEST(VfmResize, ColourImages) {
  InteriorImg s{}, d{};
  ASSERT_EQ(vfmImgCreate(nullptr, &s, VFM_IMG_BGR, 2, 1), 0);
  ASSERT_EQ(vfmImgCreate(nullptr, &d, VFM_IMG_BGR, 4, 1), 0);
  vfmImgSetPixel(&s, 0, 0, 0x102030);
  vfmImgSetPixel(&s, 1, 0, 0x203041);
  vfmImgResize(&s, &d, 0);
  EXPECT_EQ(vfmImgGetPixel(&d, 0, 0), 0x102030u);
  // Halfway between the two source pixels, truncated per channel: the low byte is (48 + 65) / 2 =
  // 56, or 0x38.
  EXPECT_EQ(vfmImgGetPixel(&d, 1, 0), 0x182838u);
  EXPECT_EQ(vfmImgGetPixel(&d, 2, 0), 0x203041u);
  // The last source pixel has no right neighbour and is blended with itself, so columns 2 and 3
  // are equal.
  EXPECT_EQ(vfmImgGetPixel(&d, 3, 0), 0x203041u);
  vfmImgRelease(nullptr, &s);
  vfmImgRelease(nullptr, &d);

  // Two BGR images in mode 3: the integer box mean.
  ASSERT_EQ(vfmImgCreate(nullptr, &s, VFM_IMG_BGR, 4, 2), 0);
  ASSERT_EQ(vfmImgCreate(nullptr, &d, VFM_IMG_BGR, 2, 1), 0);
  // The left 2 x 2 block has channel sums of 20, 22 and 24, giving 5, 5 and 6. In the right block
  // the single 1 in the low channel is averaged away to 0.
  const uint32_t px[8] = {0x000000, 0x0A0B0C, 0xFF0000, 0xFF0000, 0x000000, 0x0A0B0C, 0xFF0000, 0xFF0001};
  for (int i = 0; i < 8; ++i) vfmImgSetPixel(&s, i % 4, i / 4, px[i]);
  vfmImgResize(&s, &d, 3);
  EXPECT_EQ(vfmImgGetPixel(&d, 0, 0), 0x050506u);
  EXPECT_EQ(vfmImgGetPixel(&d, 1, 0), 0xFF0000u);
  // Other modes shrink to the nearest pixel: column x of the 2-wide image is source
  // column 2x, row 0.
  vfmImgSet(&d, 0x777777);
  vfmImgResize(&s, &d, 0);
  EXPECT_EQ(vfmImgGetPixel(&d, 0, 0), 0x000000u);
  EXPECT_EQ(vfmImgGetPixel(&d, 1, 0), 0xFF0000u);
  // A source without width leaves the destination as it was.
  vfmImgSet(&d, 0x777777);
  // The copy shares its pixel plane with s and changes just the width, so only s is released
  // later.
  InteriorImg empty = s;
  empty.i32Width = 0;
  vfmImgResize(&empty, &d, 0);
  EXPECT_EQ(vfmImgGetPixel(&d, 0, 0), 0x777777u);
  EXPECT_EQ(vfmImgGetPixel(&d, 1, 0), 0x777777u);
  vfmImgRelease(nullptr, &s);
  vfmImgRelease(nullptr, &d);

  // YUYV shrink in mode 0: every second pixel, chroma of the pair that holds it.
  ASSERT_EQ(vfmImgCreate(nullptr, &s, VFM_IMG_YUYV, 8, 2), 0);
  ASSERT_EQ(vfmImgCreate(nullptr, &d, VFM_IMG_YUYV, 4, 1), 0);
  // The chroma values depend on x / 2, so both pixels of a pair write the same bytes.
  for (int x = 0; x < 8; ++x) vfmImgSetPixel(&s, x, 0, static_cast<uint32_t>(x * 16) << 16 | (x / 2 + 1) << 8 | (x / 2 + 100));
  vfmImgResize(&s, &d, 0);
  // Pixel 0 has the luma of source pixel 0 but the chroma of pair 1, because each output pair
  // follows its second pixel, here source pixel 2.
  EXPECT_EQ(vfmImgGetPixel(&d, 0, 0), (0u << 16) | (2u << 8) | 101u);
  EXPECT_EQ(vfmImgGetPixel(&d, 1, 0), (32u << 16) | (2u << 8) | 101u);
  EXPECT_EQ(vfmImgGetPixel(&d, 3, 0), (96u << 16) | (4u << 8) | 103u);
  vfmImgRelease(nullptr, &s);
  vfmImgRelease(nullptr, &d);
}

int countColour(const InteriorImg& img, uint32_t colour) {
  int n = 0;
  for (int y = 0; y < img.i32Height; ++y)
    for (int x = 0; x < img.i32Width; ++x) n += vfmImgGetPixel(&img, x, y) == colour;
  return n;
}

// Draws on one 12 x 12 image that is cleared between shapes, and mostly counts the coloured
// pixels. Lines that must be refused need no clearing, as only their return code is checked.
TEST(VfmDraw, DiscsRectanglesLinesAndEllipses) {
  InteriorImg img{};
  ASSERT_EQ(vfmImgCreate(nullptr, &img, VFM_IMG_BGR, 12, 12), 0);
  struct DiscCase {
    Point centre;
    int radius, count;
  };
  // The disc is the pixels closer than the radius, clipped to the image.
  for (const DiscCase& c : {DiscCase{{5, 5}, 0, 0}, DiscCase{{5, 5}, 1, 1}, DiscCase{{5, 5}, 2, 9},
                            DiscCase{{0, 0}, 2, 4}, DiscCase{{11, 11}, 2, 4}}) {
    vfmImgSet(&img, 0);
    vfmDrawPointInImage(&img, &c.centre, 0xFFFFFF, c.radius);
    EXPECT_EQ(countColour(img, 0xFFFFFF), c.count) << c.centre.x << " " << c.radius;
  }
  // The image still holds the last disc of the loop, centred on the bottom right corner.
  EXPECT_EQ(vfmImgGetPixel(&img, 11, 11), 0xFFFFFFu);

  vfmImgSet(&img, 0);
  const Rect r{2, 2, 6, 5};
  vfmDrawRectInImage(&img, &r, 0x0000FF, 0);
  EXPECT_EQ(countColour(img, 0x0000FF), 10);  // outline of a 4 x 3 box
  EXPECT_EQ(vfmImgGetPixel(&img, 3, 3), 0u);
  vfmImgSet(&img, 0);
  // The right edge is centred on column 1 and widened to columns 0 to 2, but only down to row 1.
  // The bottom edge likewise covers rows 0 to 2 only up to column 1. Pixel (2, 2), at the outer
  // corner, therefore stays empty.
  const Rect corner{-3, -3, 2, 2};
  vfmDrawRectInImage(&img, &corner, 0x0000FF, 1);
  EXPECT_EQ(vfmImgGetPixel(&img, 0, 0), 0x0000FFu);
  EXPECT_EQ(vfmImgGetPixel(&img, 2, 1), 0x0000FFu);
  EXPECT_EQ(vfmImgGetPixel(&img, 1, 2), 0x0000FFu);
  EXPECT_EQ(vfmImgGetPixel(&img, 2, 2), 0u);
  EXPECT_EQ(vfmImgGetPixel(&img, 3, 0), 0u);

  const Point a{0, 0}, b{11, 12}, c{4, 4};
  // Row 12 is one past the last row, so the whole line is refused instead of being clipped.
  EXPECT_EQ(vfmDrawLineInImage(&img, &a, &b, 0xFF, 0), -1202);
  // Every end point must lie inside the 12 x 12 image.
  for (const Point& out : {Point{12, 3}, Point{-1, 3}, Point{3, 12}, Point{3, -1}}) {
    EXPECT_EQ(vfmDrawLineInImage(&img, &out, &c, 0xFF, 0), -1202) << out.x << "," << out.y;
    EXPECT_EQ(vfmDrawLineInImage(&img, &c, &out, 0xFF, 0), -1202) << out.x << "," << out.y;
  }
  vfmImgSet(&img, 0);
  // A line between equal points succeeds but draws nothing, not even a single pixel.
  EXPECT_EQ(vfmDrawLineInImage(&img, &c, &c, 0xFF, 0), 0);
  EXPECT_EQ(countColour(img, 0xFF), 0);
  const Point e{11, 0};
  EXPECT_EQ(vfmDrawLineInImage(&img, &a, &e, 0xFF, 1), 0);  // widened rows -1..1, clipped
  // Row -1 is clipped away, leaving rows 0 and 1 over 12 columns.
  EXPECT_EQ(countColour(img, 0xFF), 24);

  vfmImgSet(&img, 0);
  // With equal semi-axes the angle of 30 degrees must not change the result. Pixels 5 to the right
  // of and 5 above the centre lie on the curve, and the centre is far from it.
  const VfmEllipse circle{6, 6, 5, 5, 30};
  vfmDrawEllipseInImage(&img, &circle, 0x00FF00);
  EXPECT_EQ(vfmImgGetPixel(&img, 11, 6), 0x00FF00u);
  EXPECT_EQ(vfmImgGetPixel(&img, 6, 1), 0x00FF00u);
  EXPECT_EQ(vfmImgGetPixel(&img, 6, 6), 0u);
  vfmImgRelease(nullptr, &img);

  uint8_t gray[5 * 3] = {};
  // Wraps a local buffer, so there is nothing to release. A gray line without widening writes the
  // bytes directly, taking the top colour byte.
  InteriorImg g{VFM_IMG_GRAY, 5, 3, {gray, nullptr, nullptr, nullptr}, {5, 0, 0, 0}};
  const Point g0{0, 0}, g1{4, 2};
  EXPECT_EQ(vfmDrawLineInImage(&g, &g0, &g1, 0xAB0000, 0), 0);
  // y = (2 x) / 4 truncated per column.
  for (int x = 0; x < 5; ++x) EXPECT_EQ(gray[(x / 2) * 5 + x], 0xAB) << x;
}

// Resizes against the stated per-pixel rules, compared byte for byte over whole planes
// (destinations start from a sentinel, so unwritten bytes show).
std::vector<uint8_t> planeBytes(const InteriorImg& img, int bytesPerRow) {
  // Copies only the bytes that hold pixels, so row padding beyond them cannot affect a comparison.
  std::vector<uint8_t> out;
  for (int y = 0; y < img.i32Height; ++y)
    out.insert(out.end(), img.ppu8Plane[0] + y * img.pi32Pitch[0], img.ppu8Plane[0] + y * img.pi32Pitch[0] + bytesPerRow);
  return out;
}

// The x * y term makes rows differ by more than a constant, so reading from the wrong row or
// column is likely to show.
void fillBytes(InteriorImg& img, int bytesPerRow, int seed) {
  for (int y = 0; y < img.i32Height; ++y)
    for (int x = 0; x < bytesPerRow; ++x)
      img.ppu8Plane[0][y * img.pi32Pitch[0] + x] = static_cast<uint8_t>((x * 37 + y * 101 + seed * 7 + x * y * 3) & 0xFF);
}

TEST(VfmResize, YuyvShrinkPicksPairsByFixedPointSteps) {
  struct Size {
    // The sizes include uneven ratios, an unchanged width or height, and odd destination widths,
    // where the last column belongs to no complete pair.
    int sw, sh, dw, dh;
  } sizes[] = {{13, 9, 5, 4}, {16, 6, 6, 6}, {10, 7, 4, 3}, {9, 9, 9, 2}, {12, 5, 3, 5}};
  for (const Size& z : sizes) {
    InteriorImg s{}, d{};
    ASSERT_EQ(vfmImgCreate(nullptr, &s, VFM_IMG_YUYV, z.sw, z.sh), 0);
    ASSERT_EQ(vfmImgCreate(nullptr, &d, VFM_IMG_YUYV, z.dw, z.dh), 0);
    fillBytes(s, 2 * z.sw, z.sw);
    for (int y = 0; y < z.dh; ++y)
      for (int x = 0; x < 2 * z.dw; ++x) d.ppu8Plane[0][y * d.pi32Pitch[0] + x] = 0xEE;
    // The expected plane starts as a copy of the marker bytes. For an odd width the last column is
    // never written, so it must still hold 0xEE afterwards.
    std::vector<uint8_t> want = planeBytes(d, 2 * z.dw);
    // The steps must be truncated first and multiplied afterwards. From 16 to 6 pixels, output
    // pixel 3 reads source pixel 7 this way, while 3 * 16 / 6 would read 8.
    const int64_t sx = (static_cast<int64_t>(z.sw) << 16) / z.dw, sy = (static_cast<int64_t>(z.sh) << 16) / z.dh;
    for (int j = 0; j < z.dh; ++j) {
      const uint8_t* in = s.ppu8Plane[0] + ((j * sy) >> 16) * s.pi32Pitch[0];
      uint8_t* out = want.data() + j * 2 * z.dw;
      for (int k = 0; k < z.dw / 2; ++k) {
        const int64_t p0 = 2 * k * sx, p1 = p0 + sx;
        out[4 * k] = in[2 * (p0 >> 16)];
        out[4 * k + 2] = in[2 * (p1 >> 16)];
        out[4 * k + 1] = in[4 * ((p1 >> 16) / 2) + 1];
        out[4 * k + 3] = in[4 * ((p1 >> 16) / 2) + 3];
      }
    }
    vfmImgResize(&s, &d, 0);
    EXPECT_EQ(planeBytes(d, 2 * z.dw), want) << z.sw << "x" << z.sh << " to " << z.dw << "x" << z.dh;
    vfmImgRelease(nullptr, &s);
    vfmImgRelease(nullptr, &d);
  }
}

// Builds the expected image w with the same accessors and compares it with the resized d. The
// first three cases shrink or keep a side, so they take the nearest pixel; the rest grow on at
// least one side and must ignore the mode.
TEST(VfmResize, NearestShrinkAndBlockEnlargeThroughTheAccessors) {
  struct Case {
    uint32_t format;
    int bpp2;  // bytes per pixel times 2
    int sw, sh, dw, dh, mode;
  } cases[] = {
      {VFM_IMG_BGR, 6, 7, 5, 3, 2, 0},  {VFM_IMG_YUYV, 4, 9, 6, 4, 3, 1},  // nearest
      {VFM_IMG_BGR, 6, 7, 5, 7, 2, 0},                                   // one side equal
      {VFM_IMG_BGR, 6, 3, 2, 8, 5, 0},  {VFM_IMG_BGR, 6, 5, 3, 3, 7, 3},  // enlarge, both and one side
      {VFM_IMG_BGR, 6, 4, 4, 4, 9, 0},  {VFM_IMG_YUYV, 4, 4, 3, 10, 7, 0},
  };
  for (const Case& c : cases) {
    InteriorImg s{}, d{}, w{};
    ASSERT_EQ(vfmImgCreate(nullptr, &s, c.format, c.sw, c.sh), 0);
    ASSERT_EQ(vfmImgCreate(nullptr, &d, c.format, c.dw, c.dh), 0);
    ASSERT_EQ(vfmImgCreate(nullptr, &w, c.format, c.dw, c.dh), 0);
    fillBytes(s, c.sw * c.bpp2 / 2, c.dw);
    // Both images start with the same content, so a pixel that only one of them writes shows up as
    // a difference.
    vfmImgSet(&d, 0x5A);
    vfmImgSet(&w, 0x5A);
    if (c.dw <= c.sw && c.dh <= c.sh) {
      for (int y = 0; y < c.dh; ++y)
        for (int x = 0; x < c.dw; ++x) vfmImgSetPixel(&w, x, y, vfmImgGetPixel(&s, x * c.sw / c.dw, y * c.sh / c.dh));
    } else {
      for (int sy = 0; sy < c.sh; ++sy)
        for (int sx = 0; sx < c.sw; ++sx) {
          // In the 5 to 3 column case some blocks are empty. Their loops then do not run, so the
          // division by H * W is never reached with zero.
          const int top = sy * c.dh / c.sh, bottom = (sy + 1) * c.dh / c.sh;
          const int left = sx * c.dw / c.sw, right = (sx + 1) * c.dw / c.sw;
          const int sx1 = sx + 1 < c.sw ? sx + 1 : sx, sy1 = sy + 1 < c.sh ? sy + 1 : sy;
          const uint32_t c00 = vfmImgGetPixel(&s, sx, sy), c10 = vfmImgGetPixel(&s, sx1, sy);
          const uint32_t c01 = vfmImgGetPixel(&s, sx, sy1), c11 = vfmImgGetPixel(&s, sx1, sy1);
          const int H = bottom - top, W = right - left;
          for (int r = 0; r < H; ++r)
            for (int k = 0; k < W; ++k) {
              uint32_t v = 0;
              for (int shift : {16, 8, 0}) {
                const int64_t a = (c00 >> shift) & 0xFF, b = (c10 >> shift) & 0xFF, cc = (c01 >> shift) & 0xFF,
                              e = (c11 >> shift) & 0xFF;
                v |= static_cast<uint32_t>(((H - r) * (W - k) * a + (H - r) * k * b + r * (W - k) * cc + r * k * e) /
                                           (H * W))
                     << shift;
              }
              // The blocks are visited in the same order as in the resizer, which can matter for
              // YUYV, where two pixels share their chroma.
              vfmImgSetPixel(&w, left + k, top + r, v);
            }
        }
    }
    vfmImgResize(&s, &d, c.mode);
    EXPECT_EQ(planeBytes(d, c.dw * c.bpp2 / 2), planeBytes(w, c.dw * c.bpp2 / 2))
        << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh << " format " << std::hex << c.format;
    vfmImgRelease(nullptr, &s);
    vfmImgRelease(nullptr, &d);
    vfmImgRelease(nullptr, &w);
  }
}

TEST(VfmDraw, LinesFollowTheRowAndColumnFormulas) {
  // Several lines appear in both directions and must give the same pixels, since truncating a
  // non-negative position does not depend on the starting end. The others add horizontal, vertical
  // and 45 degree lines, the last being a tie that the column loop handles.
  const Point ends[][2] = {{{0, 0}, {9, 3}}, {{9, 3}, {0, 0}}, {{2, 0}, {4, 7}}, {{4, 7}, {2, 0}},
                           {{0, 6}, {9, 1}}, {{8, 0}, {0, 7}}, {{1, 2}, {8, 2}}, {{5, 0}, {5, 7}},
                           {{3, 3}, {6, 6}}, {{9, 7}, {0, 5}}, {{1, 7}, {3, 0}}};
  // Gray with t = 0 takes the direct byte write; the other combinations go through the clipped
  // accessor.
  for (uint32_t format : {VFM_IMG_GRAY, VFM_IMG_BGR})
    for (int t : {0, 1, 2})
      for (const auto& e : ends) {
        InteriorImg got{}, want{};
        ASSERT_EQ(vfmImgCreate(nullptr, &got, format, 10, 8), 0);
        ASSERT_EQ(vfmImgCreate(nullptr, &want, format, 10, 8), 0);
        vfmImgSet(&got, 0x11);
        vfmImgSet(&want, 0x11);
        const uint32_t colour = 0xC08040;
        const int x0 = e[0].x, y0 = e[0].y, x1 = e[1].x, y1 = e[1].y;
        auto put = [&](int x, int y) {
          // Widened lines near the border leave the image, so the reference has to clip as well.
          if (x >= 0 && x < 10 && y >= 0 && y < 8) vfmImgSetPixel(&want, x, y, colour);
        };
        if (std::abs(x0 - x1) < std::abs(y0 - y1)) {
          for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) {
            const int x = (x0 * (y1 - y0) + (x1 - x0) * (y - y0)) / (y1 - y0);
            for (int c = x - t; c <= x + t; ++c) put(c, y);
          }
        } else {
          for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) {
            const int y = (y0 * (x1 - x0) + (y1 - y0) * (x - x0)) / (x1 - x0);
            for (int r = y - t; r <= y + t; ++r) put(x, r);
          }
        }
        ASSERT_EQ(vfmDrawLineInImage(&got, &e[0], &e[1], colour, t), 0);
        const int row = format == VFM_IMG_GRAY ? 10 : 30;
        EXPECT_EQ(planeBytes(got, row), planeBytes(want, row))
            << x0 << "," << y0 << " to " << x1 << "," << y1 << " t " << t << " format " << std::hex << format;
        vfmImgRelease(nullptr, &got);
        vfmImgRelease(nullptr, &want);
      }
}

TEST(VfmResize, EdgeSizes) {
  // A gray source one pixel wide or tall still enlarges to the nearest pixel.
  const uint8_t col[3] = {10, 20, 30}, row[3] = {40, 50, 60};
  // Four columns by six rows. One side of each source is a single pixel, so that index must stay 0
  // while the other follows the ratio.
  uint8_t out[4 * 6];
  vfmGrayResize(col, 1, 1, 3, out, 4, 4, 6, 0);
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[j * 4 + i], col[j * 3 / 6]) << i << "," << j;
  vfmGrayResize(row, 3, 3, 1, out, 4, 4, 6, 0);
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[j * 4 + i], row[i * 3 / 4]) << i << "," << j;
  // A destination without width or height is left alone in every shrinking path.
  InteriorImg s{}, d{};
  for (uint32_t format : {VFM_IMG_YUYV, VFM_IMG_BGR}) {
    ASSERT_EQ(vfmImgCreate(nullptr, &s, format, 8, 4), 0);
    ASSERT_EQ(vfmImgCreate(nullptr, &d, format, 4, 2), 0);
    vfmImgSet(&d, 0x33);
    for (int mode : {0, 3}) {
      // The copy shares its plane with d, so a stray write through it would land in d, whose first
      // byte is checked below.
      InteriorImg flat = d;
      flat.i32Width = 0;
      vfmImgResize(&s, &flat, mode);
      flat = d;
      flat.i32Height = 0;
      vfmImgResize(&s, &flat, mode);
    }
    EXPECT_EQ(d.ppu8Plane[0][0], 0x33);
    vfmImgRelease(nullptr, &s);
    vfmImgRelease(nullptr, &d);
  }
}

}  // namespace

// A destination without width or height gets nothing; one of a single column or
// row is still sampled (nearest: the source pixel at i * w / W, j * h / H).
TEST(VfmResize, DegenerateDestinations) {
  std::vector<uint8_t> src(10 * 10);
  // The source value is 10 * y + x + 1, so each result tells which pixel was read.
  for (int i = 0; i < 100; ++i) src[i] = static_cast<uint8_t>(i + 1);
  std::vector<uint8_t> dst(16, 0xEE);
  vfmGrayResize(src.data(), 10, 10, 10, dst.data(), 4, 0, 4, 0);
  vfmGrayResize(src.data(), 10, 10, 10, dst.data(), 4, 4, 0, 0);
  // Mode 1 is tried too, because its block bounds divide by the width and height.
  vfmGrayResize(src.data(), 10, 10, 10, dst.data(), 4, 0, 4, 1);
  EXPECT_EQ(dst, std::vector<uint8_t>(16, 0xEE));
  vfmGrayResize(src.data(), 10, 10, 10, dst.data(), 4, 1, 1, 0);
  EXPECT_EQ(dst[0], 1);
  vfmGrayResize(src.data(), 10, 10, 10, dst.data(), 4, 3, 1, 0);
  // Columns 0, 3 and 6 are read. The fourth byte lies inside the pitch but outside the width and
  // keeps its marker.
  EXPECT_EQ((std::vector<uint8_t>(dst.begin(), dst.begin() + 4)), (std::vector<uint8_t>{1, 4, 7, 0xEE}));
  vfmGrayResize(src.data(), 10, 10, 10, dst.data(), 1, 1, 3, 0);
  // Rows 0, 3 and 6 of the first column, stored one after another because the pitch is 1.
  EXPECT_EQ((std::vector<uint8_t>(dst.begin(), dst.begin() + 3)), (std::vector<uint8_t>{1, 31, 61}));
}

// The ellipse ring (0.9 <= q <= 1.1) is drawn over the square of the larger semi-axis
// around the centre: a ring point one past that square stays undrawn.
TEST(VfmDraw, TheEllipseRingStaysInsideItsSquare) {
  std::vector<uint8_t> gray(120 * 120, 0);
  InteriorImg g{VFM_IMG_GRAY, 120, 120, {gray.data(), nullptr, nullptr, nullptr}, {120, 0, 0, 0}};
  // Points exactly 30 away have q = 1 and are drawn, and they are also the last ones the scanned
  // square includes.
  const VfmEllipse circle{50, 50, 30, 30, 0};
  vfmDrawEllipseInImage(&g, &circle, 0xAB0000);
  auto at = [&](int x, int y) { return gray[static_cast<size_t>(y) * 120 + x]; };
  for (auto [x, y] : {std::pair{80, 50}, {20, 50}, {50, 20}, {50, 80}}) EXPECT_EQ(at(x, y), 0xAB) << x << "," << y;
  // 31 away: q = 961 / 900, inside the ring but outside the square.
  for (auto [x, y] : {std::pair{81, 50}, {19, 50}, {50, 19}, {50, 81}}) EXPECT_EQ(at(x, y), 0) << x << "," << y;
  EXPECT_EQ(at(50, 50), 0);
  // A ring touching the first row and column is drawn there too.
  std::fill(gray.begin(), gray.end(), 0);
  // The scanned square starts exactly at 0 on both axes, so the first row and column must belong
  // to the loop's range.
  const VfmEllipse corner{20, 20, 20, 20, 0};
  vfmDrawEllipseInImage(&g, &corner, 0xAB0000);
  EXPECT_EQ(at(20, 0), 0xAB);
  EXPECT_EQ(at(0, 20), 0xAB);
}
