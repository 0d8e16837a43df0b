#include "vfm_paint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "vfm_format.h"
#include "vfm_image.h"
#include "vfm_kernels.h"

namespace {

// A 16 x 8 frame of one layout with a luma ramp and fixed chroma, and a ramp mask.
struct Frame {
  InteriorImg img{};
  explicit Frame(uint32_t code, int w = 16, int h = 8) {
    EXPECT_EQ(vfmImgCreate(nullptr, &img, code, w, h), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) vfmImgSetPixel(&img, x, y, static_cast<uint32_t>(40 + 9 * x + 5 * y) << 16 | 110 << 8 | 150);
  }
  ~Frame() { vfmImgRelease(nullptr, &img); }
  uint32_t px(int x, int y) const { return vfmImgGetPixel(&img, x, y); }
  std::vector<uint32_t> all() const {
    std::vector<uint32_t> v;
    for (int y = 0; y < img.i32Height; ++y)
      for (int x = 0; x < img.i32Width; ++x) v.push_back(px(x, y));
    return v;
  }
};

struct Mask {
  std::vector<uint8_t> data;
  AreaMask m{};
  Mask(Rect r, int value = -1) {
    const int w = r.right - r.left, h = r.bottom - r.top, pitch = (w + 3) & ~3;
    data.assign(static_cast<size_t>(pitch) * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) data[y * pitch + x] = static_cast<uint8_t>(value >= 0 ? value : 60 + 12 * x + 7 * y);
    m = AreaMask{data.data(), pitch, r};
  }
};

const uint32_t kCommon[] = {VFM_IMG_YUYV,      VFM_IMG_Y1VY0U,       VFM_IMG_YUV422PLANAR, VFM_IMG_YUV422LP,
                            VFM_IMG_YUV420PLANAR, VFM_IMG_YUV420LP, VFM_IMG_YUV420VU};

TEST(VfmColorByMask, ModesPerLayout) {
  const Rect area{2, 0, 14, 8};
  for (uint32_t code : kCommon) {
    for (int mode : {32, 64}) {
      Frame f(code);
      Mask m(area);
      const auto before = f.all();
      vfmImgColorByMask(&f.img, &m.m, 0x3366CC, 200, mode);
      EXPECT_EQ(f.all() == before, code != VFM_IMG_YUYV) << std::hex << code << " mode " << std::dec << mode;
    }
    // Intensity 0 or an all-zero mask change nothing in the multiply.
    Frame f(code);
    const auto before = f.all();
    Mask zero(area, 0), ramp(area);
    vfmImgColorByMask(&f.img, &zero.m, 0x3366CC, 256, 16);
    vfmImgColorByMask(&f.img, &ramp.m, 0x3366CC, 0, 16);
    EXPECT_EQ(f.all(), before) << std::hex << code;
    vfmImgColorByMask(&f.img, &ramp.m, 0x3366CC, 200, 16);
    EXPECT_NE(f.all(), before) << std::hex << code;
  }
}

TEST(VfmColorByMask, MultiplyFollowsTheQ15Coefficients) {
  // Mode 16 on a YUYV frame against the stated pair rule, for two colours (0x00BBGGRR).
  for (uint32_t colour : {0x3366CCu, 0x10E080u, 0xF0F0F0u, 0xC81E64u, 0x7FFF01u, 0xFF40B0u}) {
    const int64_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    const int64_t kYY = 3735 * b + 19234 * g + 9797 * r, kYU = 7590 * b - 7578 * g, kYV = 11169 * r - 11175 * g;
    const int64_t kUY = 14286 * b - 9469 * g - 4816 * r, kUU = 29030 * b + 3731 * g, kUV = 5502 * g - 5491 * r;
    const int64_t kVY = 20152 * r - 16875 * g - 3276 * b, kVU = 6648 * g - 6658 * b, kVV = 22973 * r + 9804 * g;
    for (int I : {256, 180}) {
      InteriorImg img{};
      ASSERT_EQ(vfmImgCreate(nullptr, &img, VFM_IMG_YUYV, 16, 8), 0);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
          vfmImgSetPixel(&img, x, y, static_cast<uint32_t>((40 + 29 * x + 13 * y) & 0xFF) << 16 |
                                         ((60 + 30 * y + 9 * (x / 2)) & 0xFF) << 8 | ((200 - 20 * y - 7 * x / 2) & 0xFF));
      std::vector<uint8_t> want(img.ppu8Plane[0], img.ppu8Plane[0] + 8 * img.pi32Pitch[0]);
      uint8_t m[128];
      const uint8_t values[8] = {0, 1, 2, 128, 255, 1, 90, 0};
      for (int i = 0; i < 128; ++i) m[i] = static_cast<uint8_t>(i % 5 == 0 ? 200 + i / 3 : values[(i + i / 16) % 8]);
      const AreaMask mask{m, 16, Rect{0, 0, 16, 8}};
      for (int y = 0; y < 8; ++y)
        for (int k = 0; k < 8; ++k) {
          uint8_t* q = want.data() + y * img.pi32Pitch[0] + 4 * k;
          const int64_t m0 = m[y * 16 + 2 * k], m1 = m[y * 16 + 2 * k + 1];
          if (m0 <= 1 && m1 <= 1) continue;
          const int64_t u = q[1] - 128, v = q[3] - 128, y0 = q[0], y1 = q[2];
          const int64_t ya = (y0 + y1) >> 1, ma = (m0 + m1) >> 1, A = (256 - I) * 256;
          const int64_t p0 = (u * kYU + v * kYV + y0 * kYY) >> 23, p1 = (u * kYU + v * kYV + y1 * kYY) >> 23;
          const int64_t pu = (u * kUU + v * kUV + ya * kUY) >> 23, pv = (u * kVU + v * kVV + ya * kVY) >> 23;
          auto c = [](int64_t x) { return static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x); };
          q[0] = c((y0 * A + I * (y0 * (256 - m0) + m0 * p0)) >> 16);
          q[2] = c((y1 * A + I * (y1 * (256 - m1) + m1 * p1)) >> 16);
          q[1] = c(((u * A + I * (u * (256 - ma) + ma * pu)) >> 16) + 128);
          q[3] = c(((v * A + I * (v * (256 - ma) + ma * pv)) >> 16) + 128);
        }
      vfmImgColorByMask(&img, &mask, colour, I, 16);
      EXPECT_EQ(std::vector<uint8_t>(img.ppu8Plane[0], img.ppu8Plane[0] + 8 * img.pi32Pitch[0]), want)
          << std::hex << colour << std::dec << " I " << I;
      vfmImgRelease(nullptr, &img);
    }
  }
}

