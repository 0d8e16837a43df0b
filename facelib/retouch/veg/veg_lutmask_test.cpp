// Lookup-table skin mask of the preview soften engine, through the shared
// library: the table's telling rows, the reduction and conversion of each layout,
// the frame sequence's averaging and the edge feathering.
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "retouch_lib.h"
#include "veg_lutmask.h"

namespace {

const uint8_t* Table() { return vfstest::Exported<const uint8_t*>("g_pSkinLutTable"); }

uint8_t Lookup(uint8_t y, uint8_t u, uint8_t v) {
  uint8_t px[4] = {y, u, y, v};
  VSVL_OFFSCREEN im{};
  im.u32PixelFormat = VEG_MSK_YUYV, im.i32Width = 2, im.i32Height = 1, im.ppu8Plane[0] = px, im.pi32Pitch[0] = 4;
  uint8_t out[4] = {0, 0, 0, 0};
  VegMaskPlane m{out, 4, 2, 1};
  EXPECT_EQ(LIB(lutSkinYUYV)(&im, &m, nullptr), 0);
  EXPECT_EQ(out[0], out[1]);
  return out[0];
}

TEST(VegLutMask, TableLookupsAndTellingRows) {
  EXPECT_EQ(Lookup(128, 100, 168), 255);
  EXPECT_EQ(Lookup(128, 128, 128), 12);
  const uint8_t* t = Table();
  const struct {
    int u;
    uint8_t row[17];
  } rows[] = {{60, {0, 0, 0, 0, 0, 3, 29, 200, 255, 255, 255, 255, 255, 17, 0, 0, 0}},
              {80, {0, 0, 2, 24, 148, 255, 255, 255, 255, 255, 255, 187, 0, 0, 0, 0, 0}},
              {100, {0, 1, 48, 255, 255, 255, 255, 255, 255, 101, 5, 0, 0, 0, 0, 0, 0}},
              {120, {2, 26, 255, 255, 255, 255, 109, 16, 1, 20, 1, 0, 0, 0, 0, 0, 0}}};
  for (const auto& r : rows) {
    for (int k = 0; k < 17; ++k) {
      const int v = 120 + 8 * k;
      const int idx = 8 * 16384 + (r.u >> 1) * 128 + (v > 255 ? 255 : v) / 2;
      if (v > 255) continue;
      EXPECT_EQ(t[idx], r.row[k]) << "U " << r.u << " V " << v;
    }
  }
}

// A frame of the public code whose sampled pixels (every 8th column and row)
// are skin-coloured and every other pixel is not.
struct Frame {
  std::vector<uint8_t> bytes;
  VSVL_OFFSCREEN img{};
  Frame(uint32_t code, int32_t w, int32_t h, bool skin) : bytes(static_cast<size_t>(w) * h * 2, 0) {
    img.u32PixelFormat = code, img.i32Width = w, img.i32Height = h;
    const uint8_t sy = skin ? 128 : 40, su = skin ? 100 : 200, sv = skin ? 168 : 40;
    uint8_t* p = bytes.data();
    if (code == 0x501) {
      img.ppu8Plane[0] = p, img.pi32Pitch[0] = 2 * w;
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; x += 2) {
          uint8_t* q = p + y * 2 * w + 2 * x;
          const bool s = y % 8 == 0 && x % 8 == 0;
          q[0] = s ? sy : 40, q[1] = s ? su : 200, q[2] = 40, q[3] = s ? sv : 40;
        }
      }
      return;
    }
    img.ppu8Plane[0] = p, img.pi32Pitch[0] = w;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) p[y * w + x] = (y % 8 == 0 && x % 8 == 0) ? sy : 40;
    }
    uint8_t* c = p + w * h;
    const int32_t ch = (h + 1) / 2;
    if (code == 0x601) {
      img.ppu8Plane[1] = c, img.ppu8Plane[2] = c + (w / 2) * ch, img.pi32Pitch[1] = img.pi32Pitch[2] = w / 2;
      for (int32_t i = 0; i < (w / 2) * ch; ++i) {
        const bool s = (i / (w / 2)) % 8 == 0 && (i % (w / 2)) % 8 == 0;
        img.ppu8Plane[1][i] = s ? su : 200, img.ppu8Plane[2][i] = s ? sv : 40;
      }
      return;
    }
    img.ppu8Plane[1] = c, img.pi32Pitch[1] = w;
    for (int32_t r = 0; r < ch; ++r) {
      for (int32_t j = 0; j < w / 2; ++j) {
        const bool s = r % 8 == 0 && j % 8 == 0;
        const uint8_t u = s ? su : 200, v = s ? sv : 40;
        c[r * w + 2 * j] = code == 0x802 ? v : u, c[r * w + 2 * j + 1] = code == 0x802 ? u : v;
      }
    }
  }
};

