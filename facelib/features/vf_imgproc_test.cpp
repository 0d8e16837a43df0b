/*
 * Checks the image core mostly by recomputing each result from its plain definition and comparing
 * pixel by pixel, with a few small cases worked out by hand. Images live in a scoped wrapper, and
 * borders in the references are replicated by clamping coordinates. Refusals are tested by filling
 * the destination with a known byte, or by presetting a state pointer to a dummy value, and then
 * checking what the call left there. Filter states are created, run through a strip function and
 * freed inside each test, so no test depends on another.
 */
#include "vf_imgproc.h"

#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>

#include <random>
#include <vector>

#include "mmem.h"

namespace {

// Owns one image for the length of a scope, which is why helpers take it by reference. Everything
// is allocated with a null memory manager, so tests that measure a pool are not disturbed by their
// images.
struct Img {
  Img(int w, int h, int depth = 8, int ch = 1) : p(vfCreateImage({w, h}, depth, ch, nullptr)) {}
  ~Img() { vfReleaseImage(&p, nullptr); }
  // x counts bytes, not pixels: channel c of pixel x in a three-channel image is at(x * 3 + c, y).
  // The row step is applied here, so padding is skipped.
  uint8_t& at(int x, int y) { return p->imageData[y * p->widthStep + x]; }
  // x counts floats, so an image of several channels needs x * channels + c.
  float& f(int x, int y) { return reinterpret_cast<float*>(p->imageData + y * p->widthStep)[x]; }
  void Random(uint32_t seed) {
    std::mt19937 rng(seed);
    // Runs to widthStep rather than width, which covers every channel and depth and also puts
    // noise in the row padding, so code that reads past a row gives a visibly wrong result.
    for (int y = 0; y < p->height; ++y)
      for (int x = 0; x < p->widthStep; ++x) p->imageData[y * p->widthStep + x] = rng() & 255;
  }
  VfImage* p;
};

// Used on coordinates it replicates the border, since any position outside the image reads the
// nearest edge pixel; one test also uses it to saturate a sum to 16 bits.
int Clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Source and destination are the same image, so each use also tests filtering in place.
void VfSmoothCall(VfImage* img, int kw, int kh) {
  TWISTKIT_vfSmooth(nullptr, img, img, VF_SMOOTH_GAUSSIAN, kw, kh);
}

// The comparison is strict: with threshold 128 the pixel 128 gives 0 and 129 gives 255.
TEST(VfThreshold, MapsAboveThresholdToValue) {
  Img img(4, 1);
  const uint8_t px[4] = {0, 128, 129, 255};
  for (int x = 0; x < 4; ++x) img.at(x, 0) = px[x];
  Img out(4, 1);
  vfThreshold(img.p, out.p, 128, 255);
  EXPECT_EQ(out.at(0, 0), 0);
  EXPECT_EQ(out.at(1, 0), 0);
  EXPECT_EQ(out.at(2, 0), 255);
  EXPECT_EQ(out.at(3, 0), 255);
  // With -1 every byte, 0 included, is above the threshold, and the call runs in place.
  vfThreshold(img.p, img.p, -1, 255);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(img.at(x, 0), 255);
}

TEST(VfGetImageROI, CopiesInsideAndRefusesOutside) {
  Img src(6, 5);
  src.Random(3);
  // Right and bottom are inclusive, so columns 2 to 4 and rows 1 to 3 make a 3 x 3 region.
  const int32_t r[4] = {2, 1, 4, 3};
  VfImage* roi = TWISTKIT_vfGetImageROI(src.p, r, nullptr);
  ASSERT_NE(roi, nullptr);
  EXPECT_EQ(roi->width, 3);
  EXPECT_EQ(roi->height, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(roi->imageData[y * roi->widthStep + x], src.at(x + 2, y + 1));
  vfReleaseImage(&roi, nullptr);
  // The last pixel of a 6 x 5 image: equal left and right still means one column.
  const int32_t one[4] = {5, 4, 5, 4};
  roi = TWISTKIT_vfGetImageROI(src.p, one, nullptr);
  ASSERT_NE(roi, nullptr);
  EXPECT_EQ(roi->imageData[0], src.at(5, 4));
  vfReleaseImage(&roi, nullptr);
  // In turn: left before the image, right at 6 with 6 columns, bottom at 5 with 5 rows, and right
  // before left. The last shows that columns may not cross at all, while rows may by one.
  const int32_t bad[][4] = {{-1, 0, 2, 2}, {0, 0, 6, 2}, {0, 0, 2, 5}, {3, 0, 2, 2}};
  for (const auto& b : bad) EXPECT_EQ(TWISTKIT_vfGetImageROI(src.p, b, nullptr), nullptr);
}

TEST(VfIntegral, MatchesCumulativeSumsModulo32Bits) {
  Img tiny(1, 1);
  tiny.at(0, 0) = 7;
  // Outputs are one larger each way, so the single pixel 7 lands at (1, 1), with 49 in the square
  // sum.
  Img s(2, 2, 32 | VF_DEPTH_SIGN), q(2, 2, 32 | VF_DEPTH_SIGN);
  vfIntegral(tiny.p, s.p, q.p);
  auto i32 = [](Img& m, int x, int y) -> int32_t& { return reinterpret_cast<int32_t*>(m.p->imageData + y * m.p->widthStep)[x]; };
  EXPECT_EQ(i32(s, 1, 1), 7);
  EXPECT_EQ(i32(q, 1, 1), 49);
  // OR of three entries is 0 only when each of them is 0, so one check covers the zero row and
  // column.
  EXPECT_EQ(i32(s, 0, 1) | i32(s, 1, 0) | i32(s, 0, 0), 0);
  // Large enough for the square sums to wrap.
  const int w = 300, h = 260;
  Img src(w, h), sum(w + 1, h + 1, 32 | VF_DEPTH_SIGN), sq(w + 1, h + 1, 32 | VF_DEPTH_SIGN);
  // Pixels of 200 to 255 have a mean square near 52,000, so 78,000 of them total about 4.06e9,
  // beyond the signed limit of 2147483647. That is why the entries are compared as uint32_t.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src.at(x, y) = 200 + (x * 7 + y) % 56;
  TWISTKIT_ecl_vfIntegral(src.p, sum.p, sq.p);
  // col[x] holds the integral at column x for the rows done so far: each row adds its own prefix
  // sum acc to it, which gives the two-dimensional sum without a second image.
  std::vector<uint32_t> col(w + 1, 0), colq(w + 1, 0);
  for (int y = 1; y <= h; ++y) {
    uint32_t acc = 0, accq = 0;
    for (int x = 1; x <= w; ++x) {
      acc += src.at(x - 1, y - 1);
      accq += uint32_t(src.at(x - 1, y - 1)) * src.at(x - 1, y - 1);
      col[x] += acc;
      colq[x] += accq;
    }
    // A sample of columns is enough here; it starts at 0, so the zero column is checked in every
    // row.
    for (int x = 0; x <= w; x += 37) {
      ASSERT_EQ(uint32_t(i32(sum, x, y)), col[x]);
      ASSERT_EQ(uint32_t(i32(sq, x, y)), colq[x]);
    }
  }
  // A sum image of the wrong size is left alone.
  Img wrong(w, h + 1, 32 | VF_DEPTH_SIGN);
  // The image is w wide where w + 1 is needed. The marker sits where a sum would be stored, so any
  // write would replace it.
  i32(wrong, 1, 1) = 12345;
  vfIntegral(src.p, wrong.p, nullptr);
  EXPECT_EQ(i32(wrong, 1, 1), 12345);
}

// Nothing is written unless the source is 8-bit one-channel, the sum 32-bit signed
// with one row and one column more, and a given square sum like the sum.
TEST(VfIntegral, RefusesMismatchedImages) {
  const int32_t S = 32 | VF_DEPTH_SIGN;
  struct Row {
    int sdepth, schannels, mw, mh, mdepth;
    bool with_sq;
    int qw, qh, qdepth;
    bool written;
  };
  // The first two rows are the accepted forms, with and without a square sum. Each later row
  // breaks one condition: source depth, channel count, a missing sign flag, or a size that is off
  // by one.
  const Row rows[] = {
      {8, 1, 5, 4, S, true, 5, 4, S, true},     {8, 1, 5, 4, S, false, 0, 0, 0, true},
      {16, 1, 5, 4, S, true, 5, 4, S, false},   {8, 3, 5, 4, S, true, 5, 4, S, false},
      {8, 1, 5, 4, 32, true, 5, 4, S, false},   {8, 1, 5, 4, S, true, 5, 4, 32, false},
      {8, 1, 5, 5, S, true, 5, 5, S, false},    {8, 1, 6, 4, S, true, 6, 4, S, false},
      {8, 1, 5, 4, S, true, 5, 5, S, false},    {8, 1, 5, 4, S, true, 4, 4, S, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "source depth " << r.sdepth << " x" << r.schannels << ", sum " << r.mw << "x"
                                    << r.mh << ", square sum " << r.qw << "x" << r.qh);
    Img src(4, 3, r.sdepth, r.schannels);
    // Numbers the bytes from 1, so the accepted 4 x 3 source holds 1 to 12 and its totals can be
    // worked out by hand.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < src.p->widthStep; ++x) src.at(x, y) = uint8_t(1 + x + 4 * y);
    Img sum(r.mw, r.mh, r.mdepth);
    // Without a square sum a 1 x 1 image stands in, so the fill below has something to write to;
    // the call itself then gets null.
    Img sq(r.with_sq ? r.qw : 1, r.with_sq ? r.qh : 1, r.with_sq ? r.qdepth : S);
    // The byte 0x11 repeated reads back as the int32 0x11111111, the marker that refused cases
    // must still show.
    memset(sum.p->imageData, 0x11, size_t(sum.p->widthStep) * r.mh);
    memset(sq.p->imageData, 0x11, size_t(sq.p->widthStep) * sq.p->height);
    vfIntegral(src.p, sum.p, r.with_sq ? sq.p : nullptr);
    // Entry (4, 3) is the sum of the whole 4 x 3 source, and it lies inside every sum size listed,
    // also the larger mismatched ones.
    const int32_t corner = reinterpret_cast<int32_t*>(sum.p->imageData + 3 * sum.p->widthStep)[4];
    if (r.written) {
      EXPECT_EQ(corner, 78);  // 1 + 2 + ... + 12
      EXPECT_EQ(reinterpret_cast<int32_t*>(sum.p->imageData)[2], 0);
      if (r.with_sq) {
        // 650 is 1 + 4 + 9 + ... + 144, the squares of 1 to 12.
        EXPECT_EQ(reinterpret_cast<int32_t*>(sq.p->imageData + 3 * sq.p->widthStep)[4], 650);
      }
    } else {
      // A bad square sum must also keep the plain sum from being written, so both markers are
      // checked.
      EXPECT_EQ(corner, 0x11111111);
      EXPECT_EQ(reinterpret_cast<int32_t*>(sq.p->imageData)[0], 0x11111111);
    }
  }
  Img src(4, 3), sum(5, 4, S);
  // Passes when the calls return: a null source or sum is accepted and ignored.
  vfIntegral(nullptr, sum.p, nullptr);
  vfIntegral(src.p, nullptr, nullptr);
}

// The kernel itself: steps in bytes, wider than the rows; the sums land at their
// own steps and nothing past each sum row's width + 1 entries is written.
TEST(VfIntegral, KernelHonoursTheSteps) {
  const int w = 3, h = 2, sstep = 5, mstep = 6 * 4, qstep = 7 * 4;
  // Each row has three pixels and two bytes of 99; stepping by the width instead of src_step would
  // pull a 99 into the sums.
  const uint8_t src[sstep * h] = {1, 2, 3, 99, 99, 4, 5, 6, 99, 99};
  // The filler -7 cannot be a sum of bytes, so it shows which entries the kernel left alone.
  std::vector<int32_t> sum(6 * (h + 1), -7), sq(7 * (h + 1), -7);
  EXPECT_EQ(ivfIntegralImage_8u32s_C1R(src, sstep, sum.data(), mstep, sq.data(), qstep, w, h), 0);
  // Each row has four written entries and two fillers. In the last row, 12 is 1 + 2 + 4 + 5, the
  // first two columns of both source rows.
  const std::vector<int32_t> want_sum = {0, 0, 0, 0, -7, -7, 0, 1, 3, 6, -7, -7, 0, 5, 12, 21, -7, -7};
  const std::vector<int32_t> want_sq = {0, 0, 0, 0, -7, -7, -7, 0, 1, 5, 14, -7, -7, -7, 0, 17, 46, 91, -7, -7, -7};
  EXPECT_EQ(sum, want_sum);
  EXPECT_EQ(sq, want_sq);
  // Null squares with a step of 0 must leave the plain sums unchanged.
  std::vector<int32_t> only(6 * (h + 1), -7);
  EXPECT_EQ(ivfIntegralImage_8u32s_C1R(src, sstep, only.data(), mstep, nullptr, 0, w, h), 0);
  EXPECT_EQ(only, want_sum);
}

// Over the smaller of the two sizes, each image with its own row step; only 8-bit
// one-channel images.
TEST(VfThreshold, SmallerSizeAndOwnRowSteps) {
  // The common area is 4 x 3: the source is wider, the destination taller.
  Img src(6, 3), dst(4, 5);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) src.at(x, y) = uint8_t(40 * y + 10 * x);
  memset(dst.p->imageData, 7, size_t(dst.p->widthStep) * 5);
  vfThreshold(src.p, dst.p, 45, 0xAB);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < dst.p->widthStep; ++x) {
      // At y = 1 the source runs 40, 50, 60, 70, so x = 0 gives 0 and the others 0xAB. Outside the
      // common area the filler 7 must stay, padding included.
      const int want = (y < 3 && x < 4) ? (40 * y + 10 * x > 45 ? 0xAB : 0) : 7;
      EXPECT_EQ(dst.at(x, y), want) << x << "," << y;
    }
  // Neither image is 8-bit with one channel, so they are refused as a destination, and the
  // three-channel one as a source too.
  Img three(4, 3, 8, 3), wide(4, 3, 16);
  memset(three.p->imageData, 7, size_t(three.p->widthStep) * 3);
  memset(wide.p->imageData, 7, size_t(wide.p->widthStep) * 3);
  vfThreshold(src.p, three.p, -1, 255);
  vfThreshold(three.p, dst.p, -1, 255);
  vfThreshold(src.p, wide.p, -1, 255);
  EXPECT_EQ(three.at(0, 0), 7);
  EXPECT_EQ(wide.at(0, 0), 7);
  // Still the 0 of the first call; had the three-channel source been accepted, threshold -1 would
  // have made it 255.
  EXPECT_EQ(dst.at(0, 0), 0);
  vfThreshold(nullptr, dst.p, -1, 255);
  vfThreshold(src.p, nullptr, -1, 255);
}

