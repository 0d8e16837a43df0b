// Working image of the refinement and the band maps: resampling per layout and
// orientation, the working size, the band croppers, gradients and radial edges.
#include <stdint.h>

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <utility>

#include "vmfb_locate.h"

namespace {

struct Picture {
  int32_t W, H;
  uint32_t format;
  std::vector<uint8_t> p0, p1;
  VSVL_OFFSCREEN img{};
  Picture(int32_t w, int32_t h, uint32_t f) : W(w), H(h), format(f) {
    const int32_t bpp = f == 0x201 ? 3 : (f == 0x701 || (f >= 0x801 && f <= 0x803)) ? 1 : 2;
    p0.assign(size_t(w) * h * bpp, 0);
    p1.assign(size_t(w) * h, 0);
    img.u32PixelFormat = f;
    img.i32Width = w;
    img.i32Height = h;
    img.ppu8Plane[0] = p0.data();
    img.ppu8Plane[1] = p1.data();
    img.pi32Pitch[0] = w * bpp;
    img.pi32Pitch[1] = w;
  }
  void Randomise(uint32_t seed, int32_t lo = 0, int32_t hi = 255) {
    std::mt19937 rng(seed);
    for (auto& b : p0) b = uint8_t(lo + rng() % (hi - lo + 1));
    for (auto& b : p1) b = uint8_t(lo + rng() % (hi - lo + 1));
  }
};

std::vector<uint8_t> Resample(const Picture& p, const int32_t* win, int32_t step, int32_t dw,
                              int32_t dh, int32_t code, int32_t* row_out = nullptr) {
  const int32_t bits = vmfb_WorkingBits(p.format);
  const int32_t row = bits == 8 ? (dw + 3) & ~3 : bits == 16 ? (2 * dw + 3) & ~3 : (3 * (dw + 1)) & ~3;
  std::vector<uint8_t> out(size_t(row) * dh, 0);
  vmfb_ResampleWindow(&p.img, win, step, dw, dh, code, out.data(), row);
  if (row_out) *row_out = row;
  return out;
}

TEST(WorkingImage, UnitStepReproducesTheWindow) {
  for (const uint32_t f : {0x701u, 0x201u}) {
    Picture p(50, 40, f);
    p.Randomise(1);
    const int32_t win[4] = {6, 4, 6 + 31, 4 + 23};
    int32_t row;
    const auto out = Resample(p, win, 65536, 32, 24, 1, &row);
    const int32_t bpp = f == 0x201 ? 3 : 1;
    for (int32_t y = 0; y < 24; ++y)
      for (int32_t x = 0; x < 32 * bpp; ++x)
        ASSERT_EQ(out[size_t(y) * row + x], p.p0[size_t(win[1] + y) * p.img.pi32Pitch[0] + win[0] * bpp + x])
            << std::hex << f << std::dec << " " << x << "," << y;
  }
}

TEST(WorkingImage, ExchangedChromaGivesTheSameWorkingImage) {
  for (int32_t code = 1; code <= 4; ++code) {
    Picture a(60, 50, 0x501), b(60, 50, 0x502);
    a.Randomise(7);
    b.p0 = a.p0;
    for (size_t i = 0; i + 3 < b.p0.size(); i += 4) std::swap(b.p0[i + 1], b.p0[i + 3]);
    const int32_t win[4] = {4, 3, 55, 47};
    const int32_t step = 89000, dw = 36, dh = 34;
    EXPECT_EQ(Resample(a, win, step, dw, dh, code), Resample(b, win, step, dw, dh, code)) << code;

    Picture c(60, 50, 0x801), d(60, 50, 0x802);
    c.Randomise(9);
    d.p0 = c.p0;
    d.p1 = c.p1;
    for (size_t i = 0; i + 1 < d.p1.size(); i += 2) std::swap(d.p1[i], d.p1[i + 1]);
    EXPECT_EQ(Resample(c, win, step, dw, dh, code), Resample(d, win, step, dw, dh, code)) << code;
  }
}

// Pixels outside the window are 255, inside at most 200: no working byte may be 255.
TEST(WorkingImage, NoReadLeavesTheWindow) {
  for (const uint32_t f : {0x501u, 0x503u, 0x801u, 0x803u, 0x701u, 0x201u, 0x101u}) {
    for (int32_t code = 1; code <= 4; ++code) {
      Picture p(64, 56, f);
      std::mt19937 rng(code);
      const int32_t win[4] = {6, 5, 49, 44};
      const int32_t bpp = int32_t(p.p0.size() / (64 * 56));
      for (int32_t y = 0; y < 56; ++y)
        for (int32_t x = 0; x < 64; ++x) {
          const bool in = x >= win[0] && x <= win[2] && y >= win[1] && y <= win[3];
          for (int32_t k = 0; k < bpp; ++k) p.p0[(size_t(y) * 64 + x) * bpp + k] = in ? uint8_t(rng() % 200) : 255;
          // Chroma pairs of the window's columns on the window's chroma rows (row y of
          // the chroma plane).
          const int32_t r0 = f == 0x803 ? win[1] : win[1] >> 1, r1 = f == 0x803 ? win[3] : win[3] >> 1;
          const bool cin = (x & ~1) >= (win[0] & ~1) && (x & ~1) <= (win[2] & ~1) && y >= r0 && y <= r1;
          p.p1[size_t(y) * 64 + x] = cin ? uint8_t(rng() % 200) : 255;
        }
      int32_t dw, dh, step;
      vmfb_WorkingSize(win[2] + 1 - win[0], win[3] + 1 - win[1], code, &dw, &dh, &step);
      // A step above one pixel, then one below it (a window larger than its working image).
      for (const int32_t st : {step, 40000}) {
        const auto out = Resample(p, win, st, dw, dh, code);
        for (size_t i = 0; i < out.size(); ++i) {
          if (f == 0x101) continue;  // repacked fields: checked by the sanitizer only
          ASSERT_NE(out[i], 255) << std::hex << f << std::dec << " code " << code << " byte " << i;
        }
      }
    }
  }
}

TEST(WorkingImage, SizeTable) {
  struct Case {
    int32_t w, h, code, dw, dh;
  };
  const Case cases[] = {
      {400, 400, 1, 162, 162}, {100, 100, 1, 100, 100}, {200, 100, 1, 200, 100},
      {300, 200, 1, 240, 160}, {300, 200, 2, 160, 240}, {300, 200, 3, 160, 240},
      {300, 200, 4, 240, 160}, {21, 19, 1, 26, 22},
  };
  for (const Case& c : cases) {
    int32_t dw, dh, step;
    vmfb_WorkingSize(c.w, c.h, c.code, &dw, &dh, &step);
    EXPECT_EQ(dw, c.dw) << c.w << "x" << c.h << " code " << c.code;
    EXPECT_EQ(dh, c.dh) << c.w << "x" << c.h << " code " << c.code;
    EXPECT_LE(int64_t(dw) * dh, 40000);
  }
  int32_t dw, dh, step;
  vmfb_WorkingSize(400, 400, 1, &dw, &dh, &step);
  EXPECT_EQ(step, (400 << 16) / 162);
}

// Bits per pixel of the working image: grey 8, the 4:2:2 layouts (the semi-planar
// sources are resampled into one) and 16-bit RGB 16, 24-bit RGB 24; formats without a
// working image 0.
TEST(WorkingImage, BitsByFormat) {
  const std::pair<uint32_t, int32_t> cases[] = {
      {0x701, 8},  {0x101, 16}, {0x501, 16}, {0x502, 16}, {0x503, 16}, {0x504, 16}, {0x801, 16}, {0x802, 16},
      {0x803, 16}, {0x201, 24}, {0x105, 0},  {0x204, 0},  {0x601, 0},  {0x804, 0},  {0xC01, 0},  {0x702, 0}};
  for (const auto& [format, bits] : cases) EXPECT_EQ(vmfb_WorkingBits(format), bits) << std::hex << format;
}

TEST(BandMaps, CentralGradientBorders) {
  int16_t plane[25], gx[1] = {99}, gy[1] = {99};
  for (int i = 0; i < 25; ++i) plane[i] = int16_t(i % 5 * 2 + i / 5 * 10);
  CentralGradient(plane, gx, gy, 5, 5, 2);
  EXPECT_EQ(gx[0], (plane[14] - plane[10]) / 2);
  EXPECT_EQ(gy[0], (plane[22] - plane[2]) / 2);
  const int16_t p3[9] = {0, 0, 3, 0, 0, 3, 0, 0, 3};
  CentralGradient(p3, gx, gy, 3, 3, 1);
  EXPECT_EQ(gx[0], 1);
  EXPECT_EQ(gy[0], 0);
  const int16_t n3[9] = {0, 0, -3, 0, 0, -3, 0, 0, -3};
  CentralGradient(n3, gx, gy, 3, 3, 1);
  EXPECT_EQ(gx[0], -1);
  gx[0] = 42;
  CentralGradient(n3, gx, gy, 3, 2, 1);  // height <= 2b: nothing written
  EXPECT_EQ(gx[0], 42);
}

TEST(BandMaps, RadialResponseKeepsGradientsTowardsTheCentre) {
  // 11 x 11 maps, centre (5, 5); pixel (5, 0) lies 5 above it.
  std::vector<int16_t> gx(121, 0), gy(121, 0);
  std::vector<uint16_t> out(121, 0);
  gy[5] = 10;  // along the direction to the centre
  gx[10 * 11 + 5] = 10;  // at right angles at (5, 10)
  gx[5 * 11 + 5] = 10;  // the centre pixel itself
  EXPECT_EQ(RadialEdgeResponse(11, 11, 5, 5, gx.data(), gy.data(), out.data()), 10);
  EXPECT_EQ(out[5], 10);
  EXPECT_EQ(out[10 * 11 + 5], 0);
  EXPECT_EQ(out[5 * 11 + 5], 0);
  gy[5] = -10;  // pointing away counts as much
  out.assign(121, 0);
  EXPECT_EQ(RadialEdgeResponse(11, 11, 5, 5, gx.data(), gy.data(), out.data()), 10);
  // Zero chroma response: the luma response is copied unchanged.
  std::vector<int16_t> zero(121, 0);
  std::vector<uint16_t> comb(121, 7), luma(121, 0);
  RadialEdgeResponse(11, 11, 5, 5, gx.data(), gy.data(), luma.data());
  CombineRadialEdges(nullptr, zero.data(), zero.data(), gx.data(), gy.data(), comb.data(), 5, 5, 11, 11, nullptr);
  EXPECT_EQ(comb, luma);
  // Luma rescaled to the chroma maximum where it is the larger.
  std::vector<int16_t> cgy(121, 0);
  cgy[5] = 4;
  cgy[2 * 11 + 5] = 2;
  std::vector<int16_t> lgy(121, 0);
  lgy[2 * 11 + 5] = 20;
  lgy[5] = 40;
  lgy[3 * 11 + 5] = 30;  // luma only at (5, 3): 30 rescaled by 4 / 40
  comb.assign(121, 7);  // stale values are cleared
  CombineRadialEdges(nullptr, zero.data(), cgy.data(), zero.data(), lgy.data(), comb.data(), 5, 5, 11, 11, nullptr);
  std::vector<uint16_t> want(121, 0);
  want[5] = 4;
  want[2 * 11 + 5] = 2;
  want[3 * 11 + 5] = 3;
  EXPECT_EQ(comb, want);
}

TEST(BandMaps, RadialResponseAngleBoundary) {
  // One pixel at (0, 0), centre (1, 0): dx = 1, dy = 0, r^2 = 1, dot = gx. Kept when
  // dot^2 > (g^2 * 955) / 1024 in integers; otherwise the old value stays.
  struct Case { int16_t gx, gy; uint16_t out; int32_t largest; };
  const Case cases[] = {
      {-52, -14, 9, 0},    // 2704 * 1024 vs 2900 * 955: the floors meet, not kept
      {-56, -15, 56, 56},  // 3136 > 3134 (the floor of 3361 * 955 / 1024): kept
      {0, 0, 9, 0},        // no gradient
  };
  for (const Case& c : cases) {
    uint16_t out = 9;
    EXPECT_EQ(RadialEdgeResponse(1, 1, 1, 0, &c.gx, &c.gy, &out), c.largest) << c.gx << "," << c.gy;
    EXPECT_EQ(out, c.out) << c.gx << "," << c.gy;
  }
  // A one-pixel map is combined too: no chroma response, so the luma value is kept.
  const int16_t zero = 0;
  uint16_t out = 9;
  CombineRadialEdges(nullptr, &zero, &zero, &cases[1].gx, &cases[1].gy, &out, 1, 0, 1, 1, nullptr);
  EXPECT_EQ(out, 56);
}

TEST(BandMaps, CropperEdgesChannelsAndMemory) {
  std::vector<uint8_t> img(8 * 4, 0);
  for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(10 + i);
  // A one-column band is a band; an empty one is not.
  const int32_t column[4] = {3, 1, 3, 2}, empty[4] = {3, 1, 2, 2};
  uint8_t* b = CropToYuv_Gray(img.data(), 8, 4, 8, column, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[0], img[8 + 3]);
  EXPECT_EQ(b[2], img[8 + 3]);
  EXPECT_EQ(b[4], img[16 + 3]);  // rows of (3 * 2) & ~3 = 4 bytes
  vfFree(&b, nullptr);
  EXPECT_EQ(CropToYuv_Gray(img.data(), 8, 4, 8, empty, nullptr), nullptr);

  // Rows and columns outside the image, one-row bands included.
  const int32_t above[4] = {0, -1, 3, -1}, below[4] = {0, 4, 3, 4}, left[4] = {-1, 0, 2, 1}, right[4] = {5, 0, 8, 1};
  for (const int32_t* r : {above, below, left, right})
    EXPECT_EQ(CropToYuv_Gray(img.data(), 8, 4, 8, r, nullptr), nullptr) << r[0] << "," << r[1];

  // 24-bit B, G, R per pixel: red, blue and (17, 255, 0) in a row of 12 bytes.
  const uint8_t rb[12] = {0, 0, 255, 255, 0, 0, 0, 255, 17, 0, 0, 0};
  b = CropToYuv_Rgb(rb, 3, 1, 24, nullptr, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 9), (std::vector<uint8_t>{76, 255, 85, 29, 107, 255, 155, 30, 41}));
  vfFree(&b, nullptr);
  // 5-6-5 white (248, 252, 248) and pure green (0, 252, 0).
  const uint8_t wg[4] = {0xFF, 0xFF, 0xE0, 0x07};
  b = CropToYuv_Rgb(wg, 2, 1, 16, nullptr, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 6), (std::vector<uint8_t>{250, 127, 127, 148, 22, 44}));
  vfFree(&b, nullptr);

  // No memory for the band: null, through a full manager over an exhausted pool.
  std::vector<uint8_t> buf(4096);
  MMemMgr pool = MMemMgrCreate(buf.data(), uint32_t(buf.size()));
  ASSERT_NE(pool, nullptr);
  VfMemManager* mgr = TWISTKIT_vfCreateMemManager(8, pool);
  ASSERT_NE(mgr, nullptr);
  void* rest = MMemAlloc(pool, GetMaxAllocMemSize(pool));
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(CropToYuv_Gray(img.data(), 8, 4, 8, nullptr, mgr), nullptr);
  MMemFree(pool, rest);
  TWISTKIT_vfDestroyMemManager(&mgr);
  MMemMgrDestroy(pool);
}

