// Skin-tone shared steps and kernels: setters, versions, the Bezier table, mask
// upsampling, the foundation kernel and its band runner, the mend and the
// reflector through their public entries.
#include <string.h>

#include <array>
#include <random>

#include "rt31_colour_pixel.h"
#include "vfs_engine.h"
#include "vfs_test_support.h"
#include "vfs_tone.h"

namespace {

using vfstest::Engine;

TEST(VfsTone, SettersLeaveFieldsForTheirKeepValue) {
  Engine en(0);
  VfsEngine* e = en.e;
  EXPECT_EQ(LIB(VFS_SetSkinComplexionLevel)(e, -1, 70), 0);
  EXPECT_EQ(e->lSkinComplexionLevel, 30);
  EXPECT_EQ(e->lSkinComplexionLevel2, 70);
  EXPECT_EQ(LIB(VFS_SetSkinComplexionLevel)(e, -5, -1), 0);
  EXPECT_EQ(e->lSkinComplexionLevel, -5);
  EXPECT_EQ(e->lSkinComplexionLevel2, 70);
  const struct {
    int32_t (*set)(VfsEngine*, int32_t);
    int32_t VfsEngine::*field;
    int32_t keep;  // a value that leaves the field
    int32_t stored;
  } cases[] = {{LIB(VFS_SetSkinRuddyLevel), &VfsEngine::lSkinRuddyLevel, -7, 40},
               {LIB(VFS_SetSkinMendLevel), &VfsEngine::lSkinMendLevel, -1, -3},
               {LIB(VFS_SetReflectorLevel), &VfsEngine::lReflectorLevel, -1, -2},
               {LIB(VFS_SetSkinBronzerLevel), &VfsEngine::lSkinBronzerLevel, -1, 60}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.set(e, c.stored), 0);
    EXPECT_EQ(e->*c.field, c.stored);
    EXPECT_EQ(c.set(e, c.keep), 0);
    EXPECT_EQ(e->*c.field, c.stored);
    EXPECT_EQ(c.set(nullptr, 1), -2);
  }
  EXPECT_EQ(LIB(VFS_SetSkinComplexionColor)(e, 0xFFFFFFFF), 0);
  EXPECT_EQ(e->u32SkinComplexionColor, 0xFFFFFFFFu);
  EXPECT_EQ(LIB(VFS_SetSkinComplexionColor)(nullptr, 1), -2);
}

TEST(VfsTone, VersionRecords) {
  const struct {
    const ModuleVersion* (*get)();
    int32_t major, minor, build;
    const char* text;
    const char* date;
  } cases[] = {{LIB(VFS_GetSkinBrightVersion), 3, 5, 503, "Velmora_SkinBright_3.5.0.503", "03/13/2015"},
               {LIB(VFS_GetSkinBronzerVersion), 1, 0, 1, "Velmora_SkinBronzer_1.0.0.1", "09/25/2014"},
               {LIB(VFS_GetFoundationVersion), 3, 2, 3, "Velmora_Foundation_3.2.0.3", "11/28/2014"},
               {LIB(VFS_GetSkinMendVersion), 3, 1, 1, "Velmora_SkinMend_3.1.0.1", "09/11/2014"}};
  for (const auto& c : cases) {
    const ModuleVersion* v = c.get();
    EXPECT_EQ(v->lMajor, c.major);
    EXPECT_EQ(v->lMinor, c.minor);
    EXPECT_EQ(v->lBuild, c.build);
    EXPECT_STREQ(v->Version, c.text);
    EXPECT_STREQ(v->BuildDate, c.date);
    EXPECT_EQ(v->CopyRight, LIB(VFS_GetSkinMendVersion)()->CopyRight);
  }
}

TEST(VfsTone, BezierTablesOfTheMendAndTheReflector) {
  int32_t t[256];
  ASSERT_EQ(_GetBezierCurve(nullptr, 0, 0, 50, 170, 255, 210, t), 0);
  EXPECT_EQ(t[0], 1);
  EXPECT_EQ(t[50], 99);
  EXPECT_EQ(t[100], 146);
  EXPECT_EQ(t[200], 196);
  EXPECT_EQ(t[255], 210);
  ASSERT_EQ(_GetBezierCurve(nullptr, 0, 0, 25, 255, 50, 255, t), 0);
  EXPECT_EQ(t[0], 4);
  EXPECT_EQ(t[10], 95);
  EXPECT_EQ(t[25], 193);
  EXPECT_EQ(t[49], 255);
  for (int i = 50; i < 256; ++i) ASSERT_EQ(t[i], 255) << i;
  EXPECT_EQ(_GetBezierCurve(nullptr, 0, 0, 1, 1, 2, 2, nullptr), -2);
}