// The threshold is the value masked by the difference shifted right by 8, also for
// thresholds outside -1 .. 255: a difference of 256 or more leaves bit 0, one of
// -257 or less clears bit 0.
TEST(VfThreshold, ThresholdsOutsideTheByteRangeKeepTheShiftRule) {
  struct Case {
    int32_t threshold;
    uint8_t source, out;
  };
  // For threshold 300 a source of 44 differs by 256, and 256 >> 8 = 1, which keeps bit 0 of 255;
  // 45 differs by 255 and gives 0. For -300 and 255 the difference -555 shifts to -3, and 255 & -3
  // = 253.
  const Case cases[] = {
      {300, 0, 1}, {300, 44, 1}, {300, 45, 0}, {256, 0, 1}, {-256, 0, 255}, {-257, 0, 254}, {-300, 0, 254},
      {-300, 255, 253}, {-513, 0, 253},
  };
  Img src(1, 1), dst(1, 1);
  for (const Case& c : cases) {
    src.at(0, 0) = c.source;
    dst.at(0, 0) = 7;
    vfThreshold(src.p, dst.p, c.threshold, 255);
    EXPECT_EQ(dst.at(0, 0), c.out) << c.threshold << " " << int(c.source);
  }
}

// The table of squares read for the square integrals: entry v is v x v.
TEST(VfIntegral, SquareTableHoldsEverySquare) {
  for (uint32_t v = 0; v < 256; ++v) EXPECT_EQ(ivmfb_vf8x32fSqrTab[v], v * v) << v;
}

// Regions of several channels and depths copy channels x depth / 8 bytes a pixel; the
// region's top and bottom must lie in the source, and top may pass bottom by one only
// (an image of no rows).
TEST(VfGetImageROI, PixelSizesAndRowBounds) {
  // Pixels of 3, 4 and 4 bytes, so the copy is tried with an odd pixel size and with two ways of
  // making four.
  for (auto [depth, channels] : {std::pair{8, 3}, {32, 1}, {16, 2}}) {
    Img src(7, 4, depth, channels);
    src.Random(uint32_t(depth + channels));
    const int32_t r[4] = {1, 1, 5, 2};
    VfImage* roi = TWISTKIT_vfGetImageROI(src.p, r, nullptr);
    ASSERT_NE(roi, nullptr);
    EXPECT_EQ(roi->width, 5);
    EXPECT_EQ(roi->height, 2);
    EXPECT_EQ(roi->depth, depth);
    EXPECT_EQ(roi->nChannels, channels);
    const int pix = depth / 8 * channels;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 5 * pix; ++x)
        ASSERT_EQ(roi->imageData[y * roi->widthStep + x], src.at(pix + x, y + 1)) << depth << "x" << channels;
    vfReleaseImage(&roi, nullptr);
  }
  Img src(6, 5);
  // Top 3 and bottom 2 give bottom - top + 1 = 0 rows. The result is still an image that must be
  // released, not null.
  const int32_t empty[4] = {0, 3, 2, 2};
  VfImage* none = TWISTKIT_vfGetImageROI(src.p, empty, nullptr);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->height, 0);
  EXPECT_EQ(none->width, 3);
  vfReleaseImage(&none, nullptr);
  // The first three are refused: top at -1, top two past bottom, and bottom at 5 with 5 rows. The
  // last two are valid and only touch the last column and the last row.
  const int32_t bad[][4] = {{0, -1, 2, 2}, {0, 4, 2, 2}, {0, 0, 2, 5}, {0, 0, 5, 0}, {0, 0, 0, 4}};
  EXPECT_EQ(TWISTKIT_vfGetImageROI(src.p, bad[0], nullptr), nullptr);
  EXPECT_EQ(TWISTKIT_vfGetImageROI(src.p, bad[1], nullptr), nullptr);
  EXPECT_EQ(TWISTKIT_vfGetImageROI(src.p, bad[2], nullptr), nullptr);
  for (int i = 3; i < 5; ++i) {
    VfImage* edge = TWISTKIT_vfGetImageROI(src.p, bad[i], nullptr);  // last column, last row
    EXPECT_NE(edge, nullptr) << i;
    vfReleaseImage(&edge, nullptr);
  }
  EXPECT_EQ(TWISTKIT_vfGetImageROI(nullptr, empty, nullptr), nullptr);
  EXPECT_EQ(TWISTKIT_vfGetImageROI(src.p, nullptr, nullptr), nullptr);
}

TEST(VfSqrt32, ExactFloorRoot) {
  // 65535 squared is the largest square that fits in 32 bits, so it and every value above give
  // 65535, and one less gives 65534.
  const std::pair<uint32_t, int32_t> cases[] = {{0, 0}, {3, 1}, {4, 2}, {0xFFFFFFFFu, 65535},
                                                {65535u * 65535u, 65535}, {65535u * 65535u - 1, 65534}};
  for (auto [x, r] : cases) EXPECT_EQ(TWISTKIT_ecl_vfSqrt_32(x), r) << x;
  std::mt19937 rng(5);
  for (int i = 0; i < 20000; ++i) {
    const uint32_t x = rng();
    // Held in 64 bits because (r + 1) squared reaches 65536 x 65536, one past the 32-bit range,
    // when r is 65535.
    const int64_t r = TWISTKIT_ecl_vfSqrt_32(x);
    ASSERT_TRUE(r * r <= x && (r + 1) * (r + 1) > x) << x;
  }
}

