// Complexion pass: the whitening and ruddy units, the bronzer, and the public
// entry with the foundation moving the skin towards its colour.
#include <string.h>

#include <cmath>

#include <random>

#include "mcv_resize.h"
#include "rt31_mask.h"

#include "vfs_engine.h"
#include "vfs_test_support.h"
#include "vfs_tone.h"

namespace {

using vfstest::Engine;

TEST(VfsComplexion, BrighteningCurveBeforeAndAfterBlending) {
  int32_t A[256];
  ASSERT_EQ(_GetBezierCurve(nullptr, 0, 0, 100, 250, 250, 255, A), 0);
  EXPECT_EQ(A[50], 105);
  EXPECT_EQ(A[100], 175);
  EXPECT_EQ(A[200], 246);
  EXPECT_EQ(A[250], 255);
  EXPECT_EQ(A[255], 255);
  // Level 50: w = 30, a = 76; A[100] blends to 122. Seen on a YUYV pair under a full mask.
  uint8_t px[4] = {100, 128, 50, 128};
  const uint8_t mk[2] = {255, 255};
  VFS_OFFSCREEN img{};
  img.lWidth = 2, img.lHeight = 1, img.u32Format = RT31_FMT_YUYV, img.lPitch = 4, img.pData = px;
  ImgMask m{const_cast<uint8_t*>(mk), 2, 2, 1, {0, 0, 2, 1}};
  ASSERT_EQ(RT31SkinWhitenByMaskEx(nullptr, &img, &img, &m, 30, 0), 0);
  EXPECT_EQ(px[0], (122 * 255 + 100 * 1) >> 8);
  EXPECT_EQ(px[2], ((((105 * 76 + 50 * 180) >> 8) * 255) + 50) >> 8);
}

TEST(VfsComplexion, RuddyStepsOfPairsAndBlocks) {
  // YUYV pair, q = 80 (r 204, t 203): U 100 -> 109 (capped), V 150 -> 154.
  uint8_t px[4] = {120, 100, 120, 150};
  const uint8_t mk[2] = {255, 255};
  VFS_OFFSCREEN img{};
  img.lWidth = 2, img.lHeight = 1, img.u32Format = RT31_FMT_YUYV, img.lPitch = 4, img.pData = px;
  ImgMask m{const_cast<uint8_t*>(mk), 2, 2, 1, {0, 0, 2, 1}};
  ASSERT_EQ(RT31SkinWhitenByMaskEx(nullptr, &img, &img, &m, 0, 80), 0);
  EXPECT_EQ(px[1], 109);
  EXPECT_EQ(px[3], 154);
  EXPECT_EQ(px[0], 120);
  // NV21 of odd width 41: V 240 rises by 4 in every column; the last luma column stays.
  for (uint32_t code : {RT31_FMT_YUV420VU, RT31_FMT_YUV420LP}) {
    const int32_t w = 41, h = 4;
    std::vector<uint8_t> y(w * h, 90), c(42 * 2, 0), mask(w * h, 255);
    for (int i = 0; i < 84; i += 2) c[i + (code == RT31_FMT_YUV420VU ? 0 : 1)] = 240, c[i + (code == RT31_FMT_YUV420VU ? 1 : 0)] = 128;
    VFS_OFFSCREEN f{};
    f.lWidth = w, f.lHeight = h, f.u32Format = code;
    f.ppu8Plane[0] = y.data(), f.pi32Pitch[0] = w, f.ppu8Plane[1] = c.data(), f.pi32Pitch[1] = 42;
    ImgMask fm{mask.data(), w, w, h, {0, 0, w, h}};
    ASSERT_EQ(RT31SkinWhitenByMaskEx(nullptr, &f, &f, &fm, 50, 100), 0);
    const int vOff = code == RT31_FMT_YUV420VU ? 0 : 1;
    for (int b = 0; b < 20; ++b) {
      for (int row = 0; row < 2; ++row) ASSERT_EQ(c[row * 42 + 2 * b + vOff], 244) << code << " block " << b;
    }
    EXPECT_GT(y[0], 90);
    EXPECT_EQ(y[40], 90);
  }
  VFS_OFFSCREEN other = img;
  other.u32Format = RT31_FMT_UYVY;
  EXPECT_EQ(RT31SkinWhitenByMaskEx(nullptr, &other, &other, &m, 30, 0), -101);
}

// The ruddy steps of a pixel pair (w = 0 keeps the luma), each unit against the
// rule: t = (S x r) >> 9 of its two mask bytes, U below 128 up by at most 9, V
// above 128 up by at most 4. A V near 255 saturates instead of wrapping to 0.
TEST(VfsComplexion, RuddyStepsOfEachPairAgainstTheRule) {
  const struct {
    uint8_t U, V, m0, m1;
  } units[] = {{100, 150, 255, 255}, {128, 128, 255, 255}, {127, 129, 255, 255}, {0, 255, 255, 255},
               {60, 200, 10, 0},     {120, 140, 0, 0},     {90, 252, 255, 255},  {110, 250, 128, 64},
               {0, 200, 21, 0}};  // U 0 with t 10 (q 100): 77 x 10 >> 8 = 3, a step below the cap
  constexpr int n = sizeof(units) / sizeof(units[0]);
  for (int q : {80, 40, 100}) {
    std::vector<uint8_t> px(4 * n), mk(2 * n);
    for (int i = 0; i < n; ++i) {
      px[4 * i] = 120, px[4 * i + 1] = units[i].U, px[4 * i + 2] = 60, px[4 * i + 3] = units[i].V;
      mk[2 * i] = units[i].m0, mk[2 * i + 1] = units[i].m1;
    }
    VFS_OFFSCREEN img{};
    img.lWidth = 2 * n, img.lHeight = 1, img.u32Format = RT31_FMT_YUYV, img.lPitch = 4 * n, img.pData = px.data();
    ImgMask m{mk.data(), 2 * n, 2 * n, 1, {0, 0, 2 * n, 1}};
    ASSERT_EQ(RT31SkinWhitenByMaskEx(nullptr, &img, &img, &m, 0, q), 0);
    const int r = 255 * q / 100 > 255 ? 255 : 255 * q / 100;
    for (int i = 0; i < n; ++i) {
      const int t = ((units[i].m0 + units[i].m1) * r) >> 9;
      int U = units[i].U, V = units[i].V;
      if (U < 128) {
        const int dU = (((128 - U) + ((U * 102 - 13056) >> 8)) * t) >> 8;
        U += dU < 0 ? 0 : (dU < 9 ? dU : 9);
      }
      if (V > 128) {
        const int dV = (((128 - V) + ((V * 332 - 42496) >> 8)) * t) >> 8;
        V += dV < 0 ? 0 : (dV < 4 ? dV : 4);
        V = V > 255 ? 255 : V;
      }
      EXPECT_EQ(px[4 * i + 1], U) << "q " << q << " unit " << i;
      EXPECT_EQ(px[4 * i + 3], V) << "q " << q << " unit " << i;
      EXPECT_EQ(px[4 * i], 120) << "q " << q << " unit " << i;
      EXPECT_EQ(px[4 * i + 2], 60) << "q " << q << " unit " << i;
    }
  }
}

// The ruddy steps of the 4:2:0 blocks, each against the rule with its own four mask bytes:
// t = (S x r) >> 10 of the two luma rows' pairs under the block; w = 0 keeps the luma.
TEST(VfsComplexion, RuddyStepsOfEachBlockTakeItsFourMaskBytes) {
  for (uint32_t seed = 1; seed <= 4; ++seed)
  for (uint32_t code : {RT31_FMT_YUV420LP, RT31_FMT_YUV420VU}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed * 7919 + (code & 0xFFFF));
    auto U = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    const int32_t w = 38, h = 6, q = 100;
    std::vector<uint8_t> y(w * h), c(w * h / 2), mask(w * h);
    for (auto& v : y) v = static_cast<uint8_t>(U(16, 235));
    for (auto& v : c) v = static_cast<uint8_t>(U(0, 255));
    for (auto& v : mask) v = static_cast<uint8_t>(U(0, 3) == 0 ? 0 : U(0, 60));
    const std::vector<uint8_t> y0 = y, c0 = c;
    VFS_OFFSCREEN f{};
    f.lWidth = w, f.lHeight = h, f.u32Format = code;
    f.ppu8Plane[0] = y.data(), f.pi32Pitch[0] = w, f.ppu8Plane[1] = c.data(), f.pi32Pitch[1] = w;
    ImgMask fm{mask.data(), w, w, h, {0, 0, w, h}};
    ASSERT_EQ(RT31SkinWhitenByMaskEx(nullptr, &f, &f, &fm, 0, q), 0);
    EXPECT_EQ(y, y0);
    const int r = 255, uOff = code == RT31_FMT_YUV420VU ? 1 : 0;
    for (int32_t j = 0; j < h / 2; ++j)
      for (int32_t x = 0; x < w; x += 2) {
        const int S = mask[2 * j * w + x] + mask[2 * j * w + x + 1] + mask[(2 * j + 1) * w + x] + mask[(2 * j + 1) * w + x + 1];
        const int t = (S * r) >> 10;
        int Uv = c0[j * w + x + uOff], Vv = c0[j * w + x + 1 - uOff];
        if (Uv < 128) Uv += std::min(std::max((((128 - Uv) + ((Uv * 102 - 13056) >> 8)) * t) >> 8, 0), 9);
        if (Vv > 128) Vv = std::min(Vv + std::min(std::max((((128 - Vv) + ((Vv * 332 - 42496) >> 8)) * t) >> 8, 0), 4), 255);
        EXPECT_EQ(c[j * w + x + uOff], Uv) << code << " block " << x / 2 << "," << j;
        EXPECT_EQ(c[j * w + x + 1 - uOff], Vv) << code << " block " << x / 2 << "," << j;
      }
  }
}

