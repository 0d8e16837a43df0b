// Non-local-means filter, whitening and chroma stretch of the preview soften
// engine, through the shared library.
#include <string.h>

#include <random>
#include <vector>

#include "retouch_lib.h"
#include "veg_nlfilter.h"

namespace {

const int32_t* Weights() { return vfstest::Exported<const int32_t*>("g_pNLWeightTable"); }
const uint8_t* NoiseTable() { return vfstest::Exported<const uint8_t*>("g_pDefNoiseTable"); }

TEST(VegNlFilter, TablesFollowTheirRules) {
  const int32_t head[31] = {16, 15, 14, 13, 12, 12, 11, 10, 10, 9, 9, 8, 8, 7, 7, 6,
                            6,  6,  5,  5,  5,  4,  4,  4,  4, 3, 3, 3, 3, 3, 2};
  for (int i = 0; i < 31; ++i) EXPECT_EQ(Weights()[i], head[i]) << i;
  for (int i = 30; i < 64; ++i) EXPECT_EQ(Weights()[i], i < 38 ? 2 : i < 56 ? 1 : 0) << i;
  const int noise[][2] = {{0, 1}, {15, 1}, {16, 2}, {63, 4}, {64, 5}, {79, 8}, {80, 9}, {95, 16}, {96, 17}, {143, 64}, {255, 64}};
  for (const auto& n : noise) EXPECT_EQ(NoiseTable()[n[0]], n[1]) << n[0];
  // Every entry by its luma range: 1 + Y/16, 5 + (Y - 64)/4, 9 + (Y - 80)/2, Y - 79, then 64.
  for (int y = 0; y < 256; ++y) {
    const int want = y < 64 ? 1 + y / 16 : y < 80 ? 5 + (y - 64) / 4 : y < 96 ? 9 + (y - 80) / 2 : y < 144 ? y - 79 : 64;
    EXPECT_EQ(NoiseTable()[y], want) << y;
  }
}


TEST(VegNlFilter, StateTablesAndUpdates) {
  VegEngine e{};
  e.lMode = 1;
  NlFilterState* st = LIB(flt_nl_init)(&e);
  ASSERT_NE(st, nullptr);
  const int chroma[][2] = {{0, 255}, {1, 254}, {50, 198}, {96, 156}, {100, 153}};
  for (const auto& c : chroma) EXPECT_EQ(st->lChromaTable[c[0]], c[1]) << c[0];
  EXPECT_EQ(st->lSoftenTable[50], 256);
  EXPECT_EQ(st->lSoftenTable[60], 368);
  EXPECT_EQ(st->lSoftenTable[100], 1024);
  EXPECT_EQ(st->lWhiteTable[100], 150);
  EXPECT_EQ(st->lChromaFactor, 156);
  EXPECT_EQ(st->lSoftenStrength, 368);
  EXPECT_EQ(st->lWhiteStrength, 128);
  EXPECT_EQ(st->lChromaLevel, 0);
  EXPECT_EQ(st->lDetailLevel, 1);
  const int32_t search1[4] = {3, 3, 5, 5};
  for (int l = 0; l < 4; ++l) {
    EXPECT_EQ(st->lSearchSize[l], search1[l]);
    EXPECT_EQ(st->lBlockSize[l], 8);
    EXPECT_EQ(st->lFilterConst[l], 10240);
  }
  LIB(paramUpdateNL)(st, 40, 30, 100);
  EXPECT_EQ(st->lSoftenStrength, 40 * 40 * 256 / 2500);
  EXPECT_EQ(st->lWhiteStrength, 45);
  EXPECT_EQ(st->lChromaFactor, 153);
  LIB(paramUpdateNL)(st, 101, 101, 101);  // above 100: each part kept
  EXPECT_EQ(st->lChromaLevel, 100);
  EXPECT_EQ(st->lSoftenStrength, 40 * 40 * 256 / 2500);
  LIB(paramUpdateNL)(st, 0, 0, 0);
  EXPECT_EQ(st->lChromaLevel, 0);
  LIB(flt_nl_unInit)(st);
  e.lMode = 0;
  st = LIB(flt_nl_init)(&e);
  for (int l = 0; l < 4; ++l) EXPECT_EQ(st->lSearchSize[l], 3);
  LIB(flt_nl_unInit)(st);
  EXPECT_EQ(LIB(flt_nl_init)(nullptr), nullptr);
  EXPECT_NEAR(LIB(tableExp)(-0.510825f), 0.6f, 1e-5);
}

struct Plane {
  int32_t w, h, pad;
  std::vector<uint8_t> px;
  VSVL_OFFSCREEN v{};
  Plane(int32_t width, int32_t height, uint8_t fill, int32_t border = 4)
      : w(width), h(height), pad(border), px(static_cast<size_t>(width + 2 * border) * (height + 2 * border), fill) {
    v.i32Width = w, v.i32Height = h, v.pi32Pitch[0] = w + 2 * pad;
    v.ppu8Plane[0] = px.data() + pad * v.pi32Pitch[0] + pad;
  }
  uint8_t& at(int32_t x, int32_t y) { return v.ppu8Plane[0][y * v.pi32Pitch[0] + x]; }
};

struct Map {
  std::vector<uint8_t> px;
  VegMask m{};
  Map(int32_t w, int32_t h, uint8_t fill, int32_t scale = 8) : px(static_cast<size_t>(w) * h, fill) {
    m = {px.data(), w, h, w, scale};
  }
};

// The whole-pyramid driver with one level: nothing at or below the detail level is filtered, so
// level 0 goes to the destination's luma as it is, from its first row and column on (the output
// border is 0), into a luma plane and into the Y bytes of YUYV.
TEST(VegNlFilter, ProcessWithOneLevelCopiesLevelZeroBack) {
  VegEngine e{};
  e.lMode = 1;
  NlFilterState* st = LIB(flt_nl_init)(&e);
  ASSERT_NE(st, nullptr);
  Plane level(16, 8, 0), scratch(16, 8, 0);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) level.at(x, y) = static_cast<uint8_t>(1 + x * 13 + y * 29);
  Map noise(2, 1, 2);
  for (const uint32_t format : {0x802u, 0x501u}) {
    const int32_t step = format == 0x501 ? 2 : 1;
    std::vector<uint8_t> out(static_cast<size_t>(16 * step) * 8, 200);
    VSVL_OFFSCREEN dst{};
    dst.u32PixelFormat = format, dst.i32Width = 16, dst.i32Height = 8;
    dst.ppu8Plane[0] = out.data(), dst.pi32Pitch[0] = 16 * step;
    LIB(flt_nl_process)(st, &level.v, 1, &scratch.v, nullptr, &dst, &noise.m);
    for (int32_t y = 0; y < 8; ++y) {
      for (int32_t x = 0; x < 16; ++x) {
        EXPECT_EQ(out[y * 16 * step + x * step], level.at(x, y)) << std::hex << format << " at " << x << "," << y;
        if (step == 2) {
          EXPECT_EQ(out[y * 32 + 2 * x + 1], 200) << "chroma byte at " << x << "," << y;
        }
      }
    }
  }
  LIB(flt_nl_unInit)(st);
}

