/*
 * Checks the colour conversions in two ways. Two tests send 16 x 6 pictures through
 * RT31ImgFmtTrans, read them back with RT31ImgGetPixel and compare them with values rebuilt here
 * from the scalar converters or the Q15 formula; kLayouts tells that model how a YUV layout merges
 * chroma. The other tests feed chosen values or small raw buffers to single converters, some
 * prefilled with a marker byte such as 0xEE so that untouched output shows. Random input comes
 * from fixed seeds, so a failure repeats.
 */
#include "rt31_colour.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Owns one image for the length of a scope, so the buffer is released even when an ASSERT leaves
// the test early.
class Image {
 public:
  Image(uint32_t format, int32_t w, int32_t h) {
    // EXPECT rather than ASSERT, because gtest's fatal assertions return from the function and
    // cannot be used in a constructor.
    EXPECT_EQ(RT31ImgCreate(nullptr, &img_, format, w, h), 0);
  }
  ~Image() { RT31ImgRelease(nullptr, &img_); }
  RT31_OFFSCREEN* get() { return &img_; }
  // Writes pixels in raster order. Where a layout shares chroma, each write replaces the shared
  // sample, so the last pixel of a pair or block decides it.
  void Fill(uint32_t seed) {
    std::mt19937 rng(seed);
    for (int32_t y = 0; y < img_.lHeight; ++y)
      for (int32_t x = 0; x < img_.lWidth; ++x) RT31ImgSetPixel(&img_, x, y, rng() & 0xFFFFFF);
  }
  void FillBytes(uint32_t seed, uint32_t bytes) {
    std::mt19937 rng(seed);
    for (uint32_t i = 0; i < bytes; ++i) img_.pData[i] = static_cast<uint8_t>(rng());
  }

 private:
  // The zeroing matters: RT31ImgCreate leaves the plane pointers alone, and a null ppu8Plane[0] is
  // what makes RT31ImgChunky2Plannar lay out the planes.
  RT31_OFFSCREEN img_{};
};

