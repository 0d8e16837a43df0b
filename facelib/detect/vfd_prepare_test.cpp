#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "vfd_engine.h"

namespace {

TEST(Prepare, PatchNearTheBorderIsClampedIntoTheImage) {
  std::vector<uint8_t> src(40 * 30);
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 40; x++) src[y * 40 + x] = (uint8_t)(x + 3 * y);
  std::vector<uint8_t> patch(50 * 50, 0xEE);
  // Factor 1: the patch is the source shifted by the centre, edges repeated.
  ZoomFDYUV420Y_bilinear_rect(patch.data(), 50, src.data(), 40, 40, 30, 50, 50, 1.0f, 5, 5);
  for (int i = 0; i < 50; i++)
    for (int j = 0; j < 50; j++) {
      int x = j - 20, y = i - 20;
      x = x < 0 ? 0 : x > 39 ? 39 : x;
      y = y < 0 ? 0 : y > 29 ? 29 : y;
      ASSERT_EQ(patch[i * 50 + j], src[y * 40 + x]) << i << "," << j;
    }
}

// Factor 1.5 inside the image: sample j of the 16 x 16 patch centred on (20, 15)
// lies at x = 8.25 + 1.5 j, y = 3.25 + 1.5 i (quarter fractions, exact in 10 bits),
// so every pixel is the bilinear value rounded down.
TEST(Prepare, PatchAtAFractionalFactorIsBilinear) {
  const int sw = 40, sh = 30, pw = 16;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    std::vector<uint8_t> src((size_t)sw * sh);
    std::mt19937 rng(seed);
    for (uint8_t& v : src) v = (uint8_t)rng();
    std::vector<uint8_t> patch((size_t)pw * pw, 0xEE);
    ZoomFDYUV420Y_bilinear_rect(patch.data(), pw, src.data(), sw, sw, sh, pw, pw, 1.5f, 20, 15);
    for (int i = 0; i < pw; i++)
      for (int j = 0; j < pw; j++) {
        const double x = 8.25 + 1.5 * j, y = 3.25 + 1.5 * i;
        const int x0 = (int)x, y0 = (int)y;
        const double ax = x - x0, ay = y - y0;
        auto at = [&](int xx, int yy) { return (double)src[(size_t)yy * sw + xx]; };
        const double top = at(x0, y0) + ax * (at(x0 + 1, y0) - at(x0, y0));
        const double bottom = at(x0, y0 + 1) + ax * (at(x0 + 1, y0 + 1) - at(x0, y0 + 1));
        ASSERT_EQ(patch[(size_t)i * pw + j], (int)std::floor(top + ay * (bottom - top)))
            << "seed " << seed << " at " << j << "," << i;
      }
  }
}

TEST(Prepare, BgrGreyAndSkinMask) {
  // Ratio 1 (step 65536): grey is the weighted sum, neutral colour keeps the mask.
  std::vector<uint8_t> bgr(8 * 4 * 3);
  for (size_t i = 0; i < bgr.size(); i += 3) bgr[i] = bgr[i + 1] = bgr[i + 2] = (uint8_t)(i / 3 * 7);
  bgr[0] = 255;  // the first pixel blue: its chroma fails the skin test
  std::vector<uint8_t> grey(8 * 4), mask(4 * 2, 1);
  VfImage m{28, 4, 2, VF_DEPTH_8U, 1, 4, mask.data()};
  B8G8R8ToYUV420_Bistretch(grey.data(), 8, 8, 4, bgr.data(), 24, 8, 4, &m, 65536);
  EXPECT_EQ(grey[0], (117 * 255) >> 10);
  EXPECT_EQ(grey[5], (1024 * 35) >> 10);
  EXPECT_EQ(mask[0], 0);
  for (int i = 1; i < 8; i++) EXPECT_EQ(mask[i], 1) << i;
  // B 229, G 0, R 230: grey 94, Cb 204 and Cr 224, just outside the skin
  // region (1816 x 204 - 1437 x 224 = 48576 > 48512).
  std::vector<uint8_t> px(2 * 2 * 3), g2(4), m2(1, 1);
  for (size_t i = 0; i < px.size(); i += 3) {
    px[i] = 229;
    px[i + 1] = 0;
    px[i + 2] = 230;
  }
  VfImage mm{28, 1, 1, VF_DEPTH_8U, 1, 1, m2.data()};
  B8G8R8ToYUV420_Bistretch(g2.data(), 2, 2, 2, px.data(), 6, 2, 2, &mm, 65536);
  EXPECT_EQ(g2[0], 94);
  EXPECT_EQ(m2[0], 0);
}

TEST(Prepare, NearestAndCoordinateHelpers) {
  std::vector<uint8_t> src(16 * 16);
  for (int i = 0; i < 256; i++) src[i] = (uint8_t)i;
  std::vector<uint8_t> dst(8 * 8);
  NNResize_fixZoomLevel(dst.data(), 8, 8, 8, src.data(), 16, 2048);
  EXPECT_EQ(dst[0], src[0]);
  EXPECT_EQ(dst[1 * 8 + 3], src[2 * 16 + 6]);
  FDEngine e{};
  e.f = 2.0;
  int32_t x, y, s;
  EXPECT_EQ(TransformImageCoordinatestoDetectionCoordinatesFD(100, 50, 40, &e, &x, &y, &s), 50);
  EXPECT_EQ(y, 25);
  EXPECT_EQ(s, 20);
}