TEST(VfsComplexion, BronzerBlendsEachPixelByItsOwnMask) {
  uint8_t px[8] = {150, 128, 150, 128, 150, 128, 150, 128};
  const uint8_t mk[4] = {0, 200, 0, 0};
  VFS_OFFSCREEN img{};
  img.lWidth = 4, img.lHeight = 1, img.u32Format = RT31_FMT_YUYV, img.lPitch = 8, img.pData = px;
  ImgMask m{const_cast<uint8_t*>(mk), 4, 4, 1, {0, 0, 4, 1}};
  ASSERT_EQ(RT31SkinBronzerByMaskEx(nullptr, &img, &img, &m, 100), 0);
  EXPECT_EQ(px[0], 150);
  EXPECT_NE(px[2], 150);
  EXPECT_EQ(px[1], 128);
  EXPECT_EQ(std::vector<uint8_t>(px + 4, px + 8), (std::vector<uint8_t>{150, 128, 150, 128}));
  uint8_t C[256], N[256];
  _EnhanceContrast(100, C);
  _GetObjNearValue(10, N);
  EXPECT_EQ(C[0], 0);
  EXPECT_EQ(C[255], 255);
  EXPECT_LT(C[64], 64);   // lower half darkened
  EXPECT_GT(C[192], 192); // upper half brightened
  EXPECT_EQ(N[10], 10);
  EXPECT_EQ(N[0], 0);
  EXPECT_EQ(N[255], 253);  // 10 + round(245^3 / 246^2)
  // Every entry, for near values on both sides, and nothing written past the 256th.
  for (const int32_t o : {10, 1, 100, 200}) {
    uint8_t M[257];
    M[256] = 0xA5;
    _GetObjNearValue(o, M);
    const double a = o / 256.0;
    for (int32_t i = 0; i < 256; ++i) {
      double v;
      if (i <= o) {
        const double t = a - i / 256.0;
        v = std::floor(256.0 * (a - t * t * t / (a * a)) + 0.5);
      } else {
        const double t = (i - o) / 256.0;
        v = std::min(255.0, o + std::floor(256.0 * t * t * t / ((1 - a) * (1 - a)) + 0.5));
      }
      EXPECT_EQ(M[i], static_cast<int>(std::min(255.0, std::max(0.0, v)))) << "o " << o << " at " << i;
    }
    EXPECT_EQ(M[256], 0xA5) << o;
  }
}