int32_t Clamp(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Q15 chroma differences of a BGR pixel value (B << 16 | G << 8 | R as read back).
void Q15(uint32_t bgr, int32_t* qu, int32_t* qv) {
  const int32_t B = (bgr >> 16) & 0xFF, G = (bgr >> 8) & 0xFF, R = bgr & 0xFF;
  // The weights sum to 32769, so after the shift a luma level counts 128, the same scale as B *
  // 128. Gray 100 gives 3276900 >> 8 = 12800 = 100 * 128, a chroma difference of zero.
  const int32_t s = (9798 * R + 19235 * G + 3736 * B) >> 8;
  *qu = ((B * 128 - s) * 18492) >> 7;
  *qv = ((R * 128 - s) * 23372) >> 7;
}

// Swaps the outer bytes first, since RT31RGB2YUV takes red in the top byte while a BGR pixel reads
// back with blue there. The result is Y << 16 | U << 8 | V.
uint32_t YuvOf(uint32_t bgr) {
  uint32_t yuv;
  RT31RGB2YUV((bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16), &yuv);
  return yuv;
}

// How many pixels share a chroma sample and when rounding happens. The clamped kinds average
// finished chroma bytes; the Q15 kinds add the unrounded differences and round and clamp once,
// which can give a different byte.
enum class Chroma { kPixel, kPairClamped, kPairQ15, kQuadQ15, kQuadClamped };

struct Layout {
  uint32_t format;
  Chroma chroma;
};

// The rule belongs to the layout, not to its subsampling: Y8U4V4 differs from the other 4:2:2
// layouts, and planar 4:2:0 from the two semi-planar ones.
const Layout kLayouts[] = {
    {RT31_FMT_YUV, Chroma::kPixel},           {RT31_FMT_YUV444PLANAR, Chroma::kPixel},
    {RT31_FMT_YUYV, Chroma::kPairClamped},    {RT31_FMT_UYVY, Chroma::kPairClamped},
    {RT31_FMT_YYUV, Chroma::kPairClamped},    {RT31_FMT_Y1VY0U, Chroma::kPairClamped},
    {RT31_FMT_YUV422LP, Chroma::kPairClamped}, {RT31_FMT_YUV422PLANAR, Chroma::kPairClamped},
    {RT31_FMT_Y8U4V4, Chroma::kPairQ15},      {RT31_FMT_YUV420LP, Chroma::kQuadQ15},
    {RT31_FMT_YUV420VU, Chroma::kQuadQ15},    {RT31_FMT_YUV420PLANAR, Chroma::kQuadClamped},
};

// Both even, so each pair and 2 x 2 block is complete and x0 + 1 and y0 + 1 stay inside; 16 also
// fills whole eight-pixel groups of Y8U4V4.
constexpr int32_t kW = 16, kH = 6;

TEST(Rt31Colour, BgrToEveryYuvLayoutFollowsItsChromaRule) {
  Image bgr(RT31_FMT_BGR, kW, kH);
  bgr.Fill(7);
  for (const Layout& l : kLayouts) {
    Image out(l.format, kW, kH);
    ASSERT_EQ(RT31ImgFmtTrans(bgr.get(), out.get()), 0) << std::hex << l.format;
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        // Clearing the low bit finds the first column and row of the block: x = 5 gives 4, so
        // pixels 4 and 5 share chroma.
        const int32_t x0 = x & ~1, y0 = y & ~1;
        const uint32_t p = RT31ImgGetPixel(bgr.get(), x, y);
        const uint32_t a = RT31ImgGetPixel(bgr.get(), x0, y0), b = RT31ImgGetPixel(bgr.get(), x0 + 1, y0);
        const uint32_t c = RT31ImgGetPixel(bgr.get(), x0, y0 + 1), e = RT31ImgGetPixel(bgr.get(), x0 + 1, y0 + 1);
        // Luma is never averaged, so it comes from the pixel itself under each rule.
        uint32_t expected = YuvOf(p) & 0xFF0000;
        auto u = [](uint32_t v) { return static_cast<int32_t>((YuvOf(v) >> 8) & 0xFF); };
        auto v = [](uint32_t v) { return static_cast<int32_t>(YuvOf(v) & 0xFF); };
        int32_t U = 0, V = 0;
        switch (l.chroma) {
          case Chroma::kPixel: U = u(p); V = v(p); break;
          case Chroma::kPairClamped: {
            // Uses row y, not y0, because 4:2:2 merges chroma only along the row.
            const uint32_t l0 = RT31ImgGetPixel(bgr.get(), x0, y);
            const uint32_t l1 = RT31ImgGetPixel(bgr.get(), x0 + 1, y);
            U = (u(l0) + u(l1) + 1) >> 1;
            V = (v(l0) + v(l1) + 1) >> 1;
            break;
          }
          case Chroma::kQuadClamped:
            U = (u(a) + u(b) + u(c) + u(e) + 2) >> 2;
            V = (v(a) + v(b) + v(c) + v(e) + 2) >> 2;
            break;
          case Chroma::kPairQ15:
          case Chroma::kQuadQ15: {
            int32_t qa[2], qb[2], qc[2], qe[2];
            Q15(a, &qa[0], &qa[1]);
            Q15(b, &qb[0], &qb[1]);
            Q15(c, &qc[0], &qc[1]);
            Q15(e, &qe[0], &qe[1]);
            // a and b were taken from row y0, which is the wrong row for a pair when y is odd, so
            // both are replaced.
            if (l.chroma == Chroma::kPairQ15) {
              // Pairs of the row itself.
              Q15(RT31ImgGetPixel(bgr.get(), x0, y), &qa[0], &qa[1]);
              Q15(RT31ImgGetPixel(bgr.get(), x0 + 1, y), &qb[0], &qb[1]);
              // Two Q15 values add up to a Q16 average, hence the shift by 16 with 32768 as one
              // half; four values below need 17 and 65536.
              U = Clamp(((qa[0] + qb[0] + 32768) >> 16) + 128);
              V = Clamp(((qa[1] + qb[1] + 32768) >> 16) + 128);
            } else {
              U = Clamp(((qa[0] + qb[0] + qc[0] + qe[0] + 65536) >> 17) + 128);
              V = Clamp(((qa[1] + qb[1] + qc[1] + qe[1] + 65536) >> 17) + 128);
            }
            break;
          }
        }
        expected |= static_cast<uint32_t>(U) << 8 | static_cast<uint32_t>(V);
        ASSERT_EQ(RT31ImgGetPixel(out.get(), x, y), expected)
            << std::hex << l.format << std::dec << " at " << x << "," << y;
      }
    }
  }
}