// Reference resampling, written from the fixed-point rule: 16.16 positions from
// (step >> 1) - 32768, pixel 0 before the first sample, the last pair with a full
// fraction at or beyond the last sample.
struct RefTap {
  int i0, i1;
  int64_t a;
};
RefTap RefTapOf(int64_t p, int n) {
  if (n <= 1) return {0, 0, 0};
  if (p < 0) return {0, 1, 0};
  const int64_t i = p >> 16;
  if (i >= n - 1) return {n - 2, n - 1, 65536};
  return {(int)i, (int)i + 1, p & 0xFFFF};
}
int RefLerp(int64_t a, int p0, int p1) { return (int)((a * (p1 - p0) + (int64_t)p0 * 65536) >> 16); }
int64_t RefStart(uint32_t step) { return (int64_t)(step >> 1) - 32768; }
bool RefSkin(int cb, int cr) { return 1816 * cb - 1437 * cr <= 48512 && 587 * cb + 1437 * cr >= 259072; }

// Bilinear sample of a plane whose samples lie `stride` bytes apart.
int RefSample(const uint8_t* plane, int pitch, int stride, RefTap tx, RefTap ty) {
  const uint8_t* r0 = plane + ty.i0 * pitch;
  const uint8_t* r1 = plane + ty.i1 * pitch;
  return RefLerp(ty.a, RefLerp(tx.a, r0[tx.i0 * stride], r0[tx.i1 * stride]),
                 RefLerp(tx.a, r1[tx.i0 * stride], r1[tx.i1 * stride]));
}

std::vector<uint8_t> RefGrey(const uint8_t* src, int pitch, int stride, int sw, int sh, int dw, int dh,
                             uint32_t step) {
  std::vector<uint8_t> out((size_t)dw * dh);
  for (int i = 0; i < dh; i++)
    for (int j = 0; j < dw; j++)
      out[(size_t)i * dw + j] = (uint8_t)RefSample(src, pitch, stride, RefTapOf(RefStart(step) + (int64_t)j * step, sw),
                                                   RefTapOf(RefStart(step) + (int64_t)i * step, sh));
  return out;
}

// A detector engine over images of the test: working grey W0 x H0 and its mask.
struct PrepEngine {
  std::vector<uint8_t> grey_px, mask_px, level_px;
  VfImage grey{}, mask{}, level{};
  FDEngine e{};
  PrepEngine(int W0, int H0) : grey_px((size_t)W0 * H0, 0xAB), mask_px((size_t)(W0 / 2) * (H0 / 2), 0xCD),
                               level_px((size_t)W0 * H0, 0xEF) {
    grey = {VF_IMAGE_TAG, W0, H0, VF_DEPTH_8U, 1, W0, grey_px.data()};
    mask = {VF_IMAGE_TAG, W0 / 2, H0 / 2, VF_DEPTH_8U, 1, W0 / 2, mask_px.data()};
    level = {VF_IMAGE_TAG, W0, H0, VF_DEPTH_8U, 1, W0, level_px.data()};
    e.grey = &grey;
    e.mask = &mask;
    e.levels[0] = &level;
    e.W0 = W0;
    e.H0 = H0;
  }
};

// Chroma near both edges of the skin region, so that the mask holds both values.
uint8_t RandomChroma(std::mt19937& rng, bool blue) {
  return (uint8_t)(blue ? 80 + rng() % 60 : 125 + rng() % 50);
}