// The table against its rules for any control points, those that start away from 0, leave the
// 0..255 square or run backwards among them: 256 samples t = i / 256 in 16.16, each on its index,
// then the gaps filled from the left toward the next sample, or with the last value past it.
TEST(VfsTone, BezierTableEqualsItsRulesForAnyControlPoints) {
  auto ref = [](int x0, int y0, int x1, int y1, int x2, int y2) {
    std::vector<int32_t> t(256);
    std::vector<bool> flag(256, false);
    for (int i = 0; i < 256; ++i) t[i] = i;
    const int64_t ax = x0 + x2 - 2 * x1, ay = y0 + y2 - 2 * y1;
    for (int64_t i = 0; i < 256; ++i) {
      // X and Y after i steps, written out instead of accumulated.
      const int64_t X = int64_t(x0) * 65536 + 32768 + i * (x1 - x0) * 512, Y = int64_t(y0) * 65536 + 32768 + i * (y1 - y0) * 512;
      const int64_t xi = (X + ax * i * i) >> 16, yi = (Y + ay * i * i) >> 16;
      if (xi < 0 || xi > 255) continue;
      flag[xi] = true;
      if (yi >= 0 && yi <= 255) t[xi] = static_cast<int32_t>(yi);
    }
    for (int k = 1; k < 256; ++k) {
      if (flag[k]) continue;
      int r = k + 1;
      while (r < 256 && !flag[r]) ++r;
      if (r == 256) {
        for (int j = k; j < 256; ++j) t[j] = t[k - 1];
        break;
      }
      t[k] = (t[k - 1] * (r - k) + t[r]) / (r - k + 1);
    }
    return t;
  };
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto U = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    int p[6];
    for (int& v : p) v = U(-40, 300);
    if (seed % 4 == 0) p[4] = 255;  // the curve ending on the last index
    int32_t got[256];
    ASSERT_EQ(_GetBezierCurve(nullptr, p[0], p[1], p[2], p[3], p[4], p[5], got), 0);
    const std::vector<int32_t> want = ref(p[0], p[1], p[2], p[3], p[4], p[5]);
    for (int i = 0; i < 256; ++i)
      ASSERT_EQ(got[i], want[i]) << "at " << i << " points " << p[0] << "," << p[1] << " " << p[2] << "," << p[3] << " " << p[4] << "," << p[5];
  }
}

TEST(VfsTone, FoundationStrengthAndTarget) {
  const int32_t levels[][2] = {{0, 0}, {15, 0}, {16, 21}, {50, 30}, {100, 60}, {-3, 0}};
  for (const auto& l : levels) EXPECT_EQ(vfs::FoundationStrength(l[0]), l[1]) << l[0];
  EXPECT_EQ(vfs::FoundationTarget(0xABD7EF), (217u << 16) | (102u << 8) | 144u);
}

TEST(VfsTone, FoundationKernelPairs) {
  const uint32_t target = vfs::FoundationTarget(0xABD7EF);
  const struct {
    uint8_t in[4];
    uint8_t m0, m1;
    int32_t F;
    uint8_t out[4];
  } cases[] = {{{150, 110, 152, 150}, 255, 255, 30, {151, 107, 153, 148}},
               {{100, 120, 100, 140}, 255, 0, 60, {100, 115, 100, 141}},
               {{100, 120, 100, 140}, 0, 0, 60, {100, 120, 100, 140}}};
  for (const auto& c : cases) {
    uint8_t px[4];
    memcpy(px, c.in, 4);
    const uint8_t mask[2] = {c.m0, c.m1};
    ASSERT_EQ(_SkinFoundationByMask_YUYV(nullptr, px, 4, mask, 2, 2, 1, c.F, target), 0);
    EXPECT_EQ(std::vector<uint8_t>(px, px + 4), std::vector<uint8_t>(c.out, c.out + 4));
  }
}