TEST(VfResize, NearestAndBilinearRows) {
  Img four(4, 1), two(2, 1);
  for (int x = 0; x < 4; ++x) four.at(x, 0) = uint8_t(10 * (x + 1));
  // Halving picks column (1 + 8 j) / 4 by integer division: 0 for j = 0 and 2 for j = 1, hence 10
  // and 30.
  vfResize(nullptr, four.p, two.p, 0);
  EXPECT_EQ(two.at(0, 0), 10);
  EXPECT_EQ(two.at(1, 0), 30);
  two.at(0, 0) = 0;
  two.at(1, 0) = 100;
  vfResize(nullptr, two.p, four.p, 0);
  EXPECT_EQ(std::vector<int>({four.at(0, 0), four.at(1, 0), four.at(2, 0), four.at(3, 0)}),
            std::vector<int>({0, 0, 100, 100}));
  // Destination columns map to 0, 0.5, 1 and 1.5, which gives 0, 50 and 100; the last has no right
  // neighbour and repeats 100.
  vfResize(nullptr, two.p, four.p, 1);
  EXPECT_EQ(std::vector<int>({four.at(0, 0), four.at(1, 0), four.at(2, 0), four.at(3, 0)}),
            std::vector<int>({0, 50, 100, 100}));
  // At equal size both methods must be an exact copy. A row of 13 pixels in three channels has 39
  // bytes.
  Img a(13, 9, 8, 3), b(13, 9, 8, 3);
  a.Random(1);
  for (int m = 0; m < 2; ++m) {
    vfResize(nullptr, a.p, b.p, m);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 39; ++x) ASSERT_EQ(b.at(x, y), a.at(x, y));
  }
  // 16-bit images are not resized, so the destination keeps the zeros it was created with.
  Img w16(4, 4, 16 | VF_DEPTH_SIGN), d16(2, 2, 16 | VF_DEPTH_SIGN);
  w16.Random(2);
  vfResize(nullptr, w16.p, d16.p, 1);
  EXPECT_EQ(d16.at(0, 0) | d16.at(1, 0), 0);
}

// Nearest and bilinear resize of 8-bit images of one to four channels against the
// stated rules; bilinear: corner-anchored Q8 weights, the lower row clamped, the right
// edge vertical only. Sources and destinations of one column are resized too.
TEST(VfResize, BilinearFollowsTheCornerAnchoredRuleInEveryChannelCount) {
  // The sizes mix enlarging and shrinking, also in opposite directions at once, and include a
  // single source column and a single destination column.
  struct Case {
    int sw, sh, dw, dh;
  } cases[] = {{7, 5, 11, 9}, {9, 7, 4, 3}, {5, 6, 13, 4}, {4, 2, 9, 7}, {1, 3, 4, 5}, {3, 2, 1, 4}, {40, 30, 67, 53}};
  for (int cn = 1; cn <= 4; ++cn)
    for (const Case& c : cases) {
      Img src(c.sw, c.sh, 8, cn), dst(c.dw, c.dh, 8, cn);
      src.Random(uint32_t(10 * cn + c.sw));
      // Nearest: column (dw - 1 + 2 j sw) / (2 dw), row likewise, kept within the
      // source (an enlargement can reach one past it), whole elements.
      vfResize(nullptr, src.p, dst.p, 0);
      for (int i = 0; i < c.dh; ++i)
        for (int j = 0; j < c.dw; ++j)
          for (int k = 0; k < cn; ++k) {
            // The limit matters when enlarging: from 1 column to 4, j = 3 gives (3 + 6) / 8 = 1,
            // one past the only column.
            const int sx = std::min((c.dw - 1 + 2 * j * c.sw) / (2 * c.dw), c.sw - 1);
            const int sy = std::min((c.dh - 1 + 2 * i * c.sh) / (2 * c.dh), c.sh - 1);
            ASSERT_EQ(dst.at(j * cn + k, i), src.at(sx * cn + k, sy)) << "nearest, " << cn << " channels, " << c.sw
                                                                      << "x" << c.sh << " at " << j << "," << i;
          }
      vfResize(nullptr, src.p, dst.p, 1);
      std::vector<int> x0(size_t(c.dw)), ax(size_t(c.dw));
      // First destination column whose left source pixel is the last of its row. It starts at dw,
      // meaning there is none; a one-column source makes it 0, so every column takes the edge
      // rule.
      int edge = c.dw;
      for (int j = 0; j < c.dw; ++j) {
        // Done in float and then rounded in double, because a weight that differs by one changes
        // pixels that are compared exactly. From 7 to 11 columns, j = 3 maps to 1.909, giving
        // column 1 and weight 233.
        const float fx = float(c.sw) * float(j) / float(c.dw);
        x0[size_t(j)] = int(fx);
        ax[size_t(j)] = int(double((fx - float(x0[size_t(j)])) * 256.0f) + 0.5);
        if (edge == c.dw && x0[size_t(j)] >= c.sw - 1) edge = j;
      }
      for (int i = 0; i < c.dh; ++i) {
        const float fy = float(c.sh) * float(i) / float(c.dh);
        const int y0 = int(fy), ay = int(double((fy - float(y0)) * 256.0f) + 0.5);
        // On the last source row both rows are the same, so the vertical weight has no effect
        // there.
        const int y1 = y0 + 1 < c.sh ? y0 + 1 : y0;
        for (int j = 0; j < c.dw; ++j)
          for (int k = 0; k < cn; ++k) {
            auto p = [&](int x, int y) { return int(src.at(x * cn + k, y)); };
            int want;
            if (j < edge) {
              const int a = x0[size_t(j)];
              // Both rows are blended horizontally and kept scaled by 256, so rounding happens
              // once, at the end.
              const int top = (p(a, y0) << 8) + ax[size_t(j)] * (p(a + 1, y0) - p(a, y0));
              const int bot = (p(a, y1) << 8) + ax[size_t(j)] * (p(a + 1, y1) - p(a, y1));
              // The vertical blend brings the scale to 65536; 32768 is the half that makes the
              // shift round to nearest.
              want = ((top << 8) + 32768 + ay * (bot - top)) >> 16;
            } else {
              const int a = x0[size_t(edge)];
              // No right neighbour exists, so only the two rows are blended, at a scale of 256.
              // The low eight bits are zero after the shift, so OR with 128 adds the rounding
              // half.
              want = (((p(a, y0) << 8) | 128) + ay * (p(a, y1) - p(a, y0))) >> 8;
            }
            ASSERT_EQ(dst.at(j * cn + k, i), want & 255) << cn << " channels, " << c.sw << "x" << c.sh << " to "
                                                         << c.dw << "x" << c.dh << " at " << j << "," << i;
          }
      }
    }
}

// The work tables (one i32 a destination column, two for bilinear) come from the
// caller's pool and go back to it; without room for them nothing is written.
TEST(VfResize, WorkTablesComeFromTheCallersPool) {
  std::vector<uint8_t> heap(1 << 18);
  MMemMgr pool = MMemMgrCreate(heap.data(), uint32_t(heap.size()));
  ASSERT_NE(pool, nullptr);
  // The largest block the pool can give before any call. Getting the same value afterwards shows
  // that the tables were returned and left no gap.
  const uint32_t room = GetMaxAllocMemSize(pool);
  Img a(13, 9), b(7, 5), ref(7, 5);
  a.Random(3);
  for (int m = 0; m < 2; ++m) {
    // The reference run uses a null manager, so the two results differ only in where the tables
    // come from.
    vfResize(nullptr, a.p, ref.p, m);
    vfResize(pool, a.p, b.p, m);
    EXPECT_EQ(GetMaxAllocMemSize(pool), room) << "method " << m;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) ASSERT_EQ(b.at(x, y), ref.at(x, y)) << "method " << m;
  }
  struct Case {
    int columns;  // destination width
    int method;
    bool written;
  };
  // The nearest table takes 4 bytes a column and the bilinear one 8. At room / 10 columns they
  // need 0.4 and 0.8 of the room and both fit; at room / 6 the bilinear one needs 1.33 and fails;
  // at room / 3 the nearest one fails too.
  const Case cases[] = {{int(room / 10), 0, true}, {int(room / 10), 1, true},
                        {int(room / 6), 0, true}, {int(room / 6), 1, false},
                        {int(room / 3), 0, false}};
  Img two(2, 1);
  two.at(0, 0) = 0;
  two.at(1, 0) = 100;
  for (const Case& c : cases) {
    Img wide(c.columns, 1);
    // The first source pixel is 0, so a completed resize turns this marker into 0 and a refused
    // one leaves 77.
    wide.at(0, 0) = 77;
    vfResize(pool, two.p, wide.p, c.method);
    EXPECT_EQ(wide.at(0, 0), c.written ? 0 : 77) << c.columns << " columns, method " << c.method;
    EXPECT_EQ(GetMaxAllocMemSize(pool), room);
  }
  MMemMgrDestroy(pool);
}

TEST(VfSmooth, BoxMeanMatchesReferenceAndRunsInPlace) {
  Img dot(7, 7);
  // One bright pixel spreads over its 3 x 3 neighbourhood as 255 / 9, rounded to 28. The zeros
  // elsewhere rely on a new image being cleared.
  dot.at(3, 3) = 255;
  TWISTKIT_vfSmooth(nullptr, dot.p, dot.p, VF_SMOOTH_BOX_MEAN, 3, 3);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x)
      EXPECT_EQ(dot.at(x, y), (abs(x - 3) <= 1 && abs(y - 3) <= 1) ? 28 : 0);
  for (int k : {5, 9}) {
    Img src(23, 17), ref(23, 17);
    src.Random(k);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 23; ++x) {
        int s = 0;
        // -k / 2 divides the negated k and truncates toward zero, so k = 5 runs from -2 to 2 and
        // covers exactly k positions.
        for (int i = -k / 2; i <= k / 2; ++i)
          for (int j = -k / 2; j <= k / 2; ++j) s += src.at(Clampi(x + j, 0, 22), Clampi(y + i, 0, 16));
        // Adding half the divisor first rounds to nearest: for k = 5 this is (s + 12) / 25.
        ref.at(x, y) = uint8_t((s + k * k / 2) / (k * k));
      }
    // The reference is complete before this call, because the filter overwrites its own source.
    TWISTKIT_vfSmooth(nullptr, src.p, src.p, VF_SMOOTH_BOX_MEAN, k, k);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 23; ++x) ASSERT_EQ(src.at(x, y), ref.at(x, y)) << k << " " << x << "," << y;
  }
  // With one row the replicated rows above and below equal it, so the mean is that of three
  // neighbours: at x = 0 they are 0, 0 and 90, giving 30.
  Img row(5, 1);
  const uint8_t px[5] = {0, 90, 0, 0, 0};
  for (int x = 0; x < 5; ++x) row.at(x, 0) = px[x];
  TWISTKIT_vfSmooth(nullptr, row.p, row.p, VF_SMOOTH_BOX_MEAN, 3, 3);
  EXPECT_EQ(row.at(0, 0), 30);  // only row neighbours count
  EXPECT_EQ(row.at(3, 0), 0);
}