TEST(BandMaps, CroppersAndTheirFormats) {
  std::vector<uint8_t> img(8 * 4 * 3);
  for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i);
  EXPECT_EQ(CropToYuv_YFirst(img.data(), 8, 4, 24, nullptr, nullptr), nullptr);
  EXPECT_EQ(CropToYuv_ChromaFirst(img.data(), 8, 4, 8, nullptr, nullptr), nullptr);
  EXPECT_EQ(CropToYuv_Rgb(img.data(), 8, 4, 8, nullptr, nullptr), nullptr);
  const int32_t outside[4] = {2, 0, 8, 3};
  EXPECT_EQ(CropToYuv_Gray(img.data(), 8, 4, 8, outside, nullptr), nullptr);

  // 4:2:2 luma first: channel 0 luma, 1 and 2 the pair's chroma.
  const int32_t rect[4] = {1, 1, 4, 2};
  uint8_t* b = CropToYuv_YFirst(img.data(), 8, 4, 16, rect, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[0], img[16 + 2]);
  EXPECT_EQ(b[1], img[16 + 1]);
  EXPECT_EQ(b[2], img[16 + 3]);
  EXPECT_EQ(b[3], img[16 + 4]);
  EXPECT_EQ(b[4], img[16 + 5]);
  vfFree(&b, nullptr);
  b = CropToYuv_ChromaFirst(img.data(), 8, 4, 16, rect, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[0], img[16 + 3]);
  EXPECT_EQ(b[1], img[16 + 0]);
  EXPECT_EQ(b[2], img[16 + 2]);
  vfFree(&b, nullptr);

  // White and black, 24-bit and 16-bit.
  const uint8_t px24[6] = {255, 255, 255, 0, 0, 0};
  b = CropToYuv_Rgb(px24, 2, 1, 24, nullptr, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 6), (std::vector<uint8_t>{255, 128, 128, 0, 128, 128}));
  vfFree(&b, nullptr);
  const uint8_t px16[4] = {0xFF, 0xFF, 0, 0};
  b = CropToYuv_Rgb(px16, 2, 1, 16, nullptr, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ(b[4], 128);
  EXPECT_GE(b[0], 247);
  vfFree(&b, nullptr);
  EXPECT_EQ(ivfSaturate8u[0], 0);
  EXPECT_EQ(ivfSaturate8u[256 + 77], 77);
  EXPECT_EQ(ivfSaturate8u[768], 255);
}