// The working grey image and the mask of every YUV format, against the resampling
// and skin rules applied to the input planes directly: at a ratio of 1.5 inside the
// image, at 1.25 on sizes whose last samples fall at or beyond the last pixel (the
// last pair with a full fraction), and at ratio 1 on chroma planes of two samples.
TEST(Prepare, GreyAndMaskOfEveryYuvFormat) {
  struct Geometry {
    int w, h, W0, H0;
    float ratio;
  };
  // An odd width (packed 4:2:2 only) ends on a whole group of one pixel and its padding.
  const Geometry geometries[] = {
      {48, 36, 32, 24, 1.5f}, {42, 22, 34, 18, 1.25f}, {4, 4, 4, 4, 1.0f}, {21, 16, 20, 14, 1.05f}, {27, 20, 22, 16, 1.25f}};
  for (const Geometry& geo : geometries)
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " size " << geo.w << "x" << geo.h);
    const int w = geo.w, h = geo.h, W0 = geo.W0, H0 = geo.H0;
    const float ratio = geo.ratio;
    const uint32_t step = (uint32_t)((double)ratio * 65536.0 + 0.5);
    for (uint32_t format : {0x601u, 0x603u, 0x801u, 0x802u, 0x803u, 0x501u}) {
      if (w % 2 && format != 0x501) continue;
      SCOPED_TRACE(::testing::Message() << std::hex << format);
      std::mt19937 rng(seed << 16 | format);
      const bool half_h = format == 0x601 || format == 0x801 || format == 0x802;
      const int ch = half_h ? h / 2 : h, cw = (w + 1) / 2;
      std::vector<uint8_t> Y((size_t)w * h), cb((size_t)cw * ch), cr((size_t)cw * ch);
      for (uint8_t& v : Y) v = (uint8_t)rng();
      for (size_t i = 0; i < cb.size(); i++) {
        cb[i] = RandomChroma(rng, true);
        cr[i] = RandomChroma(rng, false);
      }
      // The descriptor's planes in the format's layout.
      std::vector<uint8_t> p0, p1, p2;
      VSVL_OFFSCREEN in{};
      in.u32PixelFormat = format;
      in.i32Width = w;
      in.i32Height = h;
      if (format == 0x501) {
        p0.resize((size_t)4 * cw * h);
        for (int y = 0; y < h; y++)
          for (int x = 0; x < w; x += 2) {
            uint8_t* g = &p0[(size_t)y * 4 * cw + 2 * x];
            g[0] = Y[(size_t)y * w + x];
            g[1] = cb[(size_t)y * cw + x / 2];
            g[2] = x + 1 < w ? Y[(size_t)y * w + x + 1] : 0;
            g[3] = cr[(size_t)y * cw + x / 2];
          }
        in.pi32Pitch[0] = 4 * cw;
      } else {
        p0 = Y;
        in.pi32Pitch[0] = w;
        if (format == 0x601 || format == 0x603) {
          // Plane 1's rows padded: the two chroma planes have pitches of their own.
          const int pb = cw + 3;
          p1.assign((size_t)pb * ch, 0x5A);
          for (int y = 0; y < ch; y++)
            std::copy(cb.begin() + (ptrdiff_t)y * cw, cb.begin() + (ptrdiff_t)(y + 1) * cw,
                      p1.begin() + (ptrdiff_t)y * pb);
          p2 = cr;
          in.pi32Pitch[1] = pb;
          in.pi32Pitch[2] = cw;
        } else {
          p1.resize((size_t)w * ch);
          for (size_t i = 0; i < cb.size(); i++) {
            p1[2 * i] = format == 0x802 ? cr[i] : cb[i];
            p1[2 * i + 1] = format == 0x802 ? cb[i] : cr[i];
          }
          in.pi32Pitch[1] = w;
        }
      }
      in.ppu8Plane[0] = p0.data();
      in.ppu8Plane[1] = p1.empty() ? nullptr : p1.data();
      in.ppu8Plane[2] = p2.empty() ? nullptr : p2.data();

      PrepEngine pe(W0, H0);
      pe.e.input = &in;
      pe.e.input_format = format;
      pe.e.input_width = w;
      pe.e.input_height = h;
      pe.e.ratio = ratio;
      ZoomFDAndToGray_YUV422(&pe.e, nullptr, 1);

      // Reference grey and mask.
      std::vector<uint8_t> grey, mask((size_t)(W0 / 2) * (H0 / 2), 1);
      const int64_t s0 = RefStart(step);
      if (format != 0x501) {
        grey = RefGrey(Y.data(), w, 1, w, h, W0, H0, step);
        for (int v = 0; v < H0 / 2; v++)
          for (int u = 0; u < W0 / 2; u++) {
            RefTap tx, ty;
            if (half_h) {
              tx = RefTapOf(s0 + (int64_t)u * step, cw);
              ty = RefTapOf(s0 + (int64_t)v * step, ch);
            } else if (format == 0x803) {
              tx = RefTapOf(s0 + (int64_t)u * step, cw);
              ty = RefTapOf(s0 + 2 * (int64_t)v * step, ch);
            } else {  // 0x603: bytes 2[p] and 2[p] + 1 across the row
              ty = RefTapOf(s0 + 2 * (int64_t)v * step, ch);
              const int64_t p = (s0 >> 1) + (int64_t)u * (step >> 1);
              const int k = (int)(2 * (p >> 16));
              tx = k + 1 > cw - 1 ? RefTap{cw - 2, cw - 1, 65536} : RefTap{k, k + 1, p & 0xFFFF};
            }
            if (!RefSkin(RefSample(cb.data(), cw, 1, tx, ty), RefSample(cr.data(), cw, 1, tx, ty)))
              mask[(size_t)v * (W0 / 2) + u] = 0;
          }
      } else {
        grey.resize((size_t)W0 * H0);
        for (int i = 0; i < H0; i++) {
          const RefTap ty = RefTapOf(s0 + (int64_t)i * step, h);
          for (int j = 0; j < W0; j++) {
            const int64_t p = s0 + (int64_t)j * step;
            RefTap tx = RefTapOf(p, w);
            // On even rows a position at or beyond the last but one pixel takes that pixel.
            if (i % 2 == 0 && p >= 0 && (p >> 16) >= w - 2) tx = {w - 3, w - 2, 65536};
            grey[(size_t)i * W0 + j] = (uint8_t)RefSample(Y.data(), w, 1, tx, ty);
            if (i % 2 || j % 2) continue;
            // The 4-byte group of luma sample i0: chroma pair i0 / 2 and the next one.
            int g = tx.i0 / 2;
            if (g + 1 > cw - 1) g = cw - 2;
            const RefTap cx{g, g + 1, tx.a};
            if (!RefSkin(RefSample(cb.data(), cw, 1, cx, ty), RefSample(cr.data(), cw, 1, cx, ty)))
              mask[(size_t)(i / 2) * (W0 / 2) + j / 2] = 0;
          }
        }
      }
      int zeros = 0;
      for (int i = 0; i < W0 * H0; i++) ASSERT_EQ(pe.grey_px[i], grey[i]) << "grey " << i % W0 << "," << i / W0;
      for (size_t i = 0; i < mask.size(); i++) {
        ASSERT_EQ(pe.mask_px[i], mask[i]) << "mask " << i % (W0 / 2) << "," << i / (W0 / 2);
        zeros += mask[i] == 0;
      }
      if (mask.size() > 32) {
        const int margin = std::min(8, (int)mask.size() / 16);  // both kinds of chroma present
        EXPECT_GT(zeros, margin);
        EXPECT_LT(zeros, (int)mask.size() - margin);
      }
    }
  }
}