// A YUYV frame with seeded content and a strip mask of the same size.
struct YuyvStrip {
  int32_t w, h;
  std::vector<uint8_t> px, mk;
  VFS_OFFSCREEN img{};
  ImgMask mask{};
  YuyvStrip(int32_t width, int32_t height, uint32_t seed) : w(width), h(height), px(4 * width * height / 2), mk(width * height) {
    std::mt19937 rng(seed);
    for (auto& b : px) b = static_cast<uint8_t>(60 + rng() % 160);
    for (auto& b : mk) b = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng() % 256);
    img.lWidth = w, img.lHeight = h, img.u32Format = RT31_FMT_YUYV, img.lPitch = 2 * w, img.pData = px.data();
    mask.pData = mk.data(), mask.lPitch = w, mask.lWidth = w, mask.lHeight = h, mask.rcMask = {0, 0, w, h};
  }
};

TEST(VfsTone, FoundationBandsEqualOneCallAndOtherLayoutsPass) {
  for (int32_t h : {2, 7 * 2, 64}) {
    YuyvStrip whole(48, h, 3), banded(48, h, 3), alone(48, h, 3);
    ASSERT_EQ(RT31SkinFoundationByMaskEx(nullptr, &whole.img, &whole.img, &whole.mask, 40, 0xABD7EF), 0);
    ThreadPool pool = nullptr;
    ASSERT_EQ(RT31Thread_Init(nullptr, &pool), 0);
    ASSERT_EQ(RT31SkinFoundation_Parallel(pool, nullptr, &banded.img, &banded.img, &banded.mask, 40, 0xABD7EF), 0);
    RT31Thread_UnInit(pool);
    ASSERT_EQ(RT31SkinFoundation_Parallel(nullptr, nullptr, &alone.img, &alone.img, &alone.mask, 40, 0xABD7EF), 0);
    EXPECT_EQ(banded.px, whole.px) << h;
    EXPECT_EQ(alone.px, whole.px) << h;
    EXPECT_NE(whole.px, YuyvStrip(48, h, 3).px);
  }
  YuyvStrip s(16, 4, 1);
  const auto before = s.px;
  for (uint32_t code : {RT31_FMT_UYVY, RT31_FMT_YUV420VU, RT31_FMT_YUV422PLANAR}) {
    s.img.u32Format = code;
    EXPECT_EQ(RT31SkinFoundationByMaskEx(nullptr, &s.img, &s.img, &s.mask, 40, 0xABD7EF), 0);
  }
  EXPECT_EQ(s.px, before);
  s.img.u32Format = RT31_FMT_BGR;
  EXPECT_EQ(RT31SkinFoundationByMaskEx(nullptr, &s.img, &s.img, &s.mask, 40, 0xABD7EF), -101);
  s.img.u32Format = RT31_FMT_YUYV;
  EXPECT_EQ(RT31SkinFoundationByMaskEx(nullptr, &s.img, &s.img, &s.mask, 0, 0xABD7EF), 0);
  VFS_OFFSCREEN other = s.img;
  other.lHeight = 2;
  EXPECT_EQ(RT31SkinFoundationByMaskEx(nullptr, &s.img, &other, &s.mask, 40, 0xABD7EF), -2);
  ImgMask narrow = s.mask;
  narrow.lWidth = 8;
  EXPECT_EQ(RT31SkinFoundationByMaskEx(nullptr, &s.img, &s.img, &narrow, 40, 0xABD7EF), -2);
  // The level is the caller's and unbounded: the largest one pulls as hard as it can without a wrap
  // (the sanitizer build fails on an overflow).
  YuyvStrip big(16, 4, 1);
  ASSERT_EQ(RT31SkinFoundationByMaskEx(nullptr, &big.img, &big.img, &big.mask, INT32_MAX, 0xABD7EF), 0);
  EXPECT_NE(big.px, YuyvStrip(16, 4, 1).px);
}

struct OutMask {
  std::vector<uint8_t> px;
  ImgMask m{};
  OutMask(int32_t w, int32_t h) : px(static_cast<size_t>(w) * h, 0) {
    m.pData = px.data(), m.lPitch = w, m.lWidth = w, m.lHeight = h;
  }
  std::vector<uint8_t> row(int32_t y) const {
    return std::vector<uint8_t>(px.begin() + y * m.lPitch, px.begin() + y * m.lPitch + m.lWidth);
  }
};