// The band crop by format code: grey, luma first, chroma first, or colour for every
// other code, each giving the block of its cropper.
TEST(BandMaps, CropBandPicksTheCropperByFormat) {
  std::vector<uint8_t> img(12 * 6 * 3);
  for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 37 + 11);
  const int32_t rect[4] = {1, 1, 8, 4};
  using Cropper = uint8_t* (*)(const uint8_t*, int32_t, int32_t, int32_t, const int32_t*, VfMemManager*);
  struct Case {
    uint32_t format;
    int32_t bits;
    Cropper cropper;
  };
  const Case cases[] = {
      {0x701, 8, CropToYuv_Gray},         {0x501, 16, CropToYuv_YFirst},      {0x502, 16, CropToYuv_YFirst},
      {0x801, 16, CropToYuv_YFirst},      {0x802, 16, CropToYuv_YFirst},      {0x803, 16, CropToYuv_YFirst},
      {0x503, 16, CropToYuv_ChromaFirst}, {0x504, 16, CropToYuv_ChromaFirst}, {0x505, 16, CropToYuv_Rgb},
      {0x500, 16, CropToYuv_Rgb},         {0x702, 16, CropToYuv_Rgb},         {0x804, 16, CropToYuv_Rgb},
      {0x101, 16, CropToYuv_Rgb},         {0x201, 24, CropToYuv_Rgb},         {0x601, 24, CropToYuv_Rgb},
  };
  const size_t bytes = size_t((3 * (8 + 1)) & ~3) * 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.format);
    uint8_t* want = c.cropper(img.data(), 12, 6, c.bits, rect, nullptr);
    uint8_t* got = vmfb_CropBand(c.format, img.data(), 12, 6, c.bits, rect, nullptr);
    ASSERT_NE(want, nullptr);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(got, got + bytes), std::vector<uint8_t>(want, want + bytes));
    vfFree(&want, nullptr);
    vfFree(&got, nullptr);
  }
}

// The clamp table: 256 zeros, the values 0 to 255, then 257 bytes of 255; entry
// v + 256 is v clamped to 0 .. 255 for v from -256 to 512.
TEST(BandMaps, SaturationTableClampsEveryEntry) {
  for (int32_t v = -256; v <= 512; ++v) EXPECT_EQ(ivfSaturate8u[v + 256], v < 0 ? 0 : v > 255 ? 255 : v) << v;
}

}  // namespace