// Reading the source through RT31ImgGetPixel returns the shared chroma sample for each of its
// pixels, so this demands plain repetition of chroma, without interpolation between neighbours.
TEST(Rt31Colour, EveryYuvLayoutToBgrUsesSharedChroma) {
  for (const Layout& l : kLayouts) {
    Image in(l.format, kW, kH);
    in.Fill(11);
    Image bgr(RT31_FMT_BGR, kW, kH);
    ASSERT_EQ(RT31ImgFmtTrans(in.get(), bgr.get()), 0);
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        uint32_t rgb;
        RT31YUV2RGB(RT31ImgGetPixel(in.get(), x, y), &rgb);
        const uint32_t asBgr = (rgb & 0xFF) << 16 | (rgb & 0xFF00) | rgb >> 16;
        ASSERT_EQ(RT31ImgGetPixel(bgr.get(), x, y), asBgr)
            << std::hex << l.format << std::dec << " at " << x << "," << y;
      }
    }
  }
}

TEST(Rt31Colour, ValueConversions) {
  uint32_t v;
  RT31YUV2RGB(0xFF8080, &v);
  EXPECT_EQ(v, 0xFFFFFFu);
  // Red is (16384 + 45941 * 127) >> 15 = 178; green goes negative and clamps to 0, and blue rounds
  // to 0.
  RT31YUV2RGB(0x0080FF, &v);
  EXPECT_EQ(v, 178u << 16);
  RT31RGB2YUV(0xFFFFFF, &v);
  EXPECT_EQ(v, 0xFF8080u);
  RT31RGB2YUV(0x0000FF, &v);
  EXPECT_EQ(v, (29u << 16) | (255u << 8) | 107u);
  uint8_t y;
  RT31RGB2Y(0, 0, 255, &y);
  EXPECT_EQ(y, 29);
  RT31YUV2Hue(0, 128, 128, &y);  // R = 0
  EXPECT_EQ(y, 255);
  RT31YUV2Hue(76, 85, 255, &y);  // R = 254, G = 0
  EXPECT_EQ(y, 0);
}