struct Mask {
  std::vector<uint8_t> px;
  VegMaskPlane m{};
  Mask(int32_t w, int32_t h) : px(static_cast<size_t>((w + 3) & ~3) * h, 77) {
    m = {px.data(), (w + 3) & ~3, w, h};
  }
  uint8_t at(int32_t x, int32_t y) const { return px[y * m.lPitch + x]; }
};

TEST(VegLutMask, EachLayoutSamplesEveryEighthPixel) {
  // 1920 x 1080 to 240 x 135: steps of 8; the 4:2:0 cells leave row 134, which takes row 133.
  for (uint32_t code : {0x501u, 0x801u, 0x802u, 0x601u}) {
    Frame f(code, 1920, 1080, true);
    Mask m(240, 135);
    SoftenMaskHandle* h = LIB(velmora_skinsoften_msk_init)(nullptr, 1920, 1080);
    ASSERT_NE(h, nullptr);
    VSVL_OFFSCREEN interior = f.img;
    interior.u32PixelFormat = code == 0x501 ? VEG_MSK_YUYV : code == 0x801 ? VEG_MSK_NV12 : code == 0x802 ? VEG_MSK_NV21 : VEG_MSK_I420;
    ASSERT_EQ(LIB(VSE_Image_AllSkinExtract_LoopupTable)(h->pLut, &interior, &m.m, nullptr), 0) << code;
    for (int32_t y = 0; y < 135; ++y) {
      for (int32_t x = 0; x < 240; ++x) {
        ASSERT_EQ(m.at(x, y), 255) << code << " at " << x << "," << y;
      }
    }
    EXPECT_EQ(LIB(velmora_skinsoften_msk_uninit)(h), 0);
  }
}

TEST(VegLutMask, SequenceAveragesFromTheThirdFrame) {
  SoftenMaskHandle* h = LIB(velmora_skinsoften_msk_init)(nullptr, 320, 240);
  ASSERT_NE(h, nullptr);
  Frame skin(0x801, 320, 240, true), none(0x801, 320, 240, false);
  Mask m(40, 30);
  // Frames 0, 1, 2: skin, no skin, skin. The first two are not averaged; the third is
  // (the 17 x 17 box filter's mean of 255 is 254).
  const uint8_t expect[3] = {254, 0, 126};
  const Frame* frames[3] = {&skin, &none, &skin};
  for (int32_t k = 0; k < 3; ++k) {
    ASSERT_EQ(LIB(velmora_skinsoften_msk_process_all_img)(h, &frames[k]->img, &m.m, k), 0);
    EXPECT_EQ(m.at(20, 15), expect[k]) << "frame " << k;
  }
  // A layout this layer does not read: 1, and the previous mask stays.
  Frame odd = skin;
  odd.img.u32PixelFormat = 0x502;
  EXPECT_EQ(LIB(velmora_skinsoften_msk_process_all_img)(h, &odd.img, &m.m, 3), 1);
  ASSERT_EQ(LIB(velmora_skinsoften_msk_process_all_img)(h, &none.img, &m.m, 4), 0);
  EXPECT_EQ(m.at(20, 15), 62);  // (126 + 0) >> 1, box-filtered
  // Frame counter 0 starts a new sequence: skin is not averaged with the mask before it.
  ASSERT_EQ(LIB(velmora_skinsoften_msk_process_all_img)(h, &skin.img, &m.m, 0), 0);
  EXPECT_EQ(m.at(20, 15), 254);
  // Records that do not cover their size are refused.
  Frame bad = skin;
  bad.img.pi32Pitch[1] = 100;
  EXPECT_EQ(LIB(velmora_skinsoften_msk_process_all_img)(h, &bad.img, &m.m, 5), 1);
  EXPECT_EQ(LIB(velmora_skinsoften_msk_process_all_img)(nullptr, &skin.img, &m.m, 0), 2);
  EXPECT_EQ(LIB(velmora_skinsoften_msk_uninit)(h), 0);
  EXPECT_EQ(LIB(velmora_skinsoften_msk_uninit)(nullptr), 2);
}