TEST(VfmColorByMask, VuBlendLeavesTrailingWeightlessPairs) {
  // Width 10: two blocks' worth of pairs are not there, so the fifth pair is handled
  // alone and, with weights 0 and 1, left as it is.
  InteriorImg img{};
  ASSERT_EQ(vfmImgCreate(nullptr, &img, VFM_IMG_YUV420VU, 10, 2), 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 10; ++x)  // the last pair far outside the RGB cube: a conversion there would show
      vfmImgSetPixel(&img, x, y, x < 8 ? static_cast<uint32_t>(70 + 13 * x) << 16 | 100u << 8 | 170u : 0xF028E6u);
  std::vector<uint32_t> before;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 10; ++x) before.push_back(vfmImgGetPixel(&img, x, y));
  const uint8_t m[20] = {200, 180, 0, 0, 0, 0, 0, 0, 0, 1, 200, 180, 0, 0, 0, 0, 0, 0, 1, 0};
  ImgColorByMask48_YUV420_VUVU(&img, 0, 0, m, 10, 10, 2, 0x3366CC, 256);
  for (int y = 0; y < 2; ++y) {
    EXPECT_NE(vfmImgGetPixel(&img, 0, y), before[y * 10]) << y;  // the weighted pair changed
    for (int x = 8; x < 10; ++x) EXPECT_EQ(vfmImgGetPixel(&img, x, y), before[y * 10 + x]) << x << "," << y;
  }
  vfmImgRelease(nullptr, &img);
}

TEST(VfmColorByMask, PlainTintAndLumaShift) {
  for (uint32_t code : kCommon) {
    // Mode 0 with white, weight 255, intensity 256.
    Frame f(code);
    const Rect area{0, 0, 16, 8};
    Mask m(area, 255);
    const uint32_t before = f.px(5, 3);
    vfmImgColorByMask(&f.img, &m.m, 0xFFFFFF, 256, 0);
    const int y = (before >> 16) & 0xFF;
    EXPECT_EQ((f.px(5, 3) >> 16) & 0xFF, static_cast<uint32_t>((255 * 255 + 128 + y) >> 8)) << std::hex << code;
  }
  // Mode 5: colour luma equal to the area's mean keeps the luma.
  Frame f(VFM_IMG_YUV420LP);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) vfmImgSetPixel(&f.img, x, y, 100u << 16 | 128u << 8 | 128u);
  const uint32_t yuv = vfmBGR2YUV(0x2040C0);
  const int cy = (yuv >> 16) & 0xFF;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) vfmImgSetPixel(&f.img, x, y, static_cast<uint32_t>(cy) << 16 | 128u << 8 | 128u);
  Mask m(Rect{0, 0, 16, 8}, 200);
  vfmImgColorByMask(&f.img, &m.m, 0x2040C0, 256, 5);
  EXPECT_EQ(static_cast<int>((f.px(7, 3) >> 16) & 0xFF), cy);
  EXPECT_NE(f.px(7, 3) & 0xFFFF, 0x8080u);
}