// At ratio 1 the working image is the input luma and a grey capture keeps the mask
// all 1 (Cb = Cr = 128 sits on both skin bounds); Cr 127 fails. An unknown format
// leaves the grey image as it was and the mask all 1.
TEST(Prepare, RatioOneNeutralChromaAndUnknownFormat) {
  const int w = 16, h = 12;
  std::vector<uint8_t> Y((size_t)w * h), uv((size_t)w * h / 2, 128);
  for (int i = 0; i < w * h; i++) Y[i] = (uint8_t)(7 * i + 3);
  uv[2 * 3 + 1] = 127;  // pair 3 of chroma row 0 (Cr): mask pixel (3, 0)
  VSVL_OFFSCREEN in{};
  in.u32PixelFormat = 0x801;
  in.i32Width = w;
  in.i32Height = h;
  in.ppu8Plane[0] = Y.data();
  in.ppu8Plane[1] = uv.data();
  in.pi32Pitch[0] = in.pi32Pitch[1] = w;
  PrepEngine pe(w, h);
  pe.e.input = &in;
  pe.e.input_format = 0x801;
  pe.e.input_width = w;
  pe.e.input_height = h;
  pe.e.ratio = 1.0f;
  ZoomFDAndToGray_YUV422(&pe.e, nullptr, 1);
  EXPECT_EQ(pe.grey_px, Y);
  for (int i = 0; i < w / 2 * h / 2; i++) EXPECT_EQ(pe.mask_px[i], i == 3 ? 0 : 1) << i;

  PrepEngine other(w, h);
  other.e.input = &in;
  other.e.input_format = 0x602;
  other.e.input_width = w;
  other.e.input_height = h;
  other.e.ratio = 1.0f;
  ZoomFDAndToGray_YUV422(&other.e, nullptr, 1);
  for (uint8_t v : other.grey_px) ASSERT_EQ(v, 0xAB);
  for (uint8_t v : other.mask_px) ASSERT_EQ(v, 1);
}

// Each scale's image: the working grey image reduced with step trunc(f 65536 + 0.5),
// f in single precision.
TEST(Prepare, CurrentScaleImageFromTheWorkingImage) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    const int W0 = 40, H0 = 30;
    PrepEngine pe(W0, H0);
    std::mt19937 rng(seed);
    for (uint8_t& v : pe.grey_px) v = (uint8_t)rng();
    // The factor of small working images (0.8333) enlarges: its first sample lies
    // before the first pixel, which it takes.
    for (double f : {1.2, 1.44, 2.0736, 3.1, 0.8333333333333334}) {
      pe.e.f = f;
      pe.e.cur_w = std::min(W0, (int)(W0 / f));
      pe.e.cur_h = std::min(H0 - 1, (int)(H0 / f));
      std::fill(pe.level_px.begin(), pe.level_px.end(), 0xEF);
      ZoomFDAndToGray_YUV422(&pe.e, nullptr, 0);
      const uint32_t step = (uint32_t)((double)(float)f * 65536.0 + 0.5);
      const std::vector<uint8_t> ref = RefGrey(pe.grey_px.data(), W0, 1, W0, H0, pe.e.cur_w, pe.e.cur_h, step);
      for (int i = 0; i < pe.e.cur_h; i++)
        for (int j = 0; j < W0; j++)
          ASSERT_EQ(pe.level_px[(size_t)i * W0 + j], j < pe.e.cur_w ? ref[(size_t)i * pe.e.cur_w + j] : 0xEF)
              << "f " << f << " at " << j << "," << i;
      EXPECT_EQ(pe.level_px[(size_t)pe.e.cur_h * W0], 0xEF);
    }
  }
}