TEST(VfSmooth, FloatGaussianAndBoxSum) {
  // A constant image must survive a Gaussian whose weights sum to 1, borders included. The result
  // then feeds the box sum, where nine ones give 9.
  Img ones(9, 6, 32);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 9; ++x) ones.f(x, y) = 1.0f;
  TWISTKIT_vfSmooth(nullptr, ones.p, ones.p, VF_SMOOTH_GAUSSIAN, 3, 3);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_FLOAT_EQ(ones.f(x, y), 1.0f);
  TWISTKIT_vfSmooth(nullptr, ones.p, ones.p, VF_SMOOTH_BOX_SUM, 3, 3);
  EXPECT_FLOAT_EQ(ones.f(4, 3), 9.0f);
  Img gray(5, 5);
  gray.at(2, 2) = 100;
  TWISTKIT_vfSmooth(nullptr, gray.p, gray.p, VF_SMOOTH_GAUSSIAN, 3, 3);
  EXPECT_EQ(gray.at(2, 2), 100);  // no 8-bit Gaussian: nothing written
  float k[16];
  ASSERT_EQ(vfGaussianKernel(9, k), 9);
  double sum = 0;
  for (int i = 0; i < 9; ++i) sum += k[i];
  EXPECT_NEAR(sum, 1.0, 1e-6);
  // The centre weight is 1 / (sigma x sqrt(2 pi)), and size 9 has sigma (4 - 1) x 0.3 + 0.8 = 1.7.
  EXPECT_NEAR(k[4], 0.3989422804014327 / 1.7, 1e-6);
  EXPECT_EQ(vfGaussianKernel(8, k), 0);  // even sizes from 8 have no kernel
  Img f8(9, 9, 32);
  f8.f(4, 4) = 5.0f;
  // Size 8 has no kernel, so no state can be made and the image stays as it was.
  TWISTKIT_vfSmooth(nullptr, f8.p, f8.p, VF_SMOOTH_GAUSSIAN, 8, 8);
  EXPECT_EQ(f8.f(4, 4), 5.0f);
}

TEST(VfSobel, KernelsFromBinomials) {
  struct Case {
    int aperture, order, origin;
    std::vector<int> k;
  };
  // Order 0 smooths, and orders 1 and 2 are derivatives. The two aperture 5 rows with order 1
  // differ only in origin, which reverses the sign; aperture 1 widens to three taps once a
  // derivative is asked for.
  const Case cases[] = {
      {-1, 0, 0, {3, 10, 3}}, {-1, 1, 0, {-1, 0, 1}}, {3, 0, 0, {1, 2, 1}},
      {3, 1, 0, {-1, 0, 1}},  {3, 2, 0, {1, -2, 1}},  {5, 1, 0, {-1, -2, 0, 2, 1}},
      {5, 0, 0, {1, 4, 6, 4, 1}}, {5, 1, 1, {1, 2, 0, -2, -1}}, {7, 0, 0, {1, 6, 15, 20, 15, 6, 1}},
      {7, 2, 0, {1, 2, -1, -4, -1, 2, 1}}, {1, 1, 0, {-1, 0, 1}}, {1, 0, 0, {1}},
  };
  for (const Case& c : cases) {
    int32_t k[8];
    const int n = vfSobelKernel(c.aperture, c.order, c.origin, k);
    EXPECT_EQ(std::vector<int>(k, k + n), c.k) << c.aperture << "/" << c.order;
  }
  // Starts as a dummy non-null pointer, so the check passes only if the call itself stores null.
  VfFilterState* st = reinterpret_cast<VfFilterState*>(1);
  // Refused in turn: an even aperture, one above 7, aperture 1 with derivatives on both axes,
  // aperture -1 with both, and order 3.
  for (auto [ap, xo, yo] : {std::tuple{4, 1, 0}, {9, 1, 0}, {1, 1, 1}, {-1, 1, 1}, {3, 3, 0}}) {
    ivfSobelInitAlloc(nullptr, 10, VF_FILTER_DT_8U, ap, 0, xo, yo, &st);
    EXPECT_EQ(st, nullptr);
  }
}

TEST(VfSobel, StripMatchesReferenceAndFeedsInStrips) {
  const int w = 17, h = 13;
  Img src(w, h);
  src.Random(11);
  VfFilterState* st = nullptr;
  ivfSobelInitAlloc(nullptr, w, VF_FILTER_DT_8U, 5, 0, 1, 1, &st);
  ASSERT_NE(st, nullptr);
  std::vector<int16_t> whole(w * h), strips(w * h);
  VfSize roi = {w, h};
  // The destination step is in bytes, two for each 16-bit result.
  ivfSobel_8u16s_C1R(src.p->imageData, src.p->widthStep, reinterpret_cast<uint8_t*>(whole.data()),
                     w * 2, &roi, st, VF_STRIP_WHOLE);
  EXPECT_EQ(roi.height, h);
  int32_t k0[8], k1[8];
  // Both orders are 1 here, so x and y use the same coefficients.
  vfSobelKernel(5, 1, 0, k0);
  vfSobelKernel(5, 1, 0, k1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int acc = 0;
      // The kernel is applied without mirroring, first coefficient on the leftmost and topmost
      // pixel, with replicated borders.
      for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) acc += k1[i] * k0[j] * src.at(Clampi(x + j - 2, 0, w - 1), Clampi(y + i - 2, 0, h - 1));
      // The limits match 16-bit output, though they are not reached: the positive products of this
      // kernel add up to 18, so a sum stays within 18 x 255 = 4590.
      ASSERT_EQ(whole[y * w + x], Clampi(acc, -32768, 32767));
    }
  // The same image fed in three strips gives the same rows.
  int out = 0;
  // Strips of 4, 5 and 4 source rows. A result row needs two rows below it, so the first strip
  // alone can complete only rows 0 and 1.
  const int cuts[4] = {0, 4, 9, h};
  for (int s = 0; s < 3; ++s) {
    VfSize part = {w, cuts[s + 1] - cuts[s]};
    const int stage = s == 0 ? VF_STRIP_START : s == 2 ? VF_STRIP_END : VF_STRIP_MIDDLE;
    // The source advances by rows fed but the destination by rows written, and the two differ
    // until the last strip. The state is the one used for the whole image, so START has to begin
    // afresh.
    ivfSobel_8u16s_C1R(src.p->imageData + cuts[s] * src.p->widthStep, src.p->widthStep,
                       reinterpret_cast<uint8_t*>(strips.data() + out * w), w * 2, &part, st, stage);
    out += part.height;
  }
  EXPECT_EQ(out, h);
  EXPECT_EQ(strips, whole);
  TWISTKIT_ivfFilterFree(&st, nullptr);
}

// Every refusal of the filter state on its bound, and the state laid out as asked.
TEST(VfFilterState, RefusalsAndLayout) {
  struct Row {
    int32_t width, type, channels, kw, kh, ax, ay;
    bool made;
  };
  // After two accepted rows come bad widths, data types, channel counts, kernel sizes and anchors,
  // each on the value next to the valid range. Anchors 2,2 in a 3 x 3 kernel and sizes of 0x10000
  // are the last accepted values.
  const Row rows[] = {
      {10, VF_FILTER_DT_8U, 1, 3, 3, 1, 1, true},
      {1, VF_FILTER_DT_32S, 4, 1, 1, 0, 0, true},
      {0, VF_FILTER_DT_8U, 1, 3, 3, 1, 1, false},
      {10, 0, 1, 3, 3, 1, 1, false},
      {10, 2, 1, 3, 3, 1, 1, false},
      {10, 6, 1, 3, 3, 1, 1, false},
      {10, 8, 1, 3, 3, 1, 1, false},
      {10, 10, 1, 3, 3, 1, 1, false},
      {10, VF_FILTER_DT_32F, 0, 3, 3, 1, 1, false},
      {10, VF_FILTER_DT_32F, 5, 3, 3, 1, 1, false},
      {10, VF_FILTER_DT_8U, 1, 0, 3, 0, 1, false},
      {10, VF_FILTER_DT_8U, 1, 3, 0, 1, 0, false},
      {10, VF_FILTER_DT_8U, 1, 3, 3, -1, 1, false},
      {10, VF_FILTER_DT_8U, 1, 3, 3, 3, 1, false},
      {10, VF_FILTER_DT_8U, 1, 3, 3, 2, 2, true},
      {10, VF_FILTER_DT_8U, 1, 3, 3, 1, -1, false},
      {10, VF_FILTER_DT_8U, 1, 3, 3, 1, 3, false},
      {10, VF_FILTER_DT_8U, 1, 4, 2, 3, 1, true},
      {0x100001, VF_FILTER_DT_8U, 1, 3, 3, 1, 1, false},
      {10, VF_FILTER_DT_8U, 1, 0x10001, 3, 1, 1, false},
      {10, VF_FILTER_DT_8U, 1, 3, 0x10001, 1, 1, false},
      {10, VF_FILTER_DT_8U, 1, 0x10000, 3, 1, 1, true},
      {10, VF_FILTER_DT_8U, 1, 3, 0x10000, 1, 1, true},
  };
  for (const Row& r : rows) {
    // The dummy start value tells a stored null from an untouched pointer.
    VfFilterState* st = reinterpret_cast<VfFilterState*>(1);
    TWISTKIT_ivfFilterInitAlloc(nullptr, r.width, r.type, r.channels, r.kw, r.kh, r.ax, r.ay, nullptr,
                                VF_KERNEL_SEPARABLE, &st);
    EXPECT_EQ(st != nullptr, r.made) << r.width << " " << r.type << " " << r.channels << " " << r.kw << "x"
                                     << r.kh << " at " << r.ax << "," << r.ay;
    if (!st) continue;
    EXPECT_EQ(st->kernel_width, r.kw);
    EXPECT_EQ(st->kernel_height, r.kh);
    EXPECT_EQ(st->anchor_x, r.ax);
    EXPECT_EQ(st->anchor_y, r.ay);
    EXPECT_EQ(st->kernel_flags, VF_KERNEL_SEPARABLE);
    EXPECT_EQ(st->divisor, 1.0);
    EXPECT_EQ(st->max_width, r.width);
    EXPECT_EQ(st->data_type, r.type);
    EXPECT_EQ(st->channels, r.channels);
    EXPECT_EQ(st->ring_rows, r.kh + 2);
    // Width 10 with a 3-wide kernel and one channel gives 30 elements, or 120 bytes a row.
    EXPECT_EQ(st->row_elems, (r.width + r.kw + 17) * r.channels);
    EXPECT_EQ(st->kernel, nullptr);
    // The ring is one contiguous block: each row pointer lies exactly one row length after the one
    // before.
    for (int32_t i = 1; i < st->ring_rows; ++i)
      ASSERT_EQ(st->rows[i] - st->rows[i - 1], int64_t(st->row_elems) * 4) << i;
    TWISTKIT_ivfFilterFree(&st, nullptr);
    EXPECT_EQ(st, nullptr);
  }
  // Null arguments must be tolerated by both creation and release.
  TWISTKIT_ivfFilterInitAlloc(nullptr, 10, VF_FILTER_DT_8U, 1, 3, 3, 1, 1, nullptr, 0, nullptr);
  TWISTKIT_ivfFilterFree(nullptr, nullptr);
}