// The brightening curve through the kernel at level 100 (a = 255) under a full
// mask (g = 255): Y := (A'[Y] x 255 + Y) >> 8 with A' = (A x 255 + i) >> 8.
TEST(VfsComplexion, BrighteningFollowsTheCurveAtFullStrength) {
  const struct {
    uint8_t Y;
    int A;  // the curve's value at Y
  } points[] = {{50, 105}, {100, 175}, {200, 246}, {250, 255}, {255, 255}, {0, 0}};
  std::vector<uint8_t> px(4 * 3), mk(6, 255);
  for (int i = 0; i < 3; ++i) {
    px[4 * i] = points[2 * i].Y, px[4 * i + 2] = points[2 * i + 1].Y, px[4 * i + 1] = 128, px[4 * i + 3] = 128;
  }
  VFS_OFFSCREEN img{};
  img.lWidth = 6, img.lHeight = 1, img.u32Format = RT31_FMT_YUYV, img.lPitch = 12, img.pData = px.data();
  ImgMask m{mk.data(), 6, 6, 1, {0, 0, 6, 1}};
  ASSERT_EQ(RT31SkinWhitenByMaskEx(nullptr, &img, &img, &m, 100, 0), 0);
  for (int k = 0; k < 6; ++k) {
    const int Y = points[k].Y, a = (points[k].A * 255 + Y) >> 8;
    EXPECT_EQ(px[4 * (k / 2) + 2 * (k % 2)], (a * 255 + Y) >> 8) << Y;
  }
}