TEST(VegLutMask, YuyvChromaComesFromThePairHoldingTheSample) {
  // 36 x 2 to 4 x 1: step 9, samples at columns 0, 9, 18, 27; odd columns take the chroma of their pair.
  std::vector<uint8_t> px(36 * 2 * 2, 0);
  for (int32_t x = 0; x < 36; x += 2) {
    uint8_t* q = &px[2 * x];
    q[0] = q[2] = 128, q[1] = (x == 8 || x == 18) ? 100 : 200, q[3] = (x == 8 || x == 18) ? 168 : 40;
  }
  memcpy(&px[72], &px[0], 72);
  VSVL_OFFSCREEN im{};
  im.u32PixelFormat = VEG_MSK_YUYV, im.i32Width = 36, im.i32Height = 2, im.ppu8Plane[0] = px.data(), im.pi32Pitch[0] = 72;
  Mask m(4, 1);
  ASSERT_EQ(LIB(VSE_Image_AllSkinExtract_LoopupTable)(nullptr, &im, &m.m, nullptr), 0);
  // Output pair 0 (columns 0, 9) takes source pair 0's chroma, not that of pair 8 which
  // holds column 9; output pair 1 (columns 18, 27) takes pair 18's, not pair 26's.
  const uint8_t off = Lookup(128, 200, 40);
  EXPECT_NE(off, 255);
  EXPECT_EQ(std::vector<uint8_t>(m.px.begin(), m.px.begin() + 4), (std::vector<uint8_t>{off, off, 255, 255}));
}

TEST(VegLutMask, FaceListLimitsTheLookup) {
  Frame f(0x501, 64, 64, true);
  f.img.u32PixelFormat = VEG_MSK_YUYV;
  Mask m(8, 8);
  const VegFaceList empty{nullptr, 0};
  ASSERT_EQ(LIB(VSE_Image_AllSkinExtract_LoopupTable)(nullptr, &f.img, &m.m, &empty), 0);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(m.at(x, y), 0);
  }
  const Rect faces[2] = {{16, 16, 32, 24}, {24, 8, 40, 40}};
  const VegFaceList list{faces, 2};
  ASSERT_EQ(LIB(VSE_Image_AllSkinExtract_LoopupTable)(nullptr, &f.img, &m.m, &list), 0);
  EXPECT_EQ(m.at(2, 1), 255);  // rectangle (2, 1) .. (5, 5) in mask pixels
  EXPECT_EQ(m.at(1, 1), 0);
  EXPECT_EQ(m.at(2, 5), 0);
}

TEST(VegLutMask, EdgeFeatheringStaysInsideTheMask) {
  Mask m(12, 10);
  std::fill(m.px.begin(), m.px.end(), 0);
  for (int32_t y = 2; y < 6; ++y) {
    for (int32_t x = 3; x < 9; ++x) m.px[y * m.m.lPitch + x] = 40;
  }
  EXPECT_EQ(LIB(smoothMskEdge)(&m.m, 3, 2, 9, 6), 4);
  EXPECT_EQ(m.at(2, 3), 36);  // left: v - 4, v - 8
  EXPECT_EQ(m.at(1, 3), 32);
  EXPECT_EQ(m.at(0, 3), 0);   // at most min(left, 64) - 1 columns
  EXPECT_EQ(m.at(5, 6), 40);  // below: v, then v - 4, ...
  EXPECT_EQ(m.at(5, 7), 36);
  EXPECT_EQ(m.at(5, 9), 28);
  EXPECT_GT(m.at(9, 3), 0);   // right: smoothed from the column to the left
  // A rectangle at the mask's edges reads clamped neighbours only.
  Mask e(4, 4);
  EXPECT_EQ(LIB(smoothMskEdge)(&e.m, 0, 0, 4, 4), 0);
}