// The kernel copy follows the last ring row: a mask as two byte masks (members 255,
// then the complement), a separable kernel as its width + height words, a full one
// as width x height words.
TEST(VfFilterState, KernelCopies) {
  // Any nonzero cell counts as a member, so 1, 7 and -1 all become 255.
  const int32_t cells[6] = {1, 0, 7, 0, 0, -1};
  VfFilterState* st = nullptr;
  TWISTKIT_ivfFilterInitAlloc(nullptr, 8, VF_FILTER_DT_8U, 1, 3, 2, 1, 0, cells, VF_KERNEL_MASK, &st);
  ASSERT_NE(st, nullptr);
  // Computed from the row table, which fixes where the copy lies: directly behind the ring, with
  // no gap.
  EXPECT_EQ(st->kernel, st->rows[st->ring_rows - 1] + int64_t(st->row_elems) * 4);
  EXPECT_EQ(std::vector<uint8_t>(st->kernel, st->kernel + 12),
            (std::vector<uint8_t>{255, 0, 255, 0, 0, 255, 0, 255, 0, 255, 255, 0}));
  TWISTKIT_ivfFilterFree(&st, nullptr);
  const int32_t sep[5] = {1, 2, 3, -4, 5};
  // The two low bits are carried through unchanged next to the kind; the kernel is 3 + 2 = 5 words
  // long.
  TWISTKIT_ivfFilterInitAlloc(nullptr, 8, VF_FILTER_DT_32S, 2, 3, 2, 1, 0, sep, VF_KERNEL_SEPARABLE | 3, &st);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->kernel, st->rows[st->ring_rows - 1] + int64_t(st->row_elems) * 4);
  EXPECT_EQ(st->kernel_flags, VF_KERNEL_SEPARABLE | 3);
  EXPECT_EQ(std::vector<int32_t>(reinterpret_cast<int32_t*>(st->kernel), reinterpret_cast<int32_t*>(st->kernel) + 5),
            std::vector<int32_t>(sep, sep + 5));
  TWISTKIT_ivfFilterFree(&st, nullptr);
  // A full kernel of the same 3 x 2 size takes 6 words instead of 5.
  const int32_t full[6] = {9, 8, 7, 6, 5, 4};
  TWISTKIT_ivfFilterInitAlloc(nullptr, 8, VF_FILTER_DT_32S, 1, 3, 2, 1, 0, full, VF_KERNEL_FULL, &st);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(std::vector<int32_t>(reinterpret_cast<int32_t*>(st->kernel), reinterpret_cast<int32_t*>(st->kernel) + 6),
            std::vector<int32_t>(full, full + 6));
  TWISTKIT_ivfFilterFree(&st, nullptr);
}

TEST(VfFilterState, SmoothBlurAndSobelStates) {
  VfFilterState* st = nullptr;
  // Gaussian: anchors at the middle, the table's kernels, divisor 2^w x 2^h.
  ivfSmoothInitAlloc(nullptr, 12, VF_FILTER_DT_8U, 2, 5, 3, VF_SMOOTH_GAUSSIAN, &st);
  ASSERT_NE(st, nullptr);
  // 8-bit input was asked for, but the Gaussian state is float.
  EXPECT_EQ(st->data_type, VF_FILTER_DT_32F);
  EXPECT_EQ(st->channels, 2);
  EXPECT_EQ(st->anchor_x, 2);
  EXPECT_EQ(st->anchor_y, 1);
  // The divisor is set from the kernel sizes although the stored weights are already fractions: 32
  // x 8 = 256.
  EXPECT_EQ(st->divisor, 32.0 * 8.0);
  EXPECT_EQ(st->kernel_flags, VF_KERNEL_SEPARABLE | VF_KERNEL_SYMMETRIC);
  const float* k = reinterpret_cast<const float*>(st->kernel);
  // The first five values are the horizontal kernel and the last three the vertical one.
  EXPECT_EQ(std::vector<float>(k, k + 8),
            (std::vector<float>{0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f, 0.25f, 0.5f, 0.25f}));
  ivfSmoothFree(&st, nullptr);
  struct Row {
    int32_t kw, kh, type;
    bool made;
    double divisor;
  };
  // A box mean divides by width x height and a box sum by 1. The 8 x 3 Gaussian is refused because
  // one of its sizes has no kernel, and the 1 x 1 one has 2 x 2 = 4.
  const Row rows[] = {
      {5, 3, VF_SMOOTH_BOX_MEAN, true, 15.0},  {5, 3, VF_SMOOTH_BOX_SUM, true, 1.0},
      {5, 3, VF_SMOOTH_MEDIAN, false, 0},      {5, 3, -1, false, 0},
      {0, 3, VF_SMOOTH_BOX_MEAN, false, 0},    {3, 0, VF_SMOOTH_BOX_MEAN, false, 0},
      {1, 1, VF_SMOOTH_BOX_MEAN, true, 1.0},   {0x10001, 3, VF_SMOOTH_BOX_MEAN, false, 0},
      {3, 0x10001, VF_SMOOTH_BOX_MEAN, false, 0}, {0x10000, 1, VF_SMOOTH_BOX_SUM, true, 1.0},
      {1, 0x10000, VF_SMOOTH_BOX_SUM, true, 1.0}, {8, 3, VF_SMOOTH_GAUSSIAN, false, 0},
      {1, 1, VF_SMOOTH_GAUSSIAN, true, 4.0},
  };
  for (const Row& r : rows) {
    st = reinterpret_cast<VfFilterState*>(1);
    ivfSmoothInitAlloc(nullptr, 12, VF_FILTER_DT_8U, 1, r.kw, r.kh, r.type, &st);
    EXPECT_EQ(st != nullptr, r.made) << r.kw << "x" << r.kh << " type " << r.type;
    if (!st) continue;
    EXPECT_EQ(st->divisor, r.divisor) << r.kw << "x" << r.kh << " type " << r.type;
    EXPECT_EQ(st->anchor_x, r.kw / 2);
    EXPECT_EQ(st->anchor_y, r.kh / 2);
    // Box filters need only their size, so a kernel copy exists for the Gaussian alone.
    EXPECT_EQ(st->kernel != nullptr, r.type == VF_SMOOTH_GAUSSIAN);
    ivfSmoothFree(&st, nullptr);
  }
  ivfSmoothInitAlloc(nullptr, 12, VF_FILTER_DT_8U, 1, 3, 3, VF_SMOOTH_BOX_MEAN, nullptr);
  // Blur states: one channel, size x size, for the three data types only.
  for (int32_t type : {0, 1, 2, 6, 7, 8, 9, 10}) {
    st = reinterpret_cast<VfFilterState*>(1);
    ivfBlurInitAlloc(nullptr, 9, type, 5, &st);
    const bool ok = type == 1 || type == 7 || type == 9;
    EXPECT_EQ(st != nullptr, ok) << type;
    if (!st) continue;
    EXPECT_EQ(st->data_type, type);
    EXPECT_EQ(st->channels, 1);
    EXPECT_EQ(st->kernel_width, 5);
    EXPECT_EQ(st->kernel_height, 5);
    EXPECT_EQ(st->anchor_x, 2);
    EXPECT_EQ(st->anchor_y, 2);
    EXPECT_EQ(st->kernel, nullptr);
    TWISTKIT_ivfFilterFree(&st, nullptr);
  }
  ivfBlurInitAlloc(nullptr, 9, 1, 5, nullptr);
}