TEST(VfsTone, MaskUpsamplingInterpolatesFadesAndExtends) {
  uint8_t one[4] = {0, 255, 0, 0};
  ImgMask M{one, 4, 2, 1, {0, 0, 2, 1}};
  OutMask out(4, 2);
  ASSERT_EQ(_UpsampleMaskBilinear(nullptr, &M, 0, 0, 2, 1, 2, &out.m), 0);
  EXPECT_EQ(out.row(0), (std::vector<uint8_t>{0, 127, 255, 255}));
  EXPECT_EQ(out.row(1), out.row(0));
  // Fade-down below the last mask row: 4 rows falling to 0, across each cell from a to b.
  OutMask fade(4, 4);
  ASSERT_EQ(_UpsampleMaskBilinear(nullptr, &M, 0, 1, 2, 1, 2, &fade.m), 0);
  EXPECT_EQ(fade.row(0), (std::vector<uint8_t>{0, 127, 255, 127}));
  EXPECT_EQ(fade.row(2), (std::vector<uint8_t>{0, 63, 127, 63}));
  // Right margin of 3 pixels: a vertical interpolation fading to the right.
  uint8_t two[8] = {200, 200, 0, 0, 100, 100, 0, 0};
  ImgMask T{two, 4, 2, 2, {0, 0, 2, 2}};
  OutMask wide(7, 2);
  ASSERT_EQ(_UpsampleMaskBilinear(nullptr, &T, 0, 0, 2, 1, 2, &wide.m), 0);
  EXPECT_EQ(wide.row(0), (std::vector<uint8_t>{200, 200, 200, 200, 199, 133, 66}));
  EXPECT_EQ(wide.row(1)[4], 149);
  // On the mask's last row the margin's lower neighbour is 0: a = 100 fades to 0 downward.
  OutMask last(7, 2);
  ASSERT_EQ(_UpsampleMaskBilinear(nullptr, &T, 0, 1, 2, 2, 2, &last.m), 0);
  EXPECT_EQ(last.row(0)[4], 99);  // (682 x 3 x 200) >> 12
  EXPECT_EQ(last.row(1)[4], 49);  // (682 x 3 x 100) >> 12
  EXPECT_EQ(_UpsampleMaskBilinear(nullptr, &T, 0, 0, 2, 2, 2, &wide.m), -2);  // 4 rows asked of 2
  EXPECT_EQ(_UpsampleMaskBilinear(nullptr, &T, 0, 0, 3, 1, 2, &wide.m), -2);  // past the mask
}

// A YUYV image with a skin mask set through the public API.
// (Flag 0x100000: without faces a flag must allow a mask, or the effects get -905.)
struct MaskedYuyv {
  Engine en{0x100000};
  int32_t w, h;
  std::vector<uint8_t> px;
  VFS_OFFSCREEN img{};
  MaskedYuyv(int32_t width, int32_t height, uint8_t luma, const std::vector<uint8_t>& mask, int32_t mw)
      : w(width), h(height), px(2 * width * height) {
    for (size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 2] = luma, px[i + 1] = 110, px[i + 3] = 150;
    img.lWidth = w, img.lHeight = h, img.u32Format = vfstest::kIdxYuyv, img.lPitch = 2 * w, img.pData = px.data();
    VFS_FACEINFO none{};
    EXPECT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &img, &none), 0);
    VFS_OFFSCREEN rec{};
    rec.lWidth = mw, rec.lHeight = static_cast<int32_t>(mask.size()) / mw, rec.lPitch = mw;
    rec.pData = const_cast<uint8_t*>(mask.data());
    EXPECT_EQ(LIB(VFS_SkinMaskSet)(en.e, &rec), 0);
  }
  uint8_t Y(int32_t x, int32_t y) const { return px[y * 2 * w + 2 * x]; }
};

TEST(VfsTone, ReflectorFollowsItsCurveUnderAFullMask) {
  MaskedYuyv f(16, 8, 200, std::vector<uint8_t>(8 * 4, 255), 8);
  ASSERT_EQ(LIB(VFS_SetReflectorLevel)(f.en.e, 100), 0);
  ASSERT_EQ(LIB(VFS_ReflectorEffect)(f.en.e, &f.img, &f.img), 0);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(f.Y(x, y), 195) << x << "," << y;
  }
  EXPECT_EQ(f.px[1], 110);  // chroma unchanged
  EXPECT_EQ(f.px[3], 150);
}