// The BGR path: every channel resampled, grey (117 B + 601 G + 306 R) >> 10, and the
// chroma of even rows and columns against the skin test, at ratio 1.25.
TEST(Prepare, BgrAtAFractionalRatio) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    const int w = 40, h = 30, W0 = 32, H0 = 24;
    const uint32_t step = (uint32_t)(1.25 * 65536.0 + 0.5);
    std::mt19937 rng(seed);
    std::vector<uint8_t> bgr((size_t)3 * w * h);
    for (int i = 0; i < w * h; i++) {
      // Around a skin colour (B 120, G 140, R 190) and around grey.
      const bool skin = rng() % 2;
      bgr[3 * i + 0] = (uint8_t)((skin ? 100 : 120) + rng() % 40);
      bgr[3 * i + 1] = (uint8_t)((skin ? 120 : 120) + rng() % 40);
      bgr[3 * i + 2] = (uint8_t)((skin ? 180 : 120) + rng() % 40);
    }
    std::vector<uint8_t> grey((size_t)W0 * H0), mask_px((size_t)W0 / 2 * H0 / 2, 1);
    VfImage mask{VF_IMAGE_TAG, W0 / 2, H0 / 2, VF_DEPTH_8U, 1, W0 / 2, mask_px.data()};
    B8G8R8ToYUV420_Bistretch(grey.data(), W0, W0, H0, bgr.data(), 3 * w, w, h, &mask, step);
    int zeros = 0;
    for (int i = 0; i < H0; i++)
      for (int j = 0; j < W0; j++) {
        const RefTap tx = RefTapOf(RefStart(step) + (int64_t)j * step, w),
                     ty = RefTapOf(RefStart(step) + (int64_t)i * step, h);
        const int B = RefSample(bgr.data(), 3 * w, 3, tx, ty), G = RefSample(bgr.data() + 1, 3 * w, 3, tx, ty),
                  R = RefSample(bgr.data() + 2, 3 * w, 3, tx, ty);
        const int Yv = (117 * B + 601 * G + 306 * R) >> 10;
        ASSERT_EQ(grey[(size_t)i * W0 + j], Yv) << j << "," << i;
        if (i % 2 || j % 2) continue;
        const int cb = std::min(255, std::max(0, ((B - Yv) * 578 + 131072) >> 10));
        const int cr = std::min(255, std::max(0, ((R - Yv) * 730 + 131072) >> 10));
        ASSERT_EQ(mask_px[(size_t)(i / 2) * (W0 / 2) + j / 2], RefSkin(cb, cr) ? 1 : 0) << j << "," << i;
        zeros += !RefSkin(cb, cr);
      }
    EXPECT_GT(zeros, 10);
    EXPECT_LT(zeros, W0 / 2 * H0 / 2 - 10);
  }
  // A flat frame of B 0, G 87, R 114 lies on the skin test's edge: Cb ((B - Y) 578 +
  // 131072) >> 10 = 39 and Cr 168 pass it, one more in the Cb factor would not.
  {
    const int w = 40, h = 30, W0 = 32, H0 = 24;
    std::vector<uint8_t> bgr((size_t)3 * w * h);
    for (int i = 0; i < w * h; i++) bgr[3 * i] = 0, bgr[3 * i + 1] = 87, bgr[3 * i + 2] = 114;
    const int Yv = (601 * 87 + 306 * 114) >> 10;
    const int cb = std::max(0, ((0 - Yv) * 578 + 131072) >> 10), cr = ((114 - Yv) * 730 + 131072) >> 10;
    ASSERT_TRUE(RefSkin(cb, cr));
    std::vector<uint8_t> grey((size_t)W0 * H0), mask_px((size_t)W0 / 2 * H0 / 2, 1);  // what the mask keeps
    VfImage mask{VF_IMAGE_TAG, W0 / 2, H0 / 2, VF_DEPTH_8U, 1, W0 / 2, mask_px.data()};
    B8G8R8ToYUV420_Bistretch(grey.data(), W0, W0, H0, bgr.data(), 3 * w, w, h, &mask, (uint32_t)(1.25 * 65536.0 + 0.5));
    EXPECT_EQ(std::count(mask_px.begin(), mask_px.end(), 1), (long)mask_px.size());
  }
}