// The bronzer per luma byte against its tables: C of min(level, 100), N of 10,
// k = 160 x level / 100, i = bits 8..15 of Y (256 - k) + k N[Y], Y := (Y (256 - m)
// + m C[i]) >> 8; chroma and bytes under a zero mask stay.
TEST(VfsComplexion, BronzerOfEachLumaAgainstItsTables) {
  auto tables = [](int L, uint8_t* C, uint8_t* N) {
    auto clamp = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    for (int i = 0; i < 128; ++i) {
      const double sq = (i / 256.0) * (i / 256.0);
      const float d = static_cast<float>(i - 2.0 * sq * 256.0);
      const float shift = static_cast<float>(L) * d / 100.0f;
      C[i] = static_cast<uint8_t>(clamp(static_cast<int>(static_cast<float>(i) - shift)));
      C[255 - i] = static_cast<uint8_t>(clamp(static_cast<int>(static_cast<float>(255 - i) + shift)));
    }
    const double a = 10 / 256.0;
    for (int i = 0; i <= 10; ++i) {
      const double t = a - i / 256.0;
      N[i] = static_cast<uint8_t>(clamp(static_cast<int>(256.0 * (a - t * t * t / (a * a)) + 0.5)));
    }
    for (int i = 10; i < 256; ++i) {
      const double t = (i - 10) / 256.0;
      const int v = 10 + static_cast<int>(256.0 * t * t * t / ((1 - a) * (1 - a)) + 0.5);
      N[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
  };
  constexpr int n = 16;
  for (int level : {100, 40, 150, 200}) {
    uint8_t C[256], N[256];
    tables(level < 100 ? level : 100, C, N);
    const int k = 160 * level / 100;
    std::vector<uint8_t> px(4 * n), mk(2 * n);
    for (int p = 0; p < n; ++p) {
      px[4 * p] = static_cast<uint8_t>(p * 17), px[4 * p + 2] = static_cast<uint8_t>(255 - p * 13);
      px[4 * p + 1] = static_cast<uint8_t>(100 + p), px[4 * p + 3] = static_cast<uint8_t>(140 + p);
      mk[2 * p] = static_cast<uint8_t>(p % 4 == 0 ? 0 : p * 16), mk[2 * p + 1] = static_cast<uint8_t>(p % 5 == 0 ? 0 : 255 - p);
    }
    mk[8] = 0, mk[9] = 180, mk[13] = 0;  // pair 4 is judged by its own two bytes, not by pair 6's
    const std::vector<uint8_t> before = px;
    VFS_OFFSCREEN img{};
    img.lWidth = 2 * n, img.lHeight = 1, img.u32Format = RT31_FMT_YUYV, img.lPitch = 4 * n, img.pData = px.data();
    ImgMask m{mk.data(), 2 * n, 2 * n, 1, {0, 0, 2 * n, 1}};
    ASSERT_EQ(RT31SkinBronzerByMaskEx(nullptr, &img, &img, &m, level), 0);
    for (int p = 0; p < n; ++p) {
      for (int b = 0; b < 2; ++b) {
        const int Y = before[4 * p + 2 * b], mv = mk[2 * p + b];
        int want = Y;
        if (mv) {
          const int i = ((Y * (256 - k) + k * N[Y]) >> 8) & 0xFF;
          want = (Y * (256 - mv) + mv * C[i]) >> 8;
          want = want > 255 ? 255 : want;
        }
        EXPECT_EQ(px[4 * p + 2 * b], want) << "level " << level << " pair " << p << " luma " << b;
      }
      EXPECT_EQ(px[4 * p + 1], before[4 * p + 1]) << p;
      EXPECT_EQ(px[4 * p + 3], before[4 * p + 3]) << p;
    }
  }
}

// A YUYV frame of grey skin and a caller mask with a skin block, at scale 4.
struct Frame {
  Engine en;
  std::vector<uint8_t> px;
  VFS_OFFSCREEN img{};
  Frame(uint32_t flags, uint32_t index = vfstest::kIdxYuyv) : en(flags), px(2 * 64 * 48) {
    for (size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 2] = 150, px[i + 1] = 128, px[i + 3] = 128;
    img.lWidth = 64, img.lHeight = 48, img.u32Format = index, img.lPitch = 128, img.pData = px.data();
    if (index == 6) {  // planar 4:2:2 over the same bytes
      img.ppu8Plane[0] = px.data(), img.pi32Pitch[0] = 64;
      img.ppu8Plane[1] = px.data() + 64 * 48, img.pi32Pitch[1] = 32;
      img.ppu8Plane[2] = px.data() + 64 * 48 + 32 * 48, img.pi32Pitch[2] = 32;
    }
    VFS_FACEINFO none{};
    EXPECT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &img, &none), 0);
    std::vector<uint8_t> mask(16 * 12, 0);
    for (int y = 4; y < 8; ++y) {
      for (int x = 4; x < 12; ++x) mask[y * 16 + x] = 255;
    }
    VFS_OFFSCREEN rec{};
    rec.lWidth = 16, rec.lHeight = 12, rec.lPitch = 16, rec.pData = mask.data();
    EXPECT_EQ(LIB(VFS_SkinMaskSet)(en.e, &rec), 0);
  }
  const uint8_t* at(int32_t x, int32_t y) const { return &px[y * 128 + 2 * x]; }
};