TEST(VegNlFilter, NoiseMapFromMaskLumaAndStrength) {
  Plane level(4, 2, 200);
  level.at(1, 0) = 10;  // T = 1
  Map mask(4, 2, 255), noise(4, 2, 0);
  mask.px[2] = 0;
  LIB(loadNoise)(&mask.m, &noise.m, 1024, 1, &level.v, NoiseTable());
  EXPECT_EQ(noise.px[0], 255);                    // 1024 x 64 x 255 >> 16
  EXPECT_EQ(noise.px[1], (1024 * 1 * 255) >> 16);  // 3
  EXPECT_EQ(noise.px[2], 1);                      // no mask: never 0
  LIB(loadNoise)(&mask.m, &noise.m, 0, 1, &level.v, NoiseTable());
  EXPECT_EQ(noise.px, std::vector<uint8_t>(8, 1));
}

TEST(VegNlFilter, BlockFilterWeights) {
  // A flat block: every candidate weighs 16; 3 x 3: wsum 144, 5 x 5: wsum 272 (65536 / 272 = 240).
  for (int32_t search : {3, 5}) {
    Plane src(8, 8, 100), dst(8, 8, 0);
    Map noise(1, 1, 2);
    LIB(fltImgNL)(&src.v, &dst.v, 8, 8, search, 8, &noise.m, 10240, Weights());
    const int32_t wsum = search == 3 ? 144 : 272;
    EXPECT_EQ(dst.at(3, 3), (wsum * 100 * (65536 / wsum)) >> 16) << search;
  }
  // Noise 1: the block is copied.
  Plane src(16, 8, 0), dst(16, 8, 7);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 16; ++x) src.at(x, y) = static_cast<uint8_t>(x * 13 + y * 7);
  }
  Map one(2, 1, 1);
  LIB(fltImgNL)(&src.v, &dst.v, 8, 8, 5, 8, &one.m, 10240, Weights());
  for (int32_t y = 0; y < 8; ++y) EXPECT_EQ(memcmp(&dst.at(0, y), &src.at(0, y), 16), 0);
  // A candidate with SAD 16320 at k = 5120 weighs 0 (no wrap-around): a checkerboard
  // shifted by one pixel differs by 255 everywhere.
  Plane board(8, 8, 0, 8), out(8, 8, 0, 8);
  for (int32_t y = -8; y < 16; ++y) {
    for (int32_t x = -8; x < 16; ++x) board.v.ppu8Plane[0][y * board.v.pi32Pitch[0] + x] = ((x + y) & 1) ? 255 : 0;
  }
  EXPECT_EQ(LIB(sad8x8)(&board.at(0, 0), &board.at(1, 0), board.v.pi32Pitch[0]), 16320);
  Map two(1, 1, 2);
  LIB(fltImgNL)(&board.v, &out.v, 8, 8, 3, 8, &two.m, 10240, Weights());
  // Diagonal candidates match exactly (weight 16), the axis ones weigh 0.
  const int32_t v = (16 * 5 * 255 * (65536 / 80)) >> 16;
  EXPECT_EQ(out.at(1, 0), v > 255 ? 255 : v);
  EXPECT_EQ(out.at(0, 0), 0);
}