TEST(VfmColorByMask, MultiplyOnSparseMasksIsEachPairsOwn) {
  // Each pair of the VU 4:2:0 multiply depends on its own weights only, so a sparse
  // mask gives what its 2 x 2 blocks give one at a time; a weight of 1 changes its
  // pixel (this layout passes over only zero weights), wherever it sits in a run of
  // eight and in the row's tail past the last whole run.
  const int w = 22, h = 4;
  const Rect area{0, 0, w, h};
  Mask sparse(area, 0);
  const struct { int x, y, v; } hits[] = {{0, 0, 255}, {6, 0, 40}, {7, 1, 1}, {14, 1, 200}, {9, 3, 1}, {17, 2, 90}, {21, 3, 1}};
  for (const auto& t : hits) sparse.data[t.y * sparse.m.lPitch + t.x] = static_cast<uint8_t>(t.v);
  Frame whole(VFM_IMG_YUV420VU, w, h), parts(VFM_IMG_YUV420VU, w, h);
  const auto before = whole.all();
  vfmImgColorByMask(&whole.img, &sparse.m, 0x3366CC, 256, 16);
  for (const auto& t : hits) {
    const int x0 = t.x & ~1, y0 = t.y & ~1;
    Mask block(Rect{x0, y0, x0 + 2, y0 + 2}, 0);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) block.data[y * block.m.lPitch + x] = sparse.data[(y0 + y) * sparse.m.lPitch + x0 + x];
    Frame fresh(VFM_IMG_YUV420VU, w, h);
    vfmImgColorByMask(&fresh.img, &block.m, 0x3366CC, 256, 16);
    for (int y = y0; y < y0 + 2; ++y)
      for (int x = x0; x < x0 + 2; ++x) vfmImgSetPixel(&parts.img, x, y, fresh.px(x, y));
  }
  EXPECT_EQ(whole.all(), parts.all());
  for (const auto& t : hits)
    EXPECT_NE(whole.px(t.x, t.y) >> 16, before[t.y * w + t.x] >> 16) << t.x << "," << t.y;
}

TEST(VfmColorByMask, PairsRowPairsAndEdges) {
  // 4:2:0 multiply writes the chroma once per row pair, from the second row; an odd
  // left edge starts at the next even column; a one-pixel rectangle changes nothing.
  Frame f(VFM_IMG_YUV420LP);
  Mask m(Rect{3, 2, 9, 4}, 255);
  const auto before = f.all();
  vfmImgColorByMask(&f.img, &m.m, 0x3366CC, 256, 16);
  EXPECT_EQ(f.px(3, 2), before[2 * 16 + 3]);
  EXPECT_NE((f.px(4, 2) >> 16) & 0xFF, (before[2 * 16 + 4] >> 16) & 0xFF);
  EXPECT_NE(f.px(4, 2) & 0xFFFF, before[2 * 16 + 4] & 0xFFFF);
  EXPECT_EQ(f.px(8, 2), before[2 * 16 + 8]);
  Frame g(VFM_IMG_YUYV);
  Mask one(Rect{5, 1, 6, 7}, 255);
  const auto gb = g.all();
  for (int mode : {16, 48, 32, 64, 80}) vfmImgColorByMask(&g.img, &one.m, 0x3366CC, 256, mode);
  EXPECT_EQ(g.all(), gb);
  // Mode 80 on YUV422LP is a plain tint (no option bits): the same as mode 0.
  Frame a(VFM_IMG_YUV422LP), b(VFM_IMG_YUV422LP);
  Mask r(Rect{1, 1, 15, 7});
  vfmImgColorByMask(&a.img, &r.m, 0x3366CC, 180, 80);
  vfmImgColorByMask(&b.img, &r.m, 0x3366CC, 180, 0);
  EXPECT_EQ(a.all(), b.all());
  // A rectangle reaching outside the frame on every side is clipped.
  Frame c(VFM_IMG_YUV420PLANAR);
  Mask big(Rect{-3, -5, 40, 30}, 255);
  for (int mode : {0, 5, 16, 48}) vfmImgColorByMask(&c.img, &big.m, 0x3366CC, 256, mode);
}