TEST(VfsTone, MendChangesSkinOnlyAndKeepsBlackPixels) {
  // A skin blob in the middle of a 16 x 12 mask at scale 4 over a 64 x 48 frame.
  std::vector<uint8_t> mask(16 * 12, 0);
  for (int y = 4; y < 8; ++y) {
    for (int x = 6; x < 10; ++x) mask[y * 16 + x] = 255;
  }
  MaskedYuyv f(64, 48, 120, mask, 16);
  f.px[(6 * 4) * 2 * 64 + 2 * (8 * 4)] = 0;  // a black pixel inside the blob
  const auto before = f.px;
  EXPECT_EQ(LIB(VFS_SkinMend)(f.en.e, &f.img, &f.img, 0), 0);  // level 0: nothing
  EXPECT_EQ(f.px, before);
  ASSERT_EQ(LIB(VFS_SetSkinMendLevel)(f.en.e, 80), 0);
  ASSERT_EQ(LIB(VFS_SkinMend)(f.en.e, &f.img, &f.img, 0), 0);
  EXPECT_GT(f.Y(32, 22), 120);               // skin brightened
  EXPECT_EQ(f.Y(32, 24), 0);                 // black stays black
  for (int32_t y = 0; y < 48; ++y) {
    for (int32_t x = 0; x < 64; ++x) {
      // Outside the cells next to the blob the interpolated mask is 0.
      if (x >= 5 * 4 && x < 10 * 4 && y >= 3 * 4 && y < 8 * 4) continue;
      ASSERT_EQ(f.px[y * 128 + 2 * x], before[y * 128 + 2 * x]) << x << "," << y;
    }
  }
}

// The mend pulls the skin's blue toward its green where the two differ by 50 and more
// (the table is full there), by m·0.6·L/25600 of the gap: at level 80 under a full mask
// a little under half of it per pixel, and the two pixels of a pair pull their shared
// chroma in turn (up to 1 - 0.52² of the gap); blue never passes green. Where blue and
// green agree there is nothing to pull.
TEST(VfsTone, MendPullsBlueTowardGreenWhereTheyDiffer) {
  // BT.601 full-range decoding, the colour model of the library's YUV frames.
  auto rgb = [](int Y, int U, int V) {
    return std::array<double, 3>{Y + 1.402 * (V - 128), Y - 0.344136 * (U - 128) - 0.714136 * (V - 128),
                                 Y + 1.772 * (U - 128)};
  };
  struct Case {
    uint8_t y, u, v;
    double minPull, maxPull;  // share of the green-blue gap closed
  } cases[] = {
      {120, 80, 150, 0.30, 0.90},   // yellowish skin: G - B about 86
      {140, 100, 160, 0.30, 0.90},  // ruddier skin: G - B about 50
  };
  for (const Case& c : cases) {
    MaskedYuyv f(16, 8, c.y, std::vector<uint8_t>(8 * 4, 255), 8);
    for (size_t i = 0; i < f.px.size(); i += 4) f.px[i + 1] = c.u, f.px[i + 3] = c.v;
    const auto before = rgb(c.y, c.u, c.v);
    ASSERT_EQ(LIB(VFS_SetSkinMendLevel)(f.en.e, 80), 0);
    ASSERT_EQ(LIB(VFS_SkinMend)(f.en.e, &f.img, &f.img, 0), 0);
    const size_t at = 4 * 2 * 16 + 4 * 4;  // a pair in the middle
    const auto after = rgb(f.px[at], f.px[at + 1], f.px[at + 3]);
    // The luma is brightened first, which widens the gap a little; judge the gap
    // against the one the brightening alone would leave (G and B scale with Y).
    const double scale = (after[1] + after[2]) / (before[1] + before[2]);
    const double gap0 = (before[1] - before[2]) * scale, gap1 = after[1] - after[2];
    EXPECT_GE(1 - gap1 / gap0, c.minPull) << int(c.u) << "," << int(c.v);
    EXPECT_LE(1 - gap1 / gap0, c.maxPull) << int(c.u) << "," << int(c.v);
  }
  // Grey skin (U = V = 128): green and blue agree, blue keeps its place.
  MaskedYuyv grey(16, 8, 120, std::vector<uint8_t>(8 * 4, 255), 8);
  for (size_t i = 0; i < grey.px.size(); i += 4) grey.px[i + 1] = 128, grey.px[i + 3] = 128;
  ASSERT_EQ(LIB(VFS_SetSkinMendLevel)(grey.en.e, 80), 0);
  ASSERT_EQ(LIB(VFS_SkinMend)(grey.en.e, &grey.img, &grey.img, 0), 0);
  const auto g = rgb(grey.px[64 + 16], grey.px[65 + 16], grey.px[67 + 16]);
  EXPECT_NEAR(g[1], g[2], 3.0);
}