TEST(VegNlFilter, WhiteningOfTheCoarsestLevel) {
  Plane img(6, 3, 200);
  std::vector<uint8_t> m = {255, 0, 0, 0};  // 2 x 2: only (0, 0) is skin
  VegMask mask{m.data(), 2, 2, 2, 8};
  img.at(4, 0) = 200;
  LIB(skinWhiten)(&img.v, &mask, 150);
  EXPECT_EQ(img.at(0, 0), 224);  // t 149, a 116
  EXPECT_EQ(img.at(5, 0), 199);  // right of the mask width: the last column's (mask 0) strength
  EXPECT_EQ(img.at(0, 1), 199);  // mask 0: one step darker
  EXPECT_EQ(img.at(0, 2), 199);  // below the mask: its last row
}

TEST(VegNlFilter, ChromaStretchChangesOnlyU) {
  VegEngine e{};
  NlFilterState* st = LIB(flt_nl_init)(&e);
  ASSERT_NE(st, nullptr);
  e.pNlState = st;
  LIB(paramUpdateNL)(st, 200, 200, 100);  // A = 153
  const struct {
    void (*fn)(const VegEngine*, VSVL_OFFSCREEN*, const VegMask*);
    int uOffset;
    bool planar;
  } cases[] = {{LIB(UVStretchNV12), 0, false}, {LIB(UVStretchNV21), 1, false}, {LIB(UVStretchI420), 0, true}};
  for (const auto& c : cases) {
    std::vector<uint8_t> y(16 * 4, 50), uv(16 * 2, 100), vp(8 * 2, 100);
    VSVL_OFFSCREEN img{};
    img.i32Width = 16, img.i32Height = 4;
    img.ppu8Plane[0] = y.data(), img.pi32Pitch[0] = 16;
    img.ppu8Plane[1] = uv.data(), img.pi32Pitch[1] = c.planar ? 8 : 16;
    img.ppu8Plane[2] = vp.data(), img.pi32Pitch[2] = 8;
    std::vector<uint8_t> m = {255, 0};  // scale 8: columns 0..7 skin, 8..15 none
    VegMask mask{m.data(), 2, 1, 2, 8};
    if (c.planar) std::fill(uv.begin(), uv.begin() + 16, 100), uv[4] = 128;
    else uv[8 + c.uOffset] = 128;
    c.fn(&e, &img, &mask);
    if (c.planar) {
      EXPECT_EQ(uv[0], 110);  // A 153, U 100, m 255: u' 111, U' 110
      EXPECT_EQ(uv[4], 127);  // mask 0, U 128: one step down
      EXPECT_EQ(vp, std::vector<uint8_t>(16, 100));
    } else {
      EXPECT_EQ(uv[c.uOffset], 110);
      EXPECT_EQ(uv[8 + c.uOffset], 127);
      EXPECT_EQ(uv[1 - c.uOffset], 100);  // V unchanged
    }
  }
  LIB(paramUpdateNL)(st, 200, 200, 0);  // chroma off
  std::vector<uint8_t> y(16, 0), uv(16, 90);
  VSVL_OFFSCREEN img{};
  img.i32Width = 16, img.i32Height = 1, img.ppu8Plane[0] = y.data(), img.ppu8Plane[1] = uv.data(), img.pi32Pitch[1] = 16;
  std::vector<uint8_t> m = {255, 255};
  VegMask mask{m.data(), 2, 1, 2, 8};
  LIB(UVStretchNV12)(&e, &img, &mask);
  EXPECT_EQ(uv, std::vector<uint8_t>(16, 90));
  LIB(flt_nl_unInit)(st);
}