// The feathering against its four steps on random masks and rectangles, masks larger than the 64
// pixels a side may reach: above (rows smoothed from the row below, going up), left (v - 4k while
// above 0), right (columns smoothed from the column to their left), below (v, then v - 4k while above
// 0); neighbours past the mask's edges read the nearest pixel.
TEST(VegLutMask, EdgeFeatheringEqualsItsStepsOnRandomMasks) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto U = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    const int32_t W = U(4, 150), H = U(4, 150);
    Mask m(W, H);
    for (auto& v : m.px) v = static_cast<uint8_t>(U(0, 255));
    const int32_t left = U(1, W - 1), right = U(left + 1, W), top = U(0, H - 2), bottom = U(top + 1, H);
    std::vector<int32_t> r(static_cast<size_t>(W) * H);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) r[y * W + x] = m.at(x, y);
    auto at = [&](int32_t x, int32_t y) { return r[std::min(std::max(y, 0), H - 1) * W + std::min(std::max(x, 0), W - 1)]; };
    for (int32_t x = left; x < right; ++x)
      for (int32_t y = top, n = 0; n < std::min(top, 64); --y, ++n)
        r[y * W + x] = (at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1) + 3) >> 2;
    for (int32_t y = 0; y < H; ++y) {
      const int32_t v = r[y * W + left];
      for (int32_t k = 1; k <= std::min(left, 64) - 1 && v - 4 * k > 0; ++k) r[y * W + left - k] = v - 4 * k;
    }
    for (int32_t x = right; x < right + std::min(W - right, 64); ++x)
      for (int32_t y = 0; y < H; ++y) r[y * W + x] = (at(x - 1, y - 1) + 2 * at(x - 1, y) + at(x - 1, y + 1) + 3) >> 2;
    const int32_t rows = std::min(H - bottom, 64);
    for (int32_t x = left; x < right; ++x) {
      const int32_t v = r[(bottom - 1) * W + x];
      for (int32_t k = 0; k < rows && (k == 0 || v - 4 * k > 0); ++k) r[(bottom + k) * W + x] = v - 4 * k;
    }
    EXPECT_EQ(LIB(smoothMskEdge)(&m.m, left, top, right, bottom), rows);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        ASSERT_EQ(m.at(x, y), r[y * W + x]) << W << " x " << H << " rect " << left << "," << top << "," << right << ","
                                            << bottom << " at " << x << "," << y;
  }
}

// The I420 reduction against its sampling rule: luma pixel by pixel, U and V at half the rows and
// columns, each at clamp((128 + i x step) >> 8) in 8.8 fixed point; and its refusals.
TEST(VegLutMask, I420ReductionSamplesTheNearestPixels) {
  struct I420 {
    std::vector<uint8_t> px;
    VSVL_OFFSCREEN o{};
    I420(int32_t w, int32_t h) : px(static_cast<size_t>(w) * h * 3 / 2) {
      o.u32PixelFormat = VEG_MSK_I420, o.i32Width = w, o.i32Height = h;
      o.ppu8Plane[0] = px.data(), o.ppu8Plane[1] = px.data() + w * h, o.ppu8Plane[2] = o.ppu8Plane[1] + w * h / 4;
      o.pi32Pitch[0] = w, o.pi32Pitch[1] = o.pi32Pitch[2] = w / 2;
    }
    uint8_t at(int p, int32_t x, int32_t y) const { return o.ppu8Plane[p][y * o.pi32Pitch[p] + x]; }
  };
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto U = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    const int32_t W = 2 * U(4, 60), H = 2 * U(4, 60), dw = 2 * U(2, W / 2), dh = 2 * U(2, H / 2);
    I420 src(W, H), dst(dw, dh);
    for (auto& v : src.px) v = static_cast<uint8_t>(U(0, 255));
    std::fill(dst.px.begin(), dst.px.end(), 0);
    ASSERT_EQ(LIB(_ZoomOut_I420_Simple)(&src.o, &dst.o), 0);
    const int32_t sx = (W << 8) / dw, sy = (H << 8) / dh;
    auto pick = [](int32_t i, int32_t step, int32_t n) { return std::min(std::max((128 + i * step) >> 8, 0), n - 1); };
    for (int32_t y = 0; y < dh; ++y)
      for (int32_t x = 0; x < dw; ++x)
        ASSERT_EQ(dst.at(0, x, y), src.at(0, pick(x, sx, W), pick(y, sy, H))) << W << "x" << H << " to " << dw << "x" << dh;
    for (int p = 1; p < 3; ++p)
      for (int32_t y = 0; y < dh / 2; ++y)
        for (int32_t x = 0; x < dw / 2; ++x)
          ASSERT_EQ(dst.at(p, x, y), src.at(p, pick(x, sx, W / 2), pick(y, sy, H / 2))) << "plane " << p;
  }
  I420 a(16, 16), b(8, 8);
  VSVL_OFFSCREEN nv = b.o;
  nv.u32PixelFormat = 0x801;
  EXPECT_EQ(LIB(_ZoomOut_I420_Simple)(&a.o, &nv), 2);
  EXPECT_EQ(LIB(_ZoomOut_I420_Simple)(nullptr, &b.o), 2);
}

}  // namespace