TEST(VfsComplexion, FoundationMovesSkinTowardsItsColourOnly) {
  for (uint32_t flags : {0x100000u, 0x100010u}) {
    Frame f(flags);
    const auto before = f.px;
    ASSERT_EQ(LIB(VFS_SetSkinComplexionLevel)(f.en.e, 0, 100), 0);
    ASSERT_EQ(LIB(VFS_SkinComplexion)(f.en.e, &f.img, &f.img, 0), 0);
    const uint8_t* skin = f.at(32, 24);
    EXPECT_GT(skin[0], 150) << flags;  // towards Y 217
    EXPECT_LT(skin[1], 128) << flags;  // towards U 102
    EXPECT_GT(skin[3], 128) << flags;  // towards V 144
    for (int32_t y = 0; y < 48; ++y) {
      for (int32_t x = 0; x < 64; x += 2) {
        if (x >= 3 * 4 && x < 13 * 4 && y >= 3 * 4 && y < 9 * 4) continue;  // cells next to the skin
        ASSERT_EQ(memcmp(f.at(x, y), &before[y * 128 + 2 * x], 4), 0) << flags << " " << x << "," << y;
      }
    }
  }
}

// A caller's mask as large as the frame (scale 1) covers it: the foundation works through it.
TEST(VfsComplexion, FoundationThroughAMaskOfTheFramesSize) {
  Frame f(0x100000);
  std::vector<uint8_t> mask(64 * 48, 255);
  VFS_OFFSCREEN rec{};
  rec.lWidth = 64, rec.lHeight = 48, rec.lPitch = 64, rec.pData = mask.data();
  ASSERT_EQ(LIB(VFS_SkinMaskSet)(f.en.e, &rec), 0);
  ASSERT_EQ(f.en.e->lMaskScale, 1);
  ASSERT_EQ(LIB(VFS_SetSkinComplexionLevel)(f.en.e, 0, 100), 0);
  ASSERT_EQ(LIB(VFS_SkinComplexion)(f.en.e, &f.img, &f.img, 0), 0);
  EXPECT_GT(f.at(2, 2)[0], 150);   // towards Y 217, also in the frame's corner
  EXPECT_GT(f.at(60, 44)[0], 150);
}