TEST(VfmColorByMask, ModelImages) {
  Frame a(VFM_IMG_YUV422PLANAR), b(VFM_IMG_YUV422PLANAR);
  InteriorImg gray{};
  ASSERT_EQ(vfmImgCreate(nullptr, &gray, VFM_IMG_GRAY, 10, 5), 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 10; ++x) gray.ppu8Plane[0][y * gray.pi32Pitch[0] + x] = static_cast<uint8_t>(20 * x + 9 * y);
  const AreaMask view{gray.ppu8Plane[0], gray.pi32Pitch[0], Rect{3, 2, 13, 7}};
  vfmImgColorByMaskEx(&a.img, &gray, 3, 2, 400, 0x3366CC, 48);
  vfmImgColorByMask(&b.img, &view, 0x3366CC, 256, 48);
  EXPECT_EQ(a.all(), b.all());
  InteriorImg bgr{};
  ASSERT_EQ(vfmImgCreate(nullptr, &bgr, VFM_IMG_BGR, 8, 4), 0);
  vfmImgSet(&bgr, 0x80);
  const auto before = a.all();
  vfmImgColorByMaskEx(&a.img, &bgr, 2, 2, 256, 0, 48);
  EXPECT_EQ(a.all(), before);
  vfmImgColorByMaskEx(&a.img, &bgr, 2, 2, 256, 0, 16);
  EXPECT_NE(a.all(), before);
  vfmImgRelease(nullptr, &gray);
  vfmImgRelease(nullptr, &bgr);
}

TEST(VfmColorByMask, BgrModelTransferTakesTheModelColourInsideItsRectangle) {
  // A grey YUYV image; the model's blue, green and red planes hold 255 - colour, here
  // 255, 255 and 0: red. Inside columns 2 .. 5 the pixels take the model's hue (lipstick,
  // mode 0: and saturation; eyeliner, mode 2: saturation 2 x 0 + 30) with the pixel's
  // value: Cr rises and Cb falls, both pixels of a pair alike; outside the rectangle
  // nothing changes. Lipstick weighs by its first plane, eyeliner by its fourth.
  // The rectangle also runs from row 1 to row 2 of a 4-row image: rows 0 and 3 stay.
  for (const Rect rc : {Rect{2, 0, 6, 2}, Rect{2, 1, 6, 3}})
  for (const int32_t mode : {0, 2}) {
    InteriorImg img{};
    ASSERT_EQ(vfmImgCreate(nullptr, &img, VFM_IMG_YUYV, 8, 4), 0);
    vfmImgSet(&img, 0x808080);
    std::vector<uint8_t> weight(64, 255), blue(64, 255), green(64, 255), red(64, 0);
    const AreaMask lipstick[4] = {{weight.data(), 4, rc}, {blue.data(), 4, rc}, {green.data(), 4, rc}, {red.data(), 4, rc}};
    const AreaMask eyeliner[4] = {{blue.data(), 4, rc}, {green.data(), 4, rc}, {red.data(), 4, rc}, {weight.data(), 4, rc}};
    const int32_t levels[2] = {256, 256};
    ASSERT_EQ(vfmImgClrBy_BGR_Mask(nullptr, &img, mode == 0 ? lipstick : eyeliner, levels, mode), 0);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) {
        const uint32_t p = vfmImgGetPixel(&img, x, y);
        if (x < 2 || x >= 6 || y < rc.top || y >= rc.bottom) {
          EXPECT_EQ(p, 0x808080u) << "mode " << mode << " at " << x << "," << y;
          continue;
        }
        EXPECT_GT(static_cast<int>(p & 0xFF), mode == 0 ? 128 + 40 : 128) << "mode " << mode << " Cr at " << x << "," << y;
        EXPECT_LT(static_cast<int>((p >> 8) & 0xFF), 128) << "mode " << mode << " Cb at " << x << "," << y;
        EXPECT_EQ(p >> 16, vfmImgGetPixel(&img, x ^ 1, y) >> 16) << "mode " << mode << " pair luma at " << x << "," << y;
      }
    vfmImgRelease(nullptr, &img);
  }
}