// The nearest-neighbour helpers (10-bit steps, rounded to the nearest sample) and
// the coordinate transform k = trunc(1024 / f + 0.5).
TEST(Prepare, NearestNeighbourHelpersAndCoordinatesExactly) {
  std::vector<uint8_t> src(32 * 24);
  for (size_t i = 0; i < src.size(); i++) src[i] = (uint8_t)(i * 13 + 1);
  // Step 1.5 (1536): the width of 6 is written as 8, four pixels at a time.
  std::vector<uint8_t> dst(10 * 6, 0xEE);
  NNResize_fixZoomLevel(dst.data(), 10, 6, 5, src.data(), 32, 1536);
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 10; j++) {
      const int sy = (512 + i * 1536) >> 10, sx = (512 + j * 1536) >> 10;
      EXPECT_EQ(dst[(size_t)i * 10 + j], i < 5 && j < 8 ? src[(size_t)sy * 32 + sx] : 0xEE) << j << "," << i;
    }
  // A width of 4 is already whole groups: nothing is written past it.
  std::vector<uint8_t> four(10 * 2, 0xEE);
  NNResize_fixZoomLevel(four.data(), 10, 4, 2, src.data(), 32, 1024);
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 10; j++)
      EXPECT_EQ(four[(size_t)i * 10 + j], j < 4 ? src[(size_t)i * 32 + j] : 0xEE) << j << "," << i;
  // Step 1535/1024: sample 1 lies at 1.4990, just below the half, and rounds down
  // to pixel 1 in both directions; sample 3 at 4.497 rounds to 4.
  std::vector<uint8_t> near(8 * 4, 0xEE);
  NNResize_fixZoomLevel(near.data(), 8, 8, 4, src.data(), 32, 1535);
  const int nearest[] = {0, 1, 3, 4, 6, 7, 9, 10};  // floor(i 1535 / 1024 + 0.5)
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 8; j++)
      EXPECT_EQ(near[(size_t)i * 8 + j], src[(size_t)nearest[i] * 32 + nearest[j]]) << j << "," << i;
  // Packed 4:2:2 at steps 1.25 (1280) and 1535/1024: luma of every row, chroma
  // of odd rows. At 1535 sample 1 lies at 1.4990 and rounds down to row and
  // column 1.
  for (const int step : {1280, 1535}) {
  SCOPED_TRACE(::testing::Message() << "step " << step);
  const int sw = 16, sh = 12, ow = 8, oh = 6, op = 10;
  std::vector<uint8_t> yuyv((size_t)2 * sw * sh);
  for (size_t i = 0; i < yuyv.size(); i++) yuyv[i] = (uint8_t)(i * 7 + 5);
  // One spare luma row: nothing is written below the last output row.
  std::vector<uint8_t> yo((size_t)op * (oh + 1), 0xEE), cbo((size_t)op / 2 * oh, 0xEE), cro((size_t)op / 2 * oh, 0xEE);
  ZoomFDYUV_YUV422(yo.data(), cbo.data(), cro.data(), 2 * sw, step, op, yuyv.data(), ow, oh);
  for (int i = 0; i < oh; i++) {
    const uint8_t* row = &yuyv[(size_t)((512 + i * step) >> 10) * 2 * sw];
    for (int j = 0; j < op; j++) {
      const int k = (512 + j * step) >> 10;
      EXPECT_EQ(yo[(size_t)i * op + j], j < ow ? row[2 * k] : 0xEE) << j << "," << i;
      if (j % 2) continue;
      const size_t c = (size_t)(i / 2) * (op / 2) + j / 2;
      if (i % 2 && j < ow) {
        EXPECT_EQ(cbo[c], row[4 * (k / 2) + 1]) << j << "," << i;
        EXPECT_EQ(cro[c], row[4 * (k / 2) + 3]) << j << "," << i;
      }
    }
  }
  for (size_t c = (size_t)(oh / 2) * (op / 2); c < cbo.size(); c++) EXPECT_EQ(cbo[c], 0xEE);
  for (int j = 0; j < op; j++) EXPECT_EQ(yo[(size_t)oh * op + j], 0xEE) << j;
  for (int r = 0; r < oh / 2; r++) EXPECT_EQ(cbo[(size_t)r * (op / 2) + ow / 2], 0xEE) << r;
  }
  FDEngine e{};
  e.f = 1.5;  // k = 683
  int32_t x, y, s;
  EXPECT_EQ(TransformImageCoordinatestoDetectionCoordinatesFD(100, 77, 31, &e, &x, &y, &s), (683 * 100 + 512) >> 10);
  EXPECT_EQ(y, (683 * 77 + 512) >> 10);
  EXPECT_EQ(s, (683 * 31 + 512) >> 10);
  e.f = 3.0;  // k = 341
  TransformImageCoordinatestoDetectionCoordinatesFD(3, 0, 1000, &e, &x, &y, &s);
  EXPECT_EQ(x, (341 * 3 + 512) >> 10);
  EXPECT_EQ(s, (341 * 1000 + 512) >> 10);
}

// 32-bit integral of a w x h source, (w + 1) x (h + 1) entries, built directly.
std::vector<int32_t> DirectIntegral(const std::vector<uint8_t>& src, int w, int h) {
  std::vector<int32_t> I((size_t)(w + 1) * (h + 1), 0);
  for (int y = 1; y <= h; y++)
    for (int x = 1; x <= w; x++)
      I[(size_t)y * (w + 1) + x] = src[(size_t)(y - 1) * w + x - 1] + I[(size_t)(y - 1) * (w + 1) + x] +
                                   I[(size_t)y * (w + 1) + x - 1] - I[(size_t)(y - 1) * (w + 1) + x - 1];
  return I;
}