TEST(VfsComplexion, EntryChecksAndPassThroughs) {
  Frame f(0x100000);
  const auto before = f.px;
  VFS_OFFSCREEN copy = f.img;
  EXPECT_EQ(LIB(VFS_SkinComplexion)(f.en.e, &f.img, &copy, 0), -2);  // two records of one image
  EXPECT_EQ(f.px, before);
  ASSERT_EQ(LIB(VFS_SetSkinComplexionLevel)(f.en.e, 0, 0), 0);
  EXPECT_EQ(LIB(VFS_SkinComplexion)(f.en.e, &f.img, &f.img, 0), 0);  // all levels off
  EXPECT_EQ(f.px, before);
  // Planar 4:2:2: foundation and bronzer leave it, brightening refuses it.
  Frame p(0x100000, 6);
  const auto pb = p.px;
  ASSERT_EQ(LIB(VFS_SetSkinComplexionLevel)(p.en.e, 0, 80), 0);
  ASSERT_EQ(LIB(VFS_SetSkinBronzerLevel)(p.en.e, 50), 0);
  EXPECT_EQ(LIB(VFS_SkinComplexion)(p.en.e, &p.img, &p.img, 0), 0);
  EXPECT_EQ(p.px, pb);
  ASSERT_EQ(LIB(VFS_SetSkinComplexionLevel)(p.en.e, 40, -1), 0);
  EXPECT_EQ(LIB(VFS_SkinComplexion)(p.en.e, &p.img, &p.img, 0), -101);
}

TEST(VfsComplexion, BrighteningRaisesSkinLumaWithItsLevel) {
  int prev = 150;
  for (int32_t level : {20, 50, 100}) {
    Frame f(0x100000);
    ASSERT_EQ(LIB(VFS_SetSkinComplexionLevel)(f.en.e, level, 0), 0);
    ASSERT_EQ(LIB(VFS_SkinComplexion)(f.en.e, &f.img, &f.img, 0), 0);
    EXPECT_GT(f.at(32, 24)[0], prev) << level;
    prev = f.at(32, 24)[0];
    EXPECT_EQ(f.at(2, 2)[0], 150);
  }
}