TEST(VfmColorByMask, AdditiveLightOnAColourImage) {
  // Mode 64 on a BGR image: q = min(p + (m x c) >> 8, 255) per channel, blended by
  // intensity 256: white through a full mask turns every pixel of the rectangle white.
  InteriorImg img{};
  ASSERT_EQ(vfmImgCreate(nullptr, &img, VFM_IMG_BGR, 6, 2), 0);
  vfmImgSet(&img, 0x80);
  std::vector<uint8_t> mask(16, 255);
  const AreaMask view{mask.data(), 4, Rect{0, 0, 4, 2}};
  vfmImgColorByMask(&img, &view, 0xFFFFFF, 256, 64);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(vfmImgGetPixel(&img, x, y), x < 4 ? 0xFFFFFFu : 0x808080u) << x << "," << y;
  vfmImgRelease(nullptr, &img);
}

// The generic path of the layouts without loops of their own, against the formulas:
// the light modes over the even-rounded rectangle (a grey colour, so that channel
// order cannot matter), the tint modes over the clipped rectangle (YUV family only).
int64_t Clamp255(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

uint32_t GenericLight(uint32_t read, bool yuv, int32_t c, int32_t m, int32_t I, int32_t mode) {
  const uint32_t word = yuv ? vfmYUV2RGB(read) : read;
  const int32_t Ic = I > 256 ? 256 : I, a = (3 * c) / 3, L = (read >> 16) & 0xFF;
  const int64_t w48 = int64_t(I) * (255 - a) / 765 + int64_t(I) * (a + 255) * L / 65025;
  uint32_t out = 0;
  for (int shift = 16; shift >= 0; shift -= 8) {
    const int64_t p = (word >> shift) & 0xFF;
    int64_t q, o;
    if (mode == 48) {
      const int64_t f = c * p / (256 - c + p);
      q = ((256 - m) * p + (m - 1) * f) / 255;
      o = ((256 - w48) * p + w48 * q) / 256;
    } else {
      if (mode == 16) q = (((256 - m) * 255 + m * c) >> 8) * p / 255;
      else if (mode == 32) q = 255 - (255 - m * c / 255) * (255 - p) / 255;
      else q = std::min<int64_t>(p + ((m * c) >> 8), 255);
      o = ((256 - Ic) * p + Ic * q) / 256;
    }
    out |= uint32_t(Clamp255(o)) << shift;
  }
  return yuv ? vfmRGB2YUV(out) : out;
}

TEST(VfmColorByMask, GenericLayoutsFollowTheFormulas) {
  const int W = 16, H = 8;
  // Odd edges: the light modes start at column 2 and row 2 and stop before 14 and 6.
  const Rect area{1, 1, 15, 7};
  for (uint32_t code : {uint32_t(VFM_IMG_YUV444PLANAR), uint32_t(VFM_IMG_BGR)}) {
    const bool yuv = code != VFM_IMG_BGR;
    for (int mode : {16, 32, 64, 48}) {
      // An intensity above 256 counts whole in mode 48 (its 765 and 65025 divisors show).
      for (auto [grey, I] : {std::pair{0x60, 200}, {0xD0, 300}, {0x30, 1600}}) {
        Frame f(code, W, H);
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x) vfmImgSetPixel(&f.img, x, y, uint32_t(30 + 13 * x) << 16 | uint32_t(90 + 11 * y) << 8 | uint32_t(200 - 7 * x));
        Mask m(area);
        const auto before = f.all();
        vfmImgColorByMask(&f.img, &m.m, uint32_t(grey) * 0x010101u, I, mode);
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x) {
            const bool inside = x >= 2 && x < 14 && y >= 2 && y < 6;
            const uint32_t read = before[size_t(y * W + x)];
            const int32_t wt = inside ? m.data[size_t((y - 1) * m.m.lPitch + x - 1)] : 0;
            const uint32_t want = inside ? GenericLight(read, yuv, grey, wt, I, mode) : read;
            ASSERT_EQ(f.px(x, y), want) << std::hex << code << std::dec << " mode " << mode << " I " << I << " at "
                                        << x << "," << y;
          }
      }
    }
  }
  // Tint modes on a generic YUV layout: rectangle clipped (past the left and top, or
  // from (1, 1) past the right and bottom), no even rounding; mean luma over weights
  // above 1 (weights of 2 count, of 1 do not); the adapted intensity of bit 0, the luma
  // weighting of bit 1 and the luma shift of bit 2, here also below zero (dark pixels
  // beside a bright mean, halves rounded away from zero).
  struct Tint {
    Rect rc;
    uint32_t colour;
    bool dark_left;
  } tints[] = {{{-1, -1, 13, 7}, 0x2050C0, false}, {{1, 1, 21, 10}, 0x2050C0, false}, {{1, 1, 21, 10}, 0x101010, true}};
  for (const Tint& t : tints)
    for (int mode : {0, 1, 2, 4, 5, 6}) {
      Frame f(VFM_IMG_YUV444PLANAR, W, H);
      if (t.dark_left)
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x) vfmImgSetPixel(&f.img, x, y, uint32_t(x < 5 ? 3 + x : 230) << 16 | 128u << 8 | 128u);
      Mask m(t.rc);
      const int mw = t.rc.right - t.rc.left;
      m.data[0] = 255;
      for (int x = 0; x < mw; x += 3) m.data[size_t(2 * m.m.lPitch + x)] = uint8_t(x % 2 ? 1 : 2);
      const auto before = f.all();
      const uint32_t yuvc = vfmBGR2YUV(t.colour);
      const int64_t yc = (yuvc >> 16) & 0xFF, uc = (yuvc >> 8) & 0xFF, vc = yuvc & 0xFF;
      auto inside = [&](int x, int y) { return x >= t.rc.left && x < t.rc.right && y >= t.rc.top && y < t.rc.bottom; };
      auto weight = [&](int x, int y) {
        return int64_t(m.data[size_t((y - t.rc.top) * m.m.lPitch + x - t.rc.left)]);
      };
      double sum = 0, total = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          if (inside(x, y) && weight(x, y) > 1)
            sum += double(weight(x, y)) * ((before[size_t(y * W + x)] >> 16) & 0xFF), total += double(weight(x, y));
      const int64_t mean = (mode & 5) ? int64_t(sum / total + 0.5) : 0;
      int64_t I = 230;
      if (mode & 1) I = ((mean + 64) * (I * 64)) / ((std::abs(mean - yc) + 32) * 256);
      vfmImgColorByMask(&f.img, &m.m, t.colour, 230, mode);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const uint32_t p = before[size_t(y * W + x)];
          int64_t Y = (p >> 16) & 0xFF;
          const int64_t U = (p >> 8) & 0xFF, V = p & 0xFF;
          int64_t w = inside(x, y) ? weight(x, y) * I / 256 : 0;
          uint32_t want = p;
          if (w > 0) {
            if (mode & 2) w = (w * Y) >> 8;
            w = std::min<int64_t>(w, 256);
            if (mode & 4) {
              const int64_t n = Y * 256 + (yc - mean) * w;
              Y = Clamp255(n >= 0 ? (n + 128) / 256 : -((-n + 128) / 256));
            } else {
              Y = (yc * w + 128 + Y * (256 - w)) >> 8;
            }
            want = uint32_t(Clamp255(Y)) << 16 | uint32_t(Clamp255((uc * w + 128 + U * (256 - w)) >> 8)) << 8 |
                   uint32_t(Clamp255((vc * w + 128 + V * (256 - w)) >> 8));
          }
          ASSERT_EQ(f.px(x, y), want) << "mode " << mode << " at " << x << "," << y;
        }
    }
  const Rect clipped{-1, -1, 13, 7};
  // The tint modes leave a BGR image alone; intensity 0 leaves a YUV one alone.
  Frame bgr(VFM_IMG_BGR, W, H), yuv(VFM_IMG_YUV444PLANAR, W, H);
  Mask m(clipped);
  const auto b0 = bgr.all(), y0 = yuv.all();
  vfmImgColorByMask(&bgr.img, &m.m, 0x2050C0, 230, 5);
  vfmImgColorByMask(&yuv.img, &m.m, 0x2050C0, 0, 5);
  EXPECT_EQ(bgr.all(), b0);
  EXPECT_EQ(yuv.all(), y0);
  // Without a weight above 1 there is no mean luma: modes 1, 4 and 5 do nothing, also
  // where an intensity above 256 would give a weight of 1 its own effect.
  Mask ones(clipped, 1);
  for (int mode : {1, 4, 5}) vfmImgColorByMask(&yuv.img, &ones.m, 0x2050C0, 600, mode);
  EXPECT_EQ(yuv.all(), y0);
}