TEST(Rt31Colour, HslAndHsv) {
  uint32_t v;
  RT31YUV2HSL(0x648080, &v);  // gray 100
  EXPECT_EQ(v, 100u);
  RT31YUV2HSV((76u << 16) | (85u << 8) | 255u, &v);  // R = 254, G = B = 0
  EXPECT_EQ(v, (0u << 16) | (255u << 8) | 254u);
  // Lightness is the middle of the largest and smallest component, (254 + 0) / 2 = 127, where HSV
  // above keeps the largest, 254.
  RT31YUV2HSL((76u << 16) | (85u << 8) | 255u, &v);
  EXPECT_EQ(v, (0u << 16) | (255u << 8) | 127u);

  uint32_t yuv;
  RT31HSV2YUV(360u << 16 | 0xFFFF, &yuv);  // sector 6: black
  uint32_t black;
  RT31RGB2YUV(0, &black);
  EXPECT_EQ(yuv, black);
  RT31HSV2YUV(0u << 16 | 255u << 8 | 255u, &yuv);  // pure red
  uint32_t red;
  RT31RGB2YUV(0xFF0000, &red);
  EXPECT_EQ(yuv, red);
  RT31HSL2YUV(0u << 16 | 0u << 8 | 77u, &yuv);  // no saturation: gray
  uint32_t gray;
  RT31RGB2YUV(0x4D4D4D, &gray);
  EXPECT_EQ(yuv, gray);
  RT31HSL2YUV(0u << 16 | 255u << 8 | 128u, &yuv);  // hue 0, full saturation: red
  uint32_t rgb;
  RT31YUV2RGB(yuv, &rgb);
  // Only bounds are checked, since lightness 128 and the trip through YUV do not return an exact
  // 255, 0, 0.
  EXPECT_GT((rgb >> 16) & 0xFF, 240u);
  EXPECT_LT(rgb & 0xFFFF, 0x1010u);
}

TEST(Rt31Colour, RgbRoutesAndRefusedPairs) {
  Image rgb(RT31_FMT_RGB, 4, 2);
  rgb.Fill(3);
  Image bgr(RT31_FMT_BGR, 4, 2);
  ASSERT_EQ(RT31ImgFmtTrans(rgb.get(), bgr.get()), 0);
  for (int x = 0; x < 4; ++x) {
    const uint32_t p = RT31ImgGetPixel(rgb.get(), x, 1);
    EXPECT_EQ(RT31ImgGetPixel(bgr.get(), x, 1), (p & 0xFF) << 16 | (p & 0xFF00) | p >> 16);
  }
  Image w565(RT31_FMT_RGB565, 4, 2);
  ASSERT_EQ(RT31ImgFmtTrans(rgb.get(), w565.get()), 0);
  const uint32_t p = RT31ImgGetPixel(rgb.get(), 2, 0);
  // RGB565 keeps 5, 6 and 5 bits, and the reader refills the lost low bits with zeros, hence the
  // mask.
  EXPECT_EQ(RT31ImgGetPixel(w565.get(), 2, 0), p & 0xF8FCF8);
  Image back(RT31_FMT_BGR, 4, 2);
  ASSERT_EQ(RT31ImgFmtTrans(w565.get(), back.get()), 0);
  EXPECT_EQ(RT31ImgGetPixel(back.get(), 2, 0), (p & 0xF8) << 16 | (p & 0xFC00) | (p >> 16 & 0xF8));

  Image gray(RT31_FMT_Y, 4, 2), yuyv(RT31_FMT_YUYV, 4, 2), uyvy(RT31_FMT_UYVY, 4, 2);
  // Two rows of 12 bytes are marked, so the check after the refused conversion can show that the
  // target was left alone.
  std::memset(bgr.get()->pData, 0x33, 12 * 2);
  EXPECT_EQ(RT31ImgFmtTrans(gray.get(), bgr.get()), RT31_ERR_FORMAT);
  EXPECT_EQ(bgr.get()->pData[0], 0x33);
  EXPECT_EQ(RT31ImgFmtTrans(yuyv.get(), uyvy.get()), RT31_ERR_FORMAT);
  // BGR to gray goes through words 3 and 4 of the gray record.
  ASSERT_EQ(RT31ImgFmtTrans(bgr.get(), gray.get()), 0);
  uint8_t y;
  RT31RGB2Y(0x33, 0x33, 0x33, &y);
  EXPECT_EQ(gray.get()->pData[0], y);
}