// Sobel states: which apertures and orders make one, the kernel sizes and the
// symmetry codes (x in bits 0-1, y in bits 2-3), float kernels for a float state.
TEST(VfSobel, StatesForEveryApertureAndOrder) {
  struct Row {
    int32_t aperture, xo, yo, type;
    bool made;
    int32_t nx, ny;
    std::vector<int32_t> kernel = {};  // x then y coefficients, where checked
  };
  // Aperture -1 takes exactly one first derivative, so orders 0/0 and 2/0 are refused. Aperture 1
  // takes a derivative on at most one axis, which gives kernels of 3 x 1, 1 x 3 or 1 x 1.
  const Row rows[] = {
      {-1, 1, 0, VF_FILTER_DT_8U, true, 3, 3, {-1, 0, 1, 3, 10, 3}},
      {-1, 0, 1, VF_FILTER_DT_8U, true, 3, 3, {3, 10, 3, -1, 0, 1}},
      {-1, 0, 0, VF_FILTER_DT_8U, false, 0, 0},  {-1, 2, 0, VF_FILTER_DT_8U, false, 0, 0},
      {-2, 1, 0, VF_FILTER_DT_8U, false, 0, 0},  {0, 1, 0, VF_FILTER_DT_8U, false, 0, 0},
      {1, 1, 0, VF_FILTER_DT_8U, true, 3, 1, {-1, 0, 1, 1}},
      {1, 0, 2, VF_FILTER_DT_8U, true, 1, 3, {1, 1, -2, 1}},
      {1, 0, 0, VF_FILTER_DT_8U, true, 1, 1},    {1, 2, 1, VF_FILTER_DT_8U, false, 0, 0},
      {2, 1, 0, VF_FILTER_DT_8U, false, 0, 0},   {3, 2, 2, VF_FILTER_DT_8U, true, 3, 3},
      {3, 1, 0, VF_FILTER_DT_32F, true, 3, 3, {-1, 0, 1, 1, 2, 1}},
      {5, 0, 1, VF_FILTER_DT_8U, true, 5, 5, {1, 4, 6, 4, 1, -1, -2, 0, 2, 1}},
      {6, 1, 0, VF_FILTER_DT_8U, false, 0, 0},   {7, 2, 1, VF_FILTER_DT_8U, true, 7, 7},
      {8, 1, 0, VF_FILTER_DT_8U, false, 0, 0},   {3, -1, 0, VF_FILTER_DT_8U, false, 0, 0},
      {3, 0, -1, VF_FILTER_DT_8U, false, 0, 0},  {3, 3, 0, VF_FILTER_DT_8U, false, 0, 0},
      {3, 0, 3, VF_FILTER_DT_8U, false, 0, 0},   {3, 0, 0, VF_FILTER_DT_8U, true, 3, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "aperture " << r.aperture << ", orders " << r.xo << "/" << r.yo);
    VfFilterState* st = reinterpret_cast<VfFilterState*>(1);
    ivfSobelInitAlloc(nullptr, 10, r.type, r.aperture, 0, r.xo, r.yo, &st);
    EXPECT_EQ(st != nullptr, r.made);
    if (!st) continue;
    EXPECT_EQ(st->kernel_width, r.nx);
    EXPECT_EQ(st->kernel_height, r.ny);
    EXPECT_EQ(st->anchor_x, r.nx / 2);
    EXPECT_EQ(st->anchor_y, r.ny / 2);
    EXPECT_EQ(st->channels, 1);
    // An odd order is antisymmetric (2) and an even one symmetric (1). Orders 1/0 give 2 | (1 <<
    // 2) = 6.
    const int32_t sym = ((r.xo & 1) ? 2 : 1) | (((r.yo & 1) ? 2 : 1) << 2);
    EXPECT_EQ(st->kernel_flags, VF_KERNEL_SEPARABLE | sym);
    // 8-bit sources use a 32-bit integer state, and only a float request keeps float coefficients.
    EXPECT_EQ(st->data_type, r.type == VF_FILTER_DT_32F ? VF_FILTER_DT_32F : VF_FILTER_DT_32S);
    for (size_t i = 0; i < r.kernel.size(); ++i) {
      if (r.type == VF_FILTER_DT_32F)
        EXPECT_EQ(reinterpret_cast<const float*>(st->kernel)[i], float(r.kernel[i])) << i;
      else
        EXPECT_EQ(reinterpret_cast<const int32_t*>(st->kernel)[i], r.kernel[i]) << i;
    }
    TWISTKIT_ivfFilterFree(&st, nullptr);
  }
  ivfSobelInitAlloc(nullptr, 10, VF_FILTER_DT_8U, 3, 0, 1, 0, nullptr);
}

// Gaussian kernels below 8 from the table (even sizes the row's first entries); odd
// sizes from 9 sampled with sigma = (n / 2 - 1) x 0.3 + 0.8 and the ends raised to a
// sum of 1.
TEST(VfSmooth, GaussianKernelsOfEverySize) {
  float k[16];
  EXPECT_EQ(vfGaussianKernel(0, k), 0);
  EXPECT_EQ(vfGaussianKernel(-3, k), 0);
  // Entry n - 1 is the kernel of size n. An even size is cut off, so its weights do not sum to 1:
  // size 4 gives 0.9375.
  const std::vector<std::vector<float>> table = {
      {1.0f},
      {0.25f, 0.5f},
      {0.25f, 0.5f, 0.25f},
      {0.0625f, 0.25f, 0.375f, 0.25f},
      {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f},
      {0.03125f, 0.109375f, 0.21875f, 0.28125f, 0.21875f, 0.109375f},
      {0.03125f, 0.109375f, 0.21875f, 0.28125f, 0.21875f, 0.109375f, 0.03125f},
  };
  for (int32_t n = 1; n <= 7; ++n) {
    ASSERT_EQ(vfGaussianKernel(n, k), n);
    EXPECT_EQ(std::vector<float>(k, k + n), table[n - 1]) << n;
  }
  for (int32_t n : {10, 12}) EXPECT_EQ(vfGaussianKernel(n, k), 0);
  ASSERT_EQ(vfGaussianKernel(11, k), 11);
  // 11 / 2 is an integer 5, and less 1 that gives the factor 4.
  const double sigma = 4 * 0.3 + 0.8;  // 2.0
  double sum = 0;
  float want[11];
  for (int32_t i = 0; i <= 5; ++i) {
    // Rounded to float before it enters the sum. The results are compared for exact equality, so
    // this order of rounding has to be the same as in the kernel.
    want[5 + i] = want[5 - i] = float(0.3989422804014327 / sigma * exp(-double(i * i) / (2 * sigma * sigma)));
    // The centre weight counts once and every other one twice, as it stands on both sides.
    sum += i ? 2.0 * want[5 + i] : want[5];
  }
  // What is missing to reach 1 is split between the two end weights, so the kernel stays
  // symmetric.
  want[0] += float((1.0 - sum) / 2);
  want[10] += float((1.0 - sum) / 2);
  for (int32_t i = 0; i < 11; ++i) EXPECT_EQ(k[i], want[i]) << i;
}

// A separable Gaussian run against its definition: rows with the horizontal kernel,
// then columns with the vertical one, borders replicated; a vertical kernel longer
// than 64 taps is summed directly.
TEST(VfSmooth, FloatGaussianMatchesTheSeparableDefinition) {
  struct Row {
    int32_t w, h, kw, kh, channels;
  };
  // The 9-tap and 65-tap vertical kernels are taller than their images, so many taps fall on
  // replicated border rows, and 65 is also past the 64-tap limit.
  for (const Row r : {Row{13, 9, 5, 3, 1}, Row{9, 7, 3, 7, 2}, Row{6, 5, 1, 9, 1}, Row{5, 4, 3, 65, 1}}) {
    SCOPED_TRACE(testing::Message() << r.kw << "x" << r.kh << ", " << r.channels << " channels");
    Img img(r.w, r.h, 32, r.channels);
    std::mt19937 rng(uint32_t(r.kw * 100 + r.kh));
    std::vector<float> src(size_t(r.w) * r.h * r.channels);
    // Multiples of 1/8 are exact in float, so the input itself brings no rounding error.
    for (float& v : src) v = float(rng() % 1000) / 8.0f;
    for (int y = 0; y < r.h; ++y)
      for (int x = 0; x < r.w * r.channels; ++x) img.f(x, y) = src[size_t(y) * r.w * r.channels + x];
    float kx[128], ky[128];
    ASSERT_EQ(vfGaussianKernel(r.kw, kx), r.kw);
    ASSERT_EQ(vfGaussianKernel(r.kh, ky), r.kh);
    const int cn = r.channels;
    auto at = [&](int x, int y, int c) {
      return src[size_t(Clampi(y, 0, r.h - 1)) * r.w * cn + size_t(Clampi(x, 0, r.w - 1)) * cn + c];
    };
    std::vector<float> rowpass(src.size());
    for (int y = 0; y < r.h; ++y)
      for (int x = 0; x < r.w; ++x)
        for (int c = 0; c < cn; ++c) {
          double acc = 0;
          // Uses the untouched copy in src, because img is filtered in place further down.
          for (int i = 0; i < r.kw; ++i) acc += double(kx[i]) * at(x + i - r.kw / 2, y, c);
          // Rounded to float between the passes; the second pass reads these values, not the
          // pixels.
          rowpass[size_t(y) * r.w * cn + size_t(x) * cn + c] = float(acc);
        }
    VfSmoothCall(img.p, r.kw, r.kh);
    for (int y = 0; y < r.h; ++y)
      for (int x = 0; x < r.w; ++x)
        for (int c = 0; c < cn; ++c) {
          double acc = 0;
          // Clamping acts on rows of the first pass, which is the same as replicating the source
          // rows.
          for (int i = 0; i < r.kh; ++i)
            acc += double(ky[i]) * rowpass[size_t(Clampi(y + i - r.kh / 2, 0, r.h - 1)) * r.w * cn + size_t(x) * cn + c];
          // A tolerance, not equality, since the reference accumulates in double.
          ASSERT_NEAR(img.f(x * cn + c, y), acc, 1e-3) << x << "," << y << " channel " << c;
        }
  }
}