// The complexion pass over frames taller than one strip against its stated steps: first the
// brightening and ruddy stage in its own strips, then the bronzer and the foundation at once
// over the mask rectangle (the whole mask with one mask for all faces, else the skin's
// bounding rows widened to multiples of 4 and kept in the mask) with its bilinear mask, and
// with one mask the rows below the mask faded from its last row. The strips of 380 mask rows,
// the short strip, the rest strip of fewer than 4 rows and the bottom margin all show.
TEST(VfsComplexion, StripsOfATallFrameEqualOnePassOverTheMaskRectangle) {
  // 2050 columns: the mask scale is 2050 / 512 = 4 and a strip of one mask for all faces is
  // wider than the mask; 1602 rows: the bottom margin ends at the even height 1602.
  const int32_t FW = 2050, FH = 1602, MW = 512;
  struct Case {
    uint32_t flags;
    int32_t mh, top, bottom;  // mask height, rows of non-zero mask
  };
  // Skin rows ending at the mask's last row (kept: 400 is not past 400), ending on a multiple
  // of 4 (388 stays 388) and past it (398 rounds to 400 and is lowered to 396).
  for (uint32_t seed = 1; seed <= 3; ++seed)
  for (const Case& c : {Case{0x100010u, 398, 0, 398}, Case{0x100000u, 398, 3, 398}, Case{0x100000u, 400, 6, 400},
                        Case{0x100000u, 398, 9, 388}}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed * 7919 + c.mh + c.top);
    auto U = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    Engine en(c.flags);
    std::vector<uint8_t> px(static_cast<size_t>(2) * FW * FH);
    for (size_t i = 0; i < px.size(); i += 4) {
      px[i] = static_cast<uint8_t>(U(60, 220)), px[i + 2] = static_cast<uint8_t>(U(60, 220));
      px[i + 1] = static_cast<uint8_t>(U(100, 130)), px[i + 3] = static_cast<uint8_t>(U(130, 170));
    }
    VFS_OFFSCREEN img{};
    img.lWidth = FW, img.lHeight = FH, img.u32Format = vfstest::kIdxYuyv, img.lPitch = 2 * FW, img.pData = px.data();
    VFS_FACEINFO none{};
    ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &img, &none), 0);
    std::vector<uint8_t> mask(static_cast<size_t>(MW) * c.mh, 0);
    for (int32_t y = c.top; y < c.bottom; ++y)
      for (int32_t x = 0; x < MW; ++x)
        mask[y * MW + x] = static_cast<uint8_t>(x < 20 || x > 480 ? 0 : (x * 7 + y * 3 + U(0, 60)) % 256);
    VFS_OFFSCREEN rec{};
    rec.lWidth = MW, rec.lHeight = c.mh, rec.lPitch = MW, rec.pData = mask.data();
    ASSERT_EQ(LIB(VFS_SkinMaskSet)(en.e, &rec), 0);
    ASSERT_EQ(en.e->lMaskScale, 4);
    ASSERT_EQ(LIB(VFS_SetSkinComplexionLevel)(en.e, 0, 90), 0);
    ASSERT_EQ(LIB(VFS_SetSkinBronzerLevel)(en.e, 70), 0);
    const bool whiten = c.mh != 400;
    if (whiten) {
      ASSERT_EQ(LIB(VFS_SetSkinComplexionLevel)(en.e, 70, 90), 0);
      ASSERT_EQ(LIB(VFS_SetSkinRuddyLevel)(en.e, 60), 0);
    }
    // The reference on a copy, through the interior record of the frame.
    std::vector<uint8_t> want = px;
    RT31_OFFSCREEN in{};
    in.lWidth = FW, in.lHeight = FH, in.u32Format = 0x20000013, in.lPitch = 2 * FW, in.pData = want.data();
    const ImgMask& M = en.e->mskSkin;
    const int32_t s = 4, F = vfs::FoundationStrength(90);
    const uint32_t colour = en.e->u32SkinComplexionColor;
    const bool one = (c.flags & 0x10) != 0;
    Rect R = {0, 0, M.lWidth, M.lHeight};
    if (!one) {
      RT31MaskValidRect(&R, &M, 0);
      R.top &= ~3, R.bottom = (R.bottom + 3) & ~3;
      if (R.bottom > M.lHeight) R.bottom -= 4;
    }
    auto pass = [&](int32_t x, int32_t y, int32_t w, int32_t mx0, int32_t my0, int32_t mx1, int32_t my1, int32_t rows) {
      ImgMask sm{};
      ASSERT_EQ(RT31MaskCreate(nullptr, &sm, w, rows), 0);
      RT31MaskSet(&sm, 0);
      ASSERT_EQ(_UpsampleMaskBilinear(nullptr, &M, mx0, my0, mx1, my1, s, &sm), 0);
      RT31_OFFSCREEN part = in;
      ASSERT_EQ(RT31ImgOffset(&part, x, y), 0);
      part.lWidth = w, part.lHeight = rows;
      ASSERT_EQ(RT31SkinBronzerByMaskEx(nullptr, &part, &part, &sm, 70), 0);
      ASSERT_EQ(RT31SkinFoundationByMaskEx(nullptr, &part, &part, &sm, F, colour), 0);
      RT31MaskRelease(nullptr, &sm);
    };
    // First the brightening and ruddy stage over the whole mask in strips of whole multiples of
    // 4 mask rows, each mask strip resized bilinearly on its own; the rows left after them take
    // the bilinear mask of their cells; then, with one mask, the rows below the mask.
    if (whiten) {
      const int32_t ww = 60 * 70 / 100, wq = 80 * 60 / 100, WW = one ? FW : M.lWidth * s;
      const int32_t Hs = (std::min(3145728 / WW, FH) / s) & ~3;
      auto strip = [&](int32_t y, int32_t rows, int32_t my0, int32_t my1, bool resize) {
        ImgMask sm{};
        ASSERT_EQ(RT31MaskCreate(nullptr, &sm, WW, rows), 0);
        RT31MaskSet(&sm, 0);
        if (resize) {
          std::vector<uint8_t> scratch(12u * WW);
          VSVL_OFFSCREEN from{}, to{};
          from.u32PixelFormat = to.u32PixelFormat = 0x701;
          from.i32Width = M.lWidth, from.i32Height = my1 - my0;
          from.ppu8Plane[0] = M.pData + my0 * M.lPitch, from.pi32Pitch[0] = M.lPitch;
          to.i32Width = WW, to.i32Height = rows, to.ppu8Plane[0] = sm.pData, to.pi32Pitch[0] = sm.lPitch;
          ASSERT_EQ(mcvResize(scratch.data(), 12u * WW, &from, &to, 1, 0, rows), 0);
        } else {
          ASSERT_EQ(_UpsampleMaskBilinear(nullptr, &M, 0, my0, M.lWidth, my1, s, &sm), 0);
        }
        RT31_OFFSCREEN part = in;
        ASSERT_EQ(RT31ImgOffset(&part, 0, y), 0);
        part.lWidth = WW, part.lHeight = rows;
        ASSERT_EQ(RT31SkinWhitenByMaskEx(nullptr, &part, &part, &sm, ww, wq), 0);
        RT31MaskRelease(nullptr, &sm);
      };
      int32_t cur = 0;
      while (cur < M.lHeight) {
        const int32_t n = std::min((M.lHeight - cur) & ~3, Hs);
        if (n == 0) {
          strip(cur * s, (M.lHeight - cur) * s, cur, M.lHeight, false);
          break;
        }
        strip(cur * s, n * s, cur, cur + n, true);
        cur += n;
      }
      if (one && M.lHeight * s < (FH & ~1)) strip(M.lHeight * s, (FH & ~1) - M.lHeight * s, M.lHeight, M.lHeight, false);
    }
    const int32_t X = one ? 0 : R.left * s, W = one ? FW : (R.right - R.left) * s;
    pass(X, R.top * s, W, R.left, R.top, R.right, R.bottom, (R.bottom - R.top) * s);
    if (one && M.lHeight * s < (FH & ~1)) pass(0, M.lHeight * s, W, 0, M.lHeight, M.lWidth, M.lHeight, (FH & ~1) - M.lHeight * s);
    ASSERT_EQ(LIB(VFS_SkinComplexion)(en.e, &img, &img, 0), 0);
    size_t bad = 0, first = 0;
    for (size_t i = 0; i < px.size(); ++i)
      if (px[i] != want[i] && bad++ == 0) first = i;
    EXPECT_EQ(bad, 0u) << "flags " << c.flags << " mask rows " << c.mh << ": first at row " << first / (2 * FW)
                       << " column " << (first % (2 * FW)) / 2;
    EXPECT_NE(px, std::vector<uint8_t>(want.size(), 0));
  }
}

}  // namespace