// Screen, add and colour dodge on a YUYV frame, pair by pair against the formulas: each
// pixel in RGB, s = m c / 255 per channel, x by the mode, out = ((256 - I) p + I x) / 256,
// written back with the pair's own lumas and averaged chroma. Screen skips pairs whose
// weights are both 0, the dodge pairs whose weights are both at most 1, add none.
TEST(VfmColorByMask, YuyvLightModesFollowTheFormulas) {
  const int W = 16, H = 4;
  const uint32_t colour = 0x3366CC;  // red 0xCC, green 0x66, blue 0x33
  const int32_t c[3] = {0xCC, 0x66, 0x33};
  // Weights: a few pairs at 0 or 1 (both, or one of them), the rest spread out.
  auto weight = [](int x, int y) {
    if (y == 0 && x < 2) return 0;
    if (y == 0 && (x == 2 || x == 3)) return 1;
    if (y == 1 && x == 0) return 1;
    return (x * 37 + y * 91) % 256;
  };
  for (int mode : {32, 64, 80})
    for (int32_t I : {256, 150}) {
      SCOPED_TRACE(mode);
      SCOPED_TRACE(I);
      Frame f(VFM_IMG_YUYV, W, H);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; x += 2) {
          // Varied lumas and chroma per pair, reaching bright and saturated pixels.
          const uint32_t u = 60 + (x * 11 + y * 29) % 140, v = 50 + (x * 23 + y * 7) % 160;
          vfmImgSetPixel(&f.img, x, y, static_cast<uint32_t>((x * 31 + y * 53) % 256) << 16 | u << 8 | v);
          vfmImgSetPixel(&f.img, x + 1, y, static_cast<uint32_t>((x * 17 + y * 41 + 90) % 256) << 16 | u << 8 | v);
        }
      Mask mk(Rect{0, 0, W, H});
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) mk.data[y * mk.m.lPitch + x] = static_cast<uint8_t>(weight(x, y));
      const std::vector<uint32_t> before = f.all();
      vfmImgColorByMask(&f.img, &mk.m, colour, I, mode);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; x += 2) {
          const int m[2] = {weight(x, y), weight(x + 1, y)};
          const uint32_t b0 = before[y * W + x], b1 = before[y * W + x + 1];
          uint32_t want0 = b0, want1 = b1;
          const bool skip = (mode == 32 && m[0] == 0 && m[1] == 0) || (mode == 80 && m[0] <= 1 && m[1] <= 1);
          if (!skip) {
            uint32_t yuv[2];
            for (int i = 0; i < 2; ++i) {
              const uint32_t rgb = vfmYUV2RGB(i ? b1 : b0);
              uint32_t out = 0;
              for (int k = 0; k < 3; ++k) {
                const int32_t p = static_cast<int32_t>((rgb >> (16 - 8 * k)) & 0xFF), s = m[i] * c[k] / 255;
                int32_t xk;
                if (mode == 32) {
                  xk = 255 - (255 - s) * (255 - p) / 255;
                } else if (mode == 64) {
                  xk = std::min(p + s, 255);
                } else {
                  xk = s == 255 ? p : std::min(p * 255 / (255 - s), 255);
                }
                out |= static_cast<uint32_t>(Clamp255(((256 - I) * p + I * xk) / 256)) << (16 - 8 * k);
              }
              yuv[i] = vfmRGB2YUV(out);
            }
            const uint32_t uv = ((((yuv[0] >> 8) & 0xFF) + ((yuv[1] >> 8) & 0xFF)) >> 1) << 8 |
                                (((yuv[0] & 0xFF) + (yuv[1] & 0xFF)) >> 1);
            want0 = (yuv[0] & 0xFF0000) | uv;
            want1 = (yuv[1] & 0xFF0000) | uv;
          }
          EXPECT_EQ(f.px(x, y), want0) << x << "," << y;
          EXPECT_EQ(f.px(x + 1, y), want1) << x + 1 << "," << y;
        }
    }
}