TEST(VfsTone, SkinRectangleWidenedToFourPixelsStaysInTheImage) {
  // 18 x 8 at scale 2: skin up to the mask's last column 8 widens to pixel 20, past the image.
  MaskedYuyv f(18, 8, 120, std::vector<uint8_t>(9 * 4, 255), 9);
  ASSERT_EQ(f.en.e->lMaskScale, 2);
  ASSERT_EQ(LIB(VFS_SetReflectorLevel)(f.en.e, 100), 0);
  ASSERT_EQ(LIB(VFS_ReflectorEffect)(f.en.e, &f.img, &f.img), 0);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 18; ++x) ASSERT_EQ(f.Y(x, y), f.Y(0, 0)) << x << "," << y;  // each pixel once
  }
  EXPECT_GT(f.Y(0, 0), 120);  // shadows lifted
}

TEST(VfsTone, PublicEntriesCheckTheirRecords) {
  MaskedYuyv f(16, 8, 100, std::vector<uint8_t>(8 * 4, 255), 8);
  ASSERT_EQ(LIB(VFS_SetSkinMendLevel)(f.en.e, 50), 0);
  VFS_OFFSCREEN copy = f.img;
  EXPECT_EQ(LIB(VFS_SkinMend)(f.en.e, &f.img, &copy, 0), -2);  // not the same record
  copy.lWidth = 8;
  EXPECT_EQ(LIB(VFS_SkinMend)(f.en.e, &f.img, &copy, 0), -102);
  copy = f.img;
  copy.u32Format = vfstest::kIdxNv21;
  EXPECT_EQ(LIB(VFS_SkinMend)(f.en.e, &f.img, &copy, 0), -101);
  EXPECT_EQ(LIB(VFS_SkinMend)(nullptr, &f.img, &f.img, 0), -2);
  VFS_OFFSCREEN bad = f.img;
  bad.lPitch = 8;
  EXPECT_EQ(LIB(VFS_SkinMend)(f.en.e, &bad, &bad, 0), -2);
  // Other layouts pass unchanged.
  std::vector<uint8_t> nv(16 * 8 * 3 / 2, 90);
  VFS_OFFSCREEN nv21{};
  nv21.lWidth = 16, nv21.lHeight = 8, nv21.u32Format = vfstest::kIdxNv21;
  nv21.pi32Pitch[0] = nv21.pi32Pitch[1] = 16, nv21.ppu8Plane[0] = nv.data(), nv21.ppu8Plane[1] = nv.data() + 128;
  EXPECT_EQ(LIB(VFS_SkinMend)(f.en.e, &nv21, &nv21, 0), 0);
  EXPECT_EQ(nv, std::vector<uint8_t>(nv.size(), 90));
  // A planar record without its first plane and without a buffer is refused before any plane is formed.
  VFS_OFFSCREEN noLuma = nv21;
  noLuma.ppu8Plane[0] = nullptr;
  EXPECT_EQ(LIB(VFS_SkinMend)(f.en.e, &noLuma, &noLuma, 0), -2);
  EXPECT_EQ(LIB(VFS_SkinComplexion)(f.en.e, &noLuma, &noLuma, 0), -2);
}

// The mend and the reflector kernels pixel by pixel under a full mask (every interpolated
// mask value 255), against their rules: the reflector's w = L·m and
// Y := (163·(T[Y]·w + Y·(25600 − w))) >> 22; the mend's brightening, the pull of blue toward
// green by w = (m·(T[|G − B|]·k2)) >> 8, rounded on the first pixel of a pair and truncated
// on the second, and the pair's chroma taken from each pixel in turn.
struct FullMaskYuyv {
  static constexpr int32_t kW = 256, kH = 4, kS = 2;
  std::vector<uint8_t> px = std::vector<uint8_t>(2 * kW * kH);
  std::vector<uint8_t> cells = std::vector<uint8_t>(kW / kS * kH / kS, 255);
  VFS_OFFSCREEN img{};
  ImgMask mask{cells.data(), kW / kS, kW / kS, kH / kS, {0, 0, kW / kS, kH / kS}};
  FullMaskYuyv() {
    img.lWidth = kW, img.lHeight = kH, img.u32Format = 0x20000013u, img.lPitch = 2 * kW, img.pData = px.data();
  }
};