// The strip function for each type and element type; anything else writes nothing.
TEST(VfSmooth, DispatchByTypeAndDepth) {
  // 3-channel box mean against its definition.
  Img rgb(7, 5, 8, 3), ref(7, 5, 8, 3);
  rgb.Random(5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      for (int c = 0; c < 3; ++c) {
        int s = 0;
        // Three rows by five columns, and the column step of 3 bytes keeps each channel to itself.
        for (int i = -1; i <= 1; ++i)
          for (int j = -2; j <= 2; ++j) s += rgb.at(Clampi(x + j, 0, 6) * 3 + c, Clampi(y + i, 0, 4));
        // 7 is half of the 15 cells, rounded down, so the division rounds to nearest.
        ref.at(x * 3 + c, y) = uint8_t((s + 7) / 15);
      }
  TWISTKIT_vfSmooth(nullptr, rgb.p, rgb.p, VF_SMOOTH_BOX_MEAN, 5, 3);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 21; ++x) ASSERT_EQ(rgb.at(x, y), ref.at(x, y)) << x << "," << y;
  // Float box mean: the sum times 1 / 9 in single precision.
  Img f(4, 4, 32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) f.f(x, y) = float(x + 4 * y);
  Img fd(4, 4, 32);
  TWISTKIT_vfSmooth(nullptr, f.p, fd.p, VF_SMOOTH_BOX_MEAN, 3, 3);
  // Multiplying by the rounded reciprocal can differ in the last bit from dividing by 9, so the
  // expected value is formed in the same way.
  EXPECT_EQ(fd.f(1, 1), float(45.0f * float(1.0 / 9)));  // 0+1+2+4+5+6+8+9+10
  EXPECT_EQ(fd.f(0, 0), float(15.0f * float(1.0 / 9)));  // 0,0,1 / 0,0,1 / 4,4,5
  // Nothing written: 8-bit box sum and Gaussian, signed 8-bit, other depths, other
  // types, and sources and destinations that do not match.
  struct Row {
    int depth, type, dw, dh, ddepth;
  };
  // int(0x80000008) is depth 8 with the sign bit set. In the last three box mean rows the type is
  // supported but the destination differs in width, height or depth.
  const Row rows[] = {
      {8, VF_SMOOTH_BOX_SUM, 6, 4, 8},   {8, VF_SMOOTH_GAUSSIAN, 6, 4, 8}, {8, VF_SMOOTH_MEDIAN, 6, 4, 8},
      {8, VF_SMOOTH_BILATERAL, 6, 4, 8}, {8, 5, 6, 4, 8},                  {8, -1, 6, 4, 8},
      {int(0x80000008), VF_SMOOTH_BOX_MEAN, 6, 4, int(0x80000008)},        {16, VF_SMOOTH_BOX_MEAN, 6, 4, 16},
      {8, VF_SMOOTH_BOX_MEAN, 7, 4, 8},  {8, VF_SMOOTH_BOX_MEAN, 6, 5, 8}, {8, VF_SMOOTH_BOX_MEAN, 6, 4, 16},
      {32, VF_SMOOTH_MEDIAN, 6, 4, 32},  {int(0x80000008), VF_SMOOTH_BOX_SUM, 6, 4, int(0x80000008)},
  };
  for (const Row& r : rows) {
    Img src(6, 4, r.depth), dst(r.dw, r.dh, r.ddepth);
    src.Random(3);
    // The whole destination, padding included, must still hold this byte after the call.
    memset(dst.p->imageData, 0x5a, size_t(dst.p->widthStep) * r.dh);
    TWISTKIT_vfSmooth(nullptr, src.p, dst.p, r.type, 3, 3);
    for (int y = 0; y < r.dh; ++y)
      for (int x = 0; x < dst.p->widthStep; ++x)
        ASSERT_EQ(dst.at(x, y), 0x5a) << "depth " << r.depth << " type " << r.type << " at " << x << "," << y;
  }
  Img one(3, 3);
  TWISTKIT_vfSmooth(nullptr, nullptr, one.p, VF_SMOOTH_BOX_MEAN, 3, 3);
  TWISTKIT_vfSmooth(nullptr, one.p, nullptr, VF_SMOOTH_BOX_MEAN, 3, 3);
}

// The 8-bit mean divides by the divisor rounded to the nearest integer; the float
// strip scales only a divisor more than 1e-5 away from 1.
TEST(VfSmooth, DivisorRoundingAndTheUnitDivisor) {
  Img src(5, 1), dst(5, 1);
  const uint8_t px[5] = {10, 20, 30, 40, 50};
  for (int x = 0; x < 5; ++x) src.at(x, 0) = px[x];
  struct Row {
    double divisor;
    int mid;  // 20 + 30 + 40 = 90 over the rounded divisor, plus half of it
  };
  // 2.4 rounds to 2 and gives (90 + 1) / 2 = 45; 3.5 rounds to 4 and gives (90 + 2) / 4 = 23. 0.2
  // rounds to 0 and still gives 90, as a divisor of 1 does.
  for (const Row r : {Row{2.4, 45}, Row{2.6, 30}, Row{0.2, 90}, Row{3.5, 23}}) {
    VfFilterState* st = nullptr;
    TWISTKIT_ivfFilterInitAlloc(nullptr, 5, VF_FILTER_DT_8U, 1, 3, 1, 1, 0, nullptr, VF_KERNEL_SEPARABLE, &st);
    ASSERT_NE(st, nullptr);
    // Creation sets the divisor to 1, so a test value has to be stored between creation and the
    // strip call.
    st->divisor = r.divisor;
    VfSize roi = {5, 1};
    ivfBlur_8u_CnR(src.p->imageData, src.p->widthStep, dst.p->imageData, dst.p->widthStep, &roi, st, VF_STRIP_WHOLE);
    EXPECT_EQ(dst.at(2, 0), r.mid) << r.divisor;
    TWISTKIT_ivfFilterFree(&st, nullptr);
  }
  Img fs(3, 1, 32), fd(3, 1, 32);
  for (int x = 0; x < 3; ++x) fs.f(x, 0) = 3.0f;
  // Two values lie outside the 1e-5 band around 1 and two inside it, one on each side.
  for (const double divisor : {1.0 + 2e-5, 1.0 - 2e-5, 1.0 + 5e-6, 1.0 - 5e-6}) {
    VfFilterState* st = nullptr;
    TWISTKIT_ivfFilterInitAlloc(nullptr, 3, VF_FILTER_DT_32F, 1, 3, 1, 1, 0, nullptr, VF_KERNEL_SEPARABLE, &st);
    ASSERT_NE(st, nullptr);
    st->divisor = divisor;
    VfSize roi = {3, 1};
    ivfBlur_32f_CnR(fs.p->imageData, fs.p->widthStep, fd.p->imageData, fd.p->widthStep, &roi, st, VF_STRIP_WHOLE);
    const bool scaled = fabs(divisor - 1.0) > 1e-5;
    // Three pixels of 3 sum to exactly 9, so an unscaled result can be told from one multiplied by
    // a reciprocal close to 1.
    EXPECT_EQ(fd.f(1, 0), scaled ? 9.0f * float(1.0 / divisor) : 9.0f) << divisor;
    TWISTKIT_ivfFilterFree(&st, nullptr);
  }
}

// Reference for one pixel: the minimum or maximum over the window whose cell (ax, ay) lies on the
// pixel. Null cells mean the full rectangle.
uint8_t RefMorph(Img& src, int x, int y, int cols, int rows, int ax, int ay, bool erode,
                 const int32_t* cells) {
  // The start value is the neutral one, 255 for a minimum and 0 for a maximum, and it is also the
  // result when no cell is a member.
  int m = erode ? 255 : 0;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      if (cells && !cells[i * cols + j]) continue;
      const int v = src.at(Clampi(x - ax + j, 0, src.p->width - 1), Clampi(y - ay + i, 0, src.p->height - 1));
      m = erode ? std::min(m, v) : std::max(m, v);
    }
  return uint8_t(m);
}

TEST(VfMorphology, RectangleErosionAndDilationMatchReference) {
  struct Case {
    int cols, rows, ax, ay, shape, iterations;
  };
  // Covers a one-column element, anchors off the centre, an even width, repeated passes and two
  // shapes that are not rectangles.
  const Case cases[] = {{1, 3, 0, 1, VF_SHAPE_RECT, 1}, {3, 3, 1, 1, VF_SHAPE_CROSS, 1},
                        {5, 2, 4, 0, VF_SHAPE_RECT, 2}, {10, 9, 5, 4, VF_SHAPE_ELLIPSE, 1}};
  for (const Case& c : cases)
    for (bool erode : {true, false}) {
      Img src(21, 15), dst(21, 15), ref(21, 15);
      src.Random(c.cols * 7 + c.rows);
      VfStructuringElement* e =
          TWISTKIT_vfCreateStructuringElementEx(nullptr, c.cols, c.rows, c.ax, c.ay, c.shape, nullptr);
      ASSERT_NE(e, nullptr);
      Img cur(21, 15);
      for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 21; ++x) cur.at(x, y) = src.at(x, y);
      // Each pass works on the complete result of the one before, so cur is replaced only after
      // all of ref has been computed.
      for (int it = 0; it < c.iterations; ++it) {
        // No cells are passed for any shape: the image-level operations are expected to cover the
        // whole cols x rows rectangle, for the cross and ellipse as well.
        for (int y = 0; y < 15; ++y)
          for (int x = 0; x < 21; ++x) ref.at(x, y) = RefMorph(cur, x, y, c.cols, c.rows, c.ax, c.ay, erode, nullptr);
        for (int y = 0; y < 15; ++y)
          for (int x = 0; x < 21; ++x) cur.at(x, y) = ref.at(x, y);
      }
      // In place: the operation reads no pixel it has already overwritten.
      if (erode) TWISTKIT_vfErode(nullptr, src.p, src.p, e, c.iterations);
      else vfDilate(nullptr, src.p, src.p, e, c.iterations);
      for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 21; ++x) ASSERT_EQ(src.at(x, y), ref.at(x, y)) << c.cols << "x" << c.rows;
      TWISTKIT_vfReleaseStructuringElement(&e, nullptr);
      EXPECT_EQ(e, nullptr);
    }
  Img src(6, 6), dst(6, 6);
  src.Random(4);
  // The marker must survive 0 iterations, which means not even a copy of the source is made.
  dst.at(2, 2) = 77;
  TWISTKIT_vfErode(nullptr, src.p, dst.p, nullptr, 0);
  EXPECT_EQ(dst.at(2, 2), 77);
  TWISTKIT_vfErode(nullptr, src.p, dst.p, nullptr, 1);
  // A null element has to act like a 3 x 3 rectangle anchored at (1, 1).
  EXPECT_EQ(dst.at(0, 0), RefMorph(src, 0, 0, 3, 3, 1, 1, true, nullptr));
}