TEST(VfmColorByMask, PlaneTransferAndSmoothing) {
  Frame lp(VFM_IMG_YUV420LP), yuyv(VFM_IMG_YUYV);
  Mask planes[4] = {Mask(Rect{2, 1, 12, 7}, 40), Mask(Rect{2, 1, 12, 7}, 90), Mask(Rect{2, 1, 12, 7}, 200),
                    Mask(Rect{2, 1, 12, 7}, 255)};
  AreaMask set[4] = {planes[0].m, planes[1].m, planes[2].m, planes[3].m};
  const int32_t levels[2] = {128, 128};
  const auto lb = lp.all();
  EXPECT_EQ(vfmImgClrBy_BGR_Mask(nullptr, &lp.img, set, levels, 2), 0);
  EXPECT_EQ(lp.all(), lb);
  const auto yb = yuyv.all();
  EXPECT_EQ(vfmImgClrBy_BGR_Mask(nullptr, &yuyv.img, set, levels, 2), 0);
  EXPECT_NE(yuyv.all(), yb);
  AreaMask empty[4] = {set[0], set[1], set[2], set[3]};
  empty[0].rcMask.right = empty[0].rcMask.left;
  EXPECT_EQ(vfmImgClrBy_BGR_Mask(nullptr, &yuyv.img, empty, levels, 2), -2);

  Mask s(Rect{1, 1, 17, 8}, 255);
  EXPECT_EQ(vfmImgSmoothByMask(nullptr, &lp.img, &s.m, 2, 200), -1004);
  Mask t(Rect{1, 1, 15, 8}, 255);
  const auto tb = lp.all();
  EXPECT_EQ(vfmImgSmoothByMask(nullptr, &lp.img, &t.m, 0, 200), 0);
  EXPECT_EQ(lp.all(), tb);
  EXPECT_EQ(vfmImgSmoothByMask(nullptr, &lp.img, &t.m, 2, 200), 0);
  EXPECT_NE(lp.all(), tb);
  EXPECT_EQ(vfmImgSmoothByMask_YUYV_Arm(nullptr, &lp.img, &t.m, 2, 200), -101);
}