// The chroma stretch of every layout against its per-pair rule on random frames and masks of the
// scales 1, 2, 4 and 8, frames wide enough for the tuned rows: m from the mask cell of (x >> ls, y >> ls),
// u' = (A U + ((256 - A) << 7)) >> 8, U := (U (255 - m) + m u') >> 8; V stays.
TEST(VegNlFilter, ChromaStretchEqualsItsRuleAtEveryMaskScale) {
  VegEngine e{};
  NlFilterState* st = LIB(flt_nl_init)(&e);
  ASSERT_NE(st, nullptr);
  e.pNlState = st;
  void (*const fns[3])(const VegEngine*, VSVL_OFFSCREEN*, const VegMask*) = {LIB(UVStretchNV12), LIB(UVStretchNV21),
                                                                            LIB(UVStretchI420)};
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto U = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    const int layout = static_cast<int>(seed % 3), ls = static_cast<int>((seed / 3) % 4);
    const int32_t W = 2 * U(8, 120), H = 2 * U(1, 12), scale = 1 << ls;
    const int32_t mw = (W + scale - 1) / scale, mh = (H + scale - 1) / scale;
    LIB(paramUpdateNL)(st, 200, 200, U(1, 100));
    const int32_t A = st->lChromaFactor;
    std::vector<uint8_t> y(static_cast<size_t>(W) * H, 50), c1(static_cast<size_t>(W) * H / 2), c2(static_cast<size_t>(W) * H / 4);
    for (auto& v : c1) v = static_cast<uint8_t>(U(0, 255));
    for (auto& v : c2) v = static_cast<uint8_t>(U(0, 255));
    std::vector<uint8_t> m(static_cast<size_t>(mw) * mh);
    for (auto& v : m) v = static_cast<uint8_t>(U(0, 3) == 0 ? 0 : U(0, 255));
    VSVL_OFFSCREEN img{};
    img.i32Width = W, img.i32Height = H;
    img.ppu8Plane[0] = y.data(), img.pi32Pitch[0] = W;
    img.ppu8Plane[1] = c1.data(), img.pi32Pitch[1] = layout == 2 ? W / 2 : W;
    img.ppu8Plane[2] = c2.data(), img.pi32Pitch[2] = W / 2;
    std::vector<uint8_t> want1 = c1;
    const std::vector<uint8_t> want2 = c2;
    for (int32_t r = 0; r < H / 2; ++r) {
      for (int32_t k = 0; k < W / 2; ++k) {
        const int32_t mv = m[((2 * r) >> ls) * mw + ((2 * k) >> ls)];
        uint8_t& u = layout == 2 ? want1[r * (W / 2) + k] : want1[r * W + 2 * k + (layout == 1 ? 1 : 0)];
        const int32_t up = (A * u + ((256 - A) << 7)) >> 8;
        u = static_cast<uint8_t>((u * (255 - mv) + mv * up) >> 8);
      }
    }
    VegMask mask{m.data(), mw, mh, mw, scale};
    fns[layout](&e, &img, &mask);
    EXPECT_EQ(c1, want1) << "layout " << layout << " scale " << scale << " " << W << " x " << H;
    EXPECT_EQ(c2, want2) << "layout " << layout;
  }
  LIB(flt_nl_unInit)(st);
}

}  // namespace