TEST(Rt31Colour, PairAndBlockConvertersSkipOddEdges) {
  // Two pixels whose own chroma is 0 and 255 average to 128.
  const uint8_t pair[6] = {0, 255, 255, 255, 0, 0};  // B,G,R: yellow, then blue
  uint8_t out[4];
  RT31BGRIMG2YUYV(pair, 6, out, 4, 2, 1);
  EXPECT_EQ(out[1], 128);

  // 4:2:0 with one row writes nothing; with width 3 only two columns.
  std::vector<uint8_t> src(3 * 3 * 2, 200), y(4 * 2, 0xEE), uv(4, 0xEE);
  uint8_t* planes[2] = {y.data(), uv.data()};
  const int32_t pitches[2] = {4, 4};
  RT31BGRIMG2YUV420LP(src.data(), 9, planes, pitches, 3, 1);
  EXPECT_EQ(y[0], 0xEE);
  RT31BGRIMG2YUV420LP(src.data(), 9, planes, pitches, 3, 2);
  EXPECT_NE(y[0], 0xEE);
  // With a pitch of 4, y[5] is row 1, column 1, the last converted pixel; y[2] and y[6] are the
  // skipped third column.
  EXPECT_NE(y[5], 0xEE);
  EXPECT_EQ(y[2], 0xEE);
  EXPECT_EQ(y[6], 0xEE);
  EXPECT_EQ(uv[2], 0xEE);

  // Odd width in the 4:2:2 planar converters stops at the even width.
  std::vector<uint8_t> py(3, 0xEE), pu(2, 0xEE), pv(2, 0xEE);
  uint8_t* p3[3] = {py.data(), pu.data(), pv.data()};
  const int32_t pp[3] = {3, 2, 2};
  RT31BGRIMG2YUV422Planar(src.data(), 9, p3, pp, 3, 1);
  EXPECT_EQ(py[2], 0xEE);
  EXPECT_EQ(pu[1], 0xEE);
  std::vector<uint8_t> dst(9, 0xEE);
  RT31YUV422PlanarIMG2BGR(p3, pp, dst.data(), 9, 3, 1);
  EXPECT_EQ(dst[6], 0xEE);
}

TEST(Rt31Colour, PackedToBgrInPlace) {
  // A YUYV image converted onto its own buffer with a BGR pitch of the same size.
  constexpr int32_t w = 8, h = 3, pitch = 24;
  std::vector<uint8_t> buf(pitch * h);
  std::mt19937 rng(5);
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < 2 * w; ++i) buf[y * pitch + i] = static_cast<uint8_t>(rng());
  // The reference must be made first, while buf still holds YUYV. In place, a pair's 6 output
  // bytes reach past its 4 input bytes and would overwrite pairs not yet read unless the converter
  // guards against it.
  std::vector<uint8_t> ref(pitch * h);
  RT31YUYVIMG2BGR(buf.data(), pitch, ref.data(), pitch, w, h);
  RT31YUYVIMG2BGR(buf.data(), pitch, buf.data(), pitch, w, h);
  EXPECT_EQ(buf, ref);
}

TEST(Rt31Colour, HuePlanes) {
  // Packed YUV: table rule; compare with the division rule within one step.
  std::vector<uint8_t> yuv(3 * 64);
  std::mt19937 rng(9);
  for (auto& b : yuv) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> hue(64, 0);
  RT31YUVIMG2Hue(yuv.data(), 3 * 64, hue.data(), 64, 64, 1);
  for (int i = 0; i < 64; ++i) {
    uint8_t exact;
    RT31YUV2Hue(yuv[3 * i], yuv[3 * i + 1], yuv[3 * i + 2], &exact);
    EXPECT_NEAR(hue[i], exact, 1) << i;
  }
  const uint8_t yv[4] = {76, 255, 76, 85};  // Y1 V Y0 U: R = 254, G = 0
  // Starts at 9, which is neither expected answer, so a converter that writes nothing fails.
  uint8_t out[2] = {9, 9};
  RT31Y1VY0UIMG2Hue(yv, 4, out, 2, 2, 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  const uint8_t yuyv[4] = {200, 128, 100, 128};  // gray: G >= R
  RT31YUYVIMG2Hue(yuyv, 4, out, 2, 2, 1);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 255);
}

}  // namespace