TEST(VfsTone, ReflectorPixelsFollowTheCurveByLevel) {
  int32_t T[256];
  ASSERT_EQ(_GetBezierCurve(nullptr, 0, 0, 50, 170, 255, 210, T), 0);
  int32_t at256 = 0;
  // Levels above 100 overshoot: every level up to 400, so that some luma lands on 256 and
  // is clamped to 255.
  std::vector<int32_t> levels = {1, 50};
  for (int32_t level = 100; level <= 400; ++level) levels.push_back(level);
  for (int32_t level : levels) {
    SCOPED_TRACE(level);
    FullMaskYuyv f;
    for (int32_t i = 0; i < FullMaskYuyv::kW * FullMaskYuyv::kH; ++i)
      f.px[2 * i] = static_cast<uint8_t>(i), f.px[2 * i + 1] = static_cast<uint8_t>(i % 2 ? 60 : 190);
    const auto before = f.px;
    ASSERT_EQ(LIB(RT31ReflectorEffectEx)(nullptr, &f.img, &f.img, &f.mask, FullMaskYuyv::kS, level), 0);
    const int64_t w = int64_t{level} * 255;
    for (int32_t i = 0; i < FullMaskYuyv::kW * FullMaskYuyv::kH; ++i) {
      const int32_t Y = before[2 * i];
      const int64_t raw = (163 * (T[Y] * w + Y * (25600 - w))) >> 22;
      at256 += Y != 0 && raw == 256;
      const int32_t want = Y == 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(255, raw));
      ASSERT_EQ(f.px[2 * i], want) << "Y " << Y;
      ASSERT_EQ(f.px[2 * i + 1], before[2 * i + 1]);  // chroma untouched
    }
  }
  EXPECT_GT(at256, 0);
  // A mask plane placed at cell row 2 (rcMask rows 2 .. 3 over a two-row plane): pixel rows
  // 4 .. 7 read plane rows 0 and 1, rows 0 .. 3 lie outside the skin.
  std::vector<uint8_t> px(2 * 256 * 8), cells(128 * 2, 255);
  for (size_t i = 0; i < px.size(); i += 2) px[i] = 120, px[i + 1] = 128;
  VFS_OFFSCREEN img{};
  img.lWidth = 256, img.lHeight = 8, img.u32Format = 0x20000013u, img.lPitch = 512, img.pData = px.data();
  ImgMask low{cells.data(), 128, 128, 2, {0, 2, 128, 4}};
  ASSERT_EQ(LIB(RT31ReflectorEffectEx)(nullptr, &img, &img, &low, 2, 100), 0);
  const int32_t want = static_cast<int32_t>((163 * (int64_t{T[120]} * 25500 + 120 * 100)) >> 22);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 256; ++x) ASSERT_EQ(px[y * 512 + 2 * x], y < 4 ? 120 : want) << x << "," << y;
}