// The edge maps of both level groups against box sums taken from the source pixels,
// on a random source and on white ones with two dark rows or two dark columns, whose
// first map pixels reach 4080 >> 4 = 255 (the largest value either box can give).
TEST(Prepare, HaarEdgeSumMapsOfBothLevels) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    // First maps smaller than either grid (low levels: 10 x 5, high levels: 6 x 9
    // pixels), so that both of their edges cut the writes; then maps larger than
    // both grids (24 x 21 and 25 x 20 sources: the last high-level rows and columns
    // each stand on their bound), so that the grids' own bounds end them.
    struct Geometry {
      int sw, sh, mw, mh;
    };
    // A 19-row source: its last low-level map row (6 + 3 x 4 = 18 < 19) stands on its bound.
    for (const Geometry geo : {Geometry{23, 21, 8, 6}, Geometry{24, 21, 12, 12}, Geometry{25, 20, 12, 12},
                               Geometry{24, 19, 12, 12}}) {
    const int sw = geo.sw, sh = geo.sh, mw = geo.mw, mh = geo.mh;
    int full = 0, negative = 0;
    for (int pattern = 0; pattern < 4; pattern++) {
      std::mt19937 rng(seed);
      std::vector<uint8_t> src((size_t)sw * sh);
      // Pattern 3: on the left every low-level box is negative, on the right every
      // one positive, so a write past a map row's end would show on the next row.
      for (int y = 0; y < sh; y++)
        for (int x = 0; x < sw; x++)
          src[(size_t)y * sw + x] = pattern == 0   ? (uint8_t)rng()
                                    : pattern == 1 ? (uint8_t)(y == 2 || y == 3 ? 0 : 255)
                                    : pattern == 2 ? (uint8_t)(x == 2 || x == 3 ? 0 : 255)
                                                   : (uint8_t)((y % 3 == 1) == (x < 8) ? 0 : 255);
      std::vector<int32_t> I = DirectIntegral(src, sw, sh);
      VfImage integral{VF_IMAGE_TAG, sw + 1, sh + 1, VF_DEPTH_32S, 1, 4 * (sw + 1), (uint8_t*)I.data()};
      auto box = [&](int r0, int r1, int c0, int c1) {
        int64_t s = 0;
        for (int y = r0; y < r1; y++)
          for (int x = c0; x < c1; x++) s += src[(size_t)y * sw + x];
        return s;
      };
      for (int level : {0, 1, 2, 3}) {
        SCOPED_TRACE(::testing::Message() << "pattern " << pattern << " level " << level);
        // Two rows more in each buffer: no write may reach past the map.
        std::vector<uint8_t> a((size_t)mw * (mh + 2), 0x77), b((size_t)mw * (mh + 2), 0x77);
        std::vector<int32_t> ai((size_t)(mw + 1) * (mh + 1), -1), bi((size_t)(mw + 1) * (mh + 1), -1);
        VfImage ma{VF_IMAGE_TAG, mw, mh, VF_DEPTH_8U, 1, mw, a.data()}, mb = ma;
        mb.imageData = b.data();
        VfImage mai{VF_IMAGE_TAG, mw + 1, mh + 1, VF_DEPTH_32S, 1, 4 * (mw + 1), (uint8_t*)ai.data()}, mbi = mai;
        mbi.imageData = (uint8_t*)bi.data();
        VfEdgeMapContext ctx{};
        ctx.map_integral_a = &mai;
        ctx.map_a = &ma;
        ctx.map_integral_b = &mbi;
        ctx.map_b = &mb;
        ctx.integral = &integral;
        EXPECT_EQ(fpvf_GetHaarEdgeSumMap(&ctx, level), 0);
        const bool high = level > 1;
        std::vector<uint8_t> ref((size_t)mw * mh, 0);
        const int W = sw + 1, H = sh + 1;
        for (int m = 0; m < mh; m++)
          for (int k = 0; k < mw; k++) {
            int64_t v = -1;
            if (!high && 6 + 3 * m < H - 1 && 2 * k + 5 < W) {
              const int R = 6 + 3 * m, c = 2 * k;
              v = box(R - 6, R, c, c + 4) - 3 * box(R - 4, R - 2, c, c + 4);
            } else if (high && 2 * m + 2 < H - 3 && 3 * k + 6 < W - 1) {
              const int c = 3 + 3 * k;
              v = box(2 * m, 2 * m + 4, c - 3, c + 3) - 3 * box(2 * m, 2 * m + 4, c - 1, c + 1);
            }
            if (v < 0) {
              negative++;
              continue;
            }
            ref[(size_t)m * mw + k] = (uint8_t)std::min<int64_t>(255, v >> 4);
            full += (v >> 4) == 255;
          }
        const std::vector<uint8_t>& map = high ? a : b;
        const std::vector<uint8_t>& other = high ? b : a;
        for (int i = 0; i < mw * mh; i++) {
          ASSERT_EQ(map[i], ref[i]) << i % mw << "," << i / mw;
          ASSERT_EQ(other[i], 0x77);
        }
        for (int i = mw * mh; i < mw * (mh + 2); i++) ASSERT_EQ(map[i], 0x77) << "past the map: " << i;
        // The map's integral: its last entry is the sum of the whole map.
        const std::vector<int32_t>& mi = high ? ai : bi;
        int32_t total = 0;
        for (uint8_t v : ref) total += v;
        EXPECT_EQ(mi[(size_t)(mw + 1) * (mh + 1) - 1], total);
        EXPECT_EQ(mi[(size_t)(mw + 1) + 1], ref[0]);
        EXPECT_EQ((high ? bi : ai)[0], -1);
      }
    }
    EXPECT_GE(full, 2);
    EXPECT_GT(negative, 0);
    }
  }
}