TEST(VfmKernels, WeightsAndRegions) {
  // Mask value 1 never counts: mode 1 with every weight at most 1 paints nothing.
  Frame f(VFM_IMG_YUYV);
  Mask ones(Rect{0, 0, 16, 8}, 1);
  const auto before = f.all();
  vfmImgColorByMask_YUYV_Arm(&f.img, &ones.m, 0x808080, 256, 1);
  EXPECT_EQ(f.all(), before);
  // Intensity 512 with mask 255 blends fully: Y' = cY.
  Mask full(Rect{0, 0, 16, 8}, 255);
  vfmImgColorByMask_YUYV_Arm(&f.img, &full.m, 0x406080, 512, 0);
  EXPECT_EQ((f.px(3, 3) >> 16) & 0xFF, 0x40u);
  // YUV420 region at (3, 5) starts painting at (4, 6); a right edge beyond the
  // frame is clipped; a negative left or top is clipped too.
  Frame p(VFM_IMG_YUV420PLANAR);
  Mask r(Rect{3, 5, 30, 8}, 255);
  const auto pb = p.all();
  vfmImgColorByMask_YUV420_Arm(&p.img, &r.m, 0x406080, 256, 0);
  EXPECT_EQ(p.px(3, 6), pb[6 * 16 + 3]);
  EXPECT_EQ((p.px(4, 5) >> 16), pb[5 * 16 + 4] >> 16);
  EXPECT_EQ(p.px(4, 6) >> 16, 0x40u);
  Mask neg(Rect{-5, -3, 6, 4}, 255);
  vfmImgColorByMask_YUV420_Arm(&p.img, &neg.m, 0x406080, 256, 0);
  EXPECT_EQ(p.px(0, 0) >> 16, 0x40u);
  // The wrong layout or intensity 0: nothing.
  const auto pa = p.all();
  vfmImgColorByMask_YUV420LP_Arm(&p.img, &full.m, 0x406080, 256, 0);
  vfmImgColorByMask_YUV420_Arm(&p.img, &full.m, 0x406080, 0, 0);
  EXPECT_EQ(p.all(), pa);
  // Odd packed width: the last column is left alone.
  Frame odd(VFM_IMG_YUYV, 7, 2);
  Mask om(Rect{0, 0, 7, 2}, 255);
  const uint32_t last = odd.px(6, 1);
  vfmImgColorByMask_YUYV_Arm(&odd.img, &om.m, 0x406080, 256, 0);
  EXPECT_EQ(odd.px(6, 1), last);
  EXPECT_EQ(odd.px(5, 1) >> 16, 0x40u);

  const Point a[2] = {{1, 2}, {3, 4}}, b[2] = {{1, 2}, {3, 5}};
  EXPECT_EQ(vfmIsSameFeaturePts(a, b, 0), 1);
  EXPECT_EQ(vfmIsSameFeaturePts(a, b, 1), 1);
  EXPECT_EQ(vfmIsSameFeaturePts(a, b, 2), 0);
}

}  // namespace