TEST(VfsTone, MendPixelsByTheirRules) {
  int32_t T[256];
  ASSERT_EQ(_GetBezierCurve(nullptr, 0, 0, 25, 255, 50, 255, T), 0);
  for (int32_t i = 50; i < 256; ++i) T[i] = 256;
  auto mend = [&](int32_t* Y, int32_t* U, int32_t* V, int32_t L, int32_t round) {
    const int32_t m = 255, k1 = static_cast<int32_t>(1.6 * L), k2 = static_cast<int32_t>(0.6 * L);
    const int32_t a = (k1 * m) >> 8;
    if (*Y == 0 || a <= 0) return;
    const int32_t p = a * *Y;
    const int32_t y = std::min(255, std::max(0, ((p / 256) * 256 + *Y * (256 - p / 256)) / 256));
    const rt31_pixel::Rgb c = rt31_pixel::YuvToRgb(y, *U, *V);
    const int32_t w = (m * (T[std::abs(c.g - c.b)] * k2)) >> 8;
    const int64_t mix = int64_t{c.g} * w + int64_t{c.b} * (25600 - w);
    const int32_t b = static_cast<int32_t>(std::min<int64_t>(255, std::max<int64_t>(0, (163 * mix + round) >> 22)));
    const rt31_pixel::Analysed o = rt31_pixel::Analyse(c.r, c.g, b);
    *Y = o.y, *U = rt31_pixel::PixelChroma(o.qu), *V = rt31_pixel::PixelChroma(o.qv);
  };
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    for (int32_t level : {1, 40, 80, 100}) {
      SCOPED_TRACE(level);
      FullMaskYuyv f;
      std::mt19937 rng(seed);
      for (auto& b : f.px) b = static_cast<uint8_t>(rng());
      for (size_t i = 0; i < f.px.size(); i += 64) f.px[i] = 0;  // some black first pixels
      const auto before = f.px;
      ASSERT_EQ(LIB(RT31SkinMendByMaskEx)(nullptr, &f.img, &f.img, &f.mask, FullMaskYuyv::kS, level), 0);
      for (size_t i = 0; i < f.px.size(); i += 4) {
        int32_t Y0 = before[i], U = before[i + 1], Y1 = before[i + 2], V = before[i + 3];
        mend(&Y0, &U, &V, level, 1 << 21);
        mend(&Y1, &U, &V, level, 0);
        const std::vector<int32_t> want = {Y0, U, Y1, V};
        const std::vector<int32_t> got = {f.px[i], f.px[i + 1], f.px[i + 2], f.px[i + 3]};
        ASSERT_EQ(got, want) << "pair " << i / 4 << " from " << int{before[i]} << "," << int{before[i + 1]} << ","
                             << int{before[i + 2]} << "," << int{before[i + 3]};
      }
    }
  }
  // Scale 1 is a scale; 0 is refused.
  FullMaskYuyv f;
  std::vector<uint8_t> full(FullMaskYuyv::kW * FullMaskYuyv::kH, 255);
  ImgMask one{full.data(), FullMaskYuyv::kW, FullMaskYuyv::kW, FullMaskYuyv::kH, {0, 0, FullMaskYuyv::kW, FullMaskYuyv::kH}};
  for (auto& b : f.px) b = 100;
  EXPECT_EQ(LIB(RT31SkinMendByMaskEx)(nullptr, &f.img, &f.img, &one, 1, 80), 0);
  EXPECT_NE(f.px[0], 100);
  EXPECT_EQ(LIB(RT31ReflectorEffectEx)(nullptr, &f.img, &f.img, &one, 1, 80), 0);
  EXPECT_EQ(LIB(RT31SkinMendByMaskEx)(nullptr, &f.img, &f.img, &one, 0, 80), -2);
  EXPECT_EQ(LIB(RT31ReflectorEffectEx)(nullptr, &f.img, &f.img, &one, 0, 80), -2);
}

// Either level of 1 or more makes both public entries run their prologue (here the skin
// mask detection, which an engine with no faces and no mask flag refuses); with both
// levels 0 they return 0 before it.
TEST(VfsTone, MendAndReflectorEntriesRunWhenEitherLevelIsSet) {
  MaskedYuyv f(16, 8, 100, std::vector<uint8_t>(8 * 4, 255), 8);
  Engine bare(0);
  VFS_FACEINFO none{};
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(bare.e, &f.img, &none), 0);
  EXPECT_EQ(LIB(VFS_SkinMend)(bare.e, &f.img, &f.img, 0), 0);
  EXPECT_EQ(LIB(VFS_ReflectorEffect)(bare.e, &f.img, &f.img), 0);
  const int32_t refused = LIB(VFS_SkinMaskDetect)(bare.e, 0, nullptr, nullptr);
  ASSERT_NE(refused, 0);
  for (const auto& levels : {std::array<int32_t, 2>{1, 0}, std::array<int32_t, 2>{0, 1}}) {
    SCOPED_TRACE(testing::Message() << levels[0] << "," << levels[1]);
    ASSERT_EQ(LIB(VFS_SetSkinMendLevel)(bare.e, levels[0]), 0);
    ASSERT_EQ(LIB(VFS_SetReflectorLevel)(bare.e, levels[1]), 0);
    EXPECT_EQ(LIB(VFS_SkinMend)(bare.e, &f.img, &f.img, 0), refused);
    EXPECT_EQ(LIB(VFS_ReflectorEffect)(bare.e, &f.img, &f.img), refused);
  }
  EXPECT_EQ(LIB(VFS_ReflectorEffect)(nullptr, &f.img, &f.img), -2);
}

}  // namespace