// The area resize of a window centred on (cx, cy): a factor of 1 copies the window
// (edges repeated), 2 averages 2 x 2 blocks exactly, 1.5 gives the area average of
// the fractional boxes, truncated twice (the box sum, then the scaled value): at
// most 1.45 below the exact average.
TEST(Prepare, AreaResizeOfACentredWindow) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    const int sw = 30, sh = 24;
    std::mt19937 rng(seed);
    std::vector<uint8_t> src((size_t)sw * sh);
    for (uint8_t& v : src) v = (uint8_t)rng();
    std::vector<int32_t> I = DirectIntegral(src, sw, sh);
    VfImage s{VF_IMAGE_TAG, sw, sh, VF_DEPTH_8U, 1, sw, src.data()};
    VfImage integral{VF_IMAGE_TAG, sw + 1, sh + 1, VF_DEPTH_32S, 1, 4 * (sw + 1), (uint8_t*)I.data()};
    std::vector<int32_t> table(64);
    const int dw = 8, dh = 6;
    // Two bytes of row padding that no resize may write.
    const int dp = dw + 2;
    std::vector<uint8_t> out((size_t)dp * dh, 0xA5);
    VfImage d{VF_IMAGE_TAG, dw, dh, VF_DEPTH_8U, 1, dp, out.data()};
    auto padding_kept = [&] {
      for (int y = 0; y < dh; y++)
        for (int x = dw; x < dp; x++) ASSERT_EQ(out[(size_t)y * dp + x], 0xA5) << x << "," << y;
    };
    auto px = [&](int x, int y) {
      x = std::min(sw - 1, std::max(0, x));
      y = std::min(sh - 1, std::max(0, y));
      return (int)src[(size_t)y * sw + x];
    };
    // Factor 1 at (3, 2) and at (27, 22): the window reaches past both sets of edges.
    for (auto c : {std::pair<int, int>{3, 2}, {27, 22}, {15, 12}}) {
      vfResize_area_rect(table.data(), &d, &s, &integral, sw, sh, dw, dh, 1.0f, c.first, c.second);
      for (int y = 0; y < dh; y++)
        for (int x = 0; x < dw; x++)
          ASSERT_EQ(out[(size_t)y * dp + x], px(c.first - dw / 2 + x, c.second - dh / 2 + y)) << x << "," << y;
      padding_kept();
    }
    // Factor 2 at (15, 12): blocks from (7, 6).
    vfResize_area_rect(table.data(), &d, &s, &integral, sw, sh, dw, dh, 2.0f, 15, 12);
    for (int y = 0; y < dh; y++)
      for (int x = 0; x < dw; x++) {
        const int X = 7 + 2 * x, Y = 6 + 2 * y;
        ASSERT_EQ(out[(size_t)y * dp + x], (px(X, Y) + px(X + 1, Y) + px(X, Y + 1) + px(X + 1, Y + 1)) / 4)
            << x << "," << y;
      }
    padding_kept();
    // Factor 1.5 at (14, 11): ox = 14 - 6 = 8, oy = 11 - 4 = 7; box edges at 1.5 i.
    vfResize_area_rect(table.data(), &d, &s, &integral, sw, sh, dw, dh, 1.5f, 14, 11);
    auto cover = [](double lo, double hi, int i) { return std::max(0.0, std::min(hi, i + 1.0) - std::max(lo, (double)i)); };
    for (int y = 0; y < dh; y++)
      for (int x = 0; x < dw; x++) {
        const double x0 = 8 + 1.5 * x, x1 = x0 + 1.5, y0 = 7 + 1.5 * y, y1 = y0 + 1.5;
        double sum = 0;
        for (int Y = (int)y0; Y < y1; Y++)
          for (int X = (int)x0; X < x1; X++) sum += cover(x0, x1, X) * cover(y0, y1, Y) * px(X, Y);
        EXPECT_LE(out[(size_t)y * dp + x], sum / 2.25 + 1e-9) << x << "," << y;
        EXPECT_GE(out[(size_t)y * dp + x], sum / 2.25 - 1.45) << x << "," << y;
      }
    padding_kept();
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[3], 4);  // trunc(1.5 x 3)
    EXPECT_EQ(table[dw + 1 + 3], 64);  // its 7-bit fraction 0.5
  }
}

}  // namespace