TEST(VfMorphology, ElementCells) {
  VfStructuringElement* e = TWISTKIT_vfCreateStructuringElementEx(nullptr, 10, 9, 5, 4, VF_SHAPE_ELLIPSE, nullptr);
  ASSERT_NE(e, nullptr);
  // An ellipse is stored with the custom shape code, as only its cells describe it from then on.
  EXPECT_EQ(e->nShiftR, 100);
  // The ellipse narrows to the anchor column 5 in the top and bottom rows and spans all ten
  // columns in the middle row.
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(e->values[x], x == 5 ? -1 : 0);
    EXPECT_EQ(e->values[8 * 10 + x], x == 5 ? -1 : 0);
    EXPECT_EQ(e->values[4 * 10 + x], -1);
  }
  TWISTKIT_vfReleaseStructuringElement(&e, nullptr);
  struct Args {
    int cols, rows, ax, ay, shape;
    bool made;
  };
  const Args args[] = {
      {3, 3, 3, 1, VF_SHAPE_RECT, false},  {0, 3, 0, 1, VF_SHAPE_RECT, false},
      {3, 0, 1, 0, VF_SHAPE_RECT, false},  {3, 3, -1, 1, VF_SHAPE_RECT, false},
      {3, 3, 1, -1, VF_SHAPE_RECT, false}, {3, 3, 1, 3, VF_SHAPE_RECT, false},
      {3, 3, 1, 1, 3, false},              {3, 3, 1, 1, -1, false},
      {3, 3, 1, 1, 99, false},             {3, 3, 1, 1, 101, false},
      {1, 1, 0, 0, VF_SHAPE_RECT, true},   {3, 3, 0, 0, VF_SHAPE_RECT, true},
      {3, 3, 2, 2, VF_SHAPE_CROSS, true},  {4, 2, 3, 1, VF_SHAPE_CUSTOM, true},
      // Sizes whose block (4 bytes a cell) would not fit the allocator's 32-bit size.
      {4097, 4096, 0, 0, VF_SHAPE_RECT, false}, {65536, 65536, 0, 0, VF_SHAPE_RECT, false},
  };
  for (const Args& a : args) {
    e = TWISTKIT_vfCreateStructuringElementEx(nullptr, a.cols, a.rows, a.ax, a.ay, a.shape, nullptr);
    EXPECT_EQ(e != nullptr, a.made) << a.cols << "x" << a.rows << " anchor " << a.ax << "," << a.ay
                                    << " shape " << a.shape;
    // Runs for refused elements too, so releasing a null element must do nothing.
    TWISTKIT_vfReleaseStructuringElement(&e, nullptr);
  }
  // Cross: the anchor's whole row and column; stored shapes 0, 1 and 100.
  e = TWISTKIT_vfCreateStructuringElementEx(nullptr, 4, 3, 1, 2, VF_SHAPE_CROSS, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->nShiftR, 1);
  // Anchor (1, 2) in a 4 x 3 element: column 1 is set in each row, and the last row is full.
  EXPECT_EQ(std::vector<int>(e->values, e->values + 12),
            std::vector<int>({0, -1, 0, 0, 0, -1, 0, 0, -1, -1, -1, -1}));
  TWISTKIT_vfReleaseStructuringElement(&e, nullptr);
  e = TWISTKIT_vfCreateStructuringElementEx(nullptr, 2, 2, 0, 0, VF_SHAPE_RECT, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->nShiftR, 0);
  EXPECT_EQ(std::vector<int>(e->values, e->values + 4), std::vector<int>(4, -1));
  TWISTKIT_vfReleaseStructuringElement(&e, nullptr);
  e = TWISTKIT_vfCreateStructuringElementEx(nullptr, 2, 1, 0, 0, VF_SHAPE_CUSTOM, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->nShiftR, 100);
  // A custom shape without values falls back to all cells being members.
  EXPECT_EQ(std::vector<int>(e->values, e->values + 2), std::vector<int>(2, -1));
  TWISTKIT_vfReleaseStructuringElement(&e, nullptr);
  const int32_t vals[4] = {1, 0, 0, 5};
  e = TWISTKIT_vfCreateStructuringElementEx(nullptr, 2, 2, 0, 0, VF_SHAPE_CUSTOM, vals);
  ASSERT_NE(e, nullptr);
  // Nonzero inputs 1 and 5 are both stored as -1.
  EXPECT_EQ(std::vector<int>(e->values, e->values + 4), std::vector<int>({-1, 0, 0, -1}));
  TWISTKIT_vfReleaseStructuringElement(&e, nullptr);
}

// The rectangle strips are those of one-channel images: without a state, or with a state
// of three channels, they write nothing.
TEST(VfMorphology, RectangleStripsNeedAOneChannelState) {
  const int w = 8, h = 4;
  Img src(w, h);
  src.Random(5);
  const std::vector<int32_t> cells(9, -1);
  VfFilterState* three = nullptr;
  // The state is valid apart from its three channels, so the channel count is the only reason for
  // the strips to refuse it.
  TWISTKIT_ivfFilterInitAlloc(nullptr, w, VF_FILTER_DT_8U, 3, 3, 3, 1, 1, cells.data(), VF_KERNEL_MASK,
                              &three);
  ASSERT_NE(three, nullptr);
  for (VfFilterState* st : {static_cast<VfFilterState*>(nullptr), three})
    for (bool erode : {true, false}) {
      // 0xA5 fills the output, so any write shows up as a difference.
      std::vector<uint8_t> out(w * h, 0xA5);
      VfSize roi = {w, h};
      (erode ? ivfErodeStrip_Rect_8u_C1R : ivfDilateStrip_Rect_8u_C1R)(
          src.p->imageData, src.p->widthStep, out.data(), w, &roi, st, VF_STRIP_WHOLE);
      EXPECT_EQ(out, std::vector<uint8_t>(w * h, 0xA5)) << (st ? "three channels" : "no state");
    }
  ivfMorphologyFree(&three, nullptr);
}

TEST(VfMorphology, ShapedStripsHonourMemberCells) {
  const int w = 12, h = 9;
  Img src(w, h);
  src.Random(9);
  struct Cells {
    std::vector<int32_t> v;
  };
  // A cross, a full square and an element without members. For the last, erosion must give 255
  // everywhere and dilation 0.
  const Cells shapes[] = {{{0, -1, 0, -1, -1, -1, 0, -1, 0}}, {std::vector<int32_t>(9, -1)},
                          {std::vector<int32_t>(9, 0)}};
  for (const Cells& cells : shapes)
    for (bool erode : {true, false}) {
      VfFilterState* st = nullptr;
      // The cells go in as a mask kernel, from which the state builds the byte masks these strips
      // read.
      TWISTKIT_ivfFilterInitAlloc(nullptr, w, VF_FILTER_DT_8U, 1, 3, 3, 1, 1, cells.v.data(),
                                  VF_KERNEL_MASK, &st);
      ASSERT_NE(st, nullptr);
      // Rows of the destination carry three padding bytes that must stay untouched.
      const int step = w + 3;
      std::vector<uint8_t> out(step * h, 0xA5);
      VfSize roi = {w, h};
      (erode ? ivfErodeStrip_8u_C1R : ivfDilateStrip_8u_C1R)(src.p->imageData, src.p->widthStep,
                                                             out.data(), step, &roi, st, VF_STRIP_WHOLE);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(out[y * step + x], RefMorph(src, x, y, 3, 3, 1, 1, erode, cells.v.data()));
        for (int x = w; x < step; ++x) ASSERT_EQ(out[y * step + x], 0xA5) << "padding of row " << y;
      }
      ivfMorphologyFree(&st, nullptr);
    }
}

TEST(VfCornerMinEigenVal, MatchesReferenceAndVanishesOnStripes) {
  const int w = 19, h = 14;
  Img src(w, h), dst(w, h, 32);
  src.Random(21);
  TWISTKIT_vfCornerMinEigenVal(nullptr, src.p, dst.p, 3, 3);
  // The reference is built in two steps, first both gradients for every pixel and then sums of
  // their products, so block sums at the border can replicate gradients instead of pixels.
  std::vector<double> gx(w * h), gy(w * h);
  auto px = [&](int x, int y) { return double(src.at(Clampi(x, 0, w - 1), Clampi(y, 0, h - 1))); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Right column minus left column with weights 1, 2, 1, the 3 x 3 Sobel x derivative; gy is
      // the same turned to rows.
      gx[y * w + x] = (px(x + 1, y - 1) + 2 * px(x + 1, y) + px(x + 1, y + 1)) -
                      (px(x - 1, y - 1) + 2 * px(x - 1, y) + px(x - 1, y + 1));
      gy[y * w + x] = (px(x - 1, y + 1) + 2 * px(x, y + 1) + px(x + 1, y + 1)) -
                      (px(x - 1, y - 1) + 2 * px(x, y - 1) + px(x + 1, y - 1));
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // a, b and c collect the squares of gx, the products gx x gy and the squares of gy over the
      // 3 x 3 block.
      double a = 0, b = 0, c = 0;
      for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j) {
          const int k = Clampi(y + i, 0, h - 1) * w + Clampi(x + j, 0, w - 1);
          a += gx[k] * gx[k];
          b += gx[k] * gy[k];
          c += gy[k] * gy[k];
        }
      // The smaller eigenvalue of the matrix a, b, b, c is (a + c) / 2 - sqrt(((a - c) / 2)^2 +
      // b^2). Halving a and c first, but not b, gives the short form used below.
      a *= 0.5;
      c *= 0.5;
      const double ref = ((a + c) - sqrt((a - c) * (a - c) + b * b)) / 36720.0;
      // The tolerance grows with the value, so it is relative for strong responses and stays near
      // 1e-4 for weak ones.
      ASSERT_NEAR(dst.f(x, y), ref, 1e-4 * (1 + fabs(ref))) << x << "," << y;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src.at(x, y) = (x % 4 < 2) ? 30 : 200;
  TWISTKIT_vfCornerMinEigenVal(nullptr, src.p, dst.p, 3, 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_NEAR(dst.f(x, y), 0.0f, 1e-3);
}

}  // namespace
