// Capture skin soften: the level sets by soften level and model, the block
// memory estimate, the public entry's checks and quiet cases, the chroma
// whitening on its three layouts, and the banded path's independence of the
// worker timing.
#include <string.h>

#include <random>

#include "vfs_engine.h"
#include "vfs_soften.h"
#include "vfs_test_support.h"

namespace {

using vfstest::Engine;
using vfstest::Frame;

TEST(VfsSoften, LevelSetsBySoftenLevelAndModel) {
  SkinCleanLevels l, c;
  ASSERT_EQ(RT31SetDefaultCleanParam(&l, &c, 4, 50, 0), 0);
  const int32_t lumaStrength[6] = {128, 179, 179, 179, 179, 179};
  const int32_t chromaStrength[6] = {179, 204, 256, 256, 256, 256};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(l.lAmp[k], 256);
    EXPECT_EQ(l.lStrength[k], lumaStrength[k]) << k;
    EXPECT_EQ(c.lStrength[k], chromaStrength[k]) << k;
  }
  EXPECT_EQ(l.lDetailGain[0], 256);
  EXPECT_EQ(l.lDetailGain[1], 281);
  EXPECT_EQ(c.lDetailGain[4], 256);
  EXPECT_EQ(l.u32LevelFlags, 0x14141914u);  // level 1 with 0x19, the others with 0x14
  EXPECT_EQ(c.u32LevelFlags, 0x14140000u);
  // Level 100: A = 1024, D = (100 / 5 + 100) * 256 / 100 = 307; above 100 D stays 307.
  ASSERT_EQ(RT31SetDefaultCleanParam(&l, &c, 4, 100, 0), 0);
  EXPECT_EQ(l.lAmp[0], 1024);
  EXPECT_EQ(l.lDetailGain[1], 307);
  ASSERT_EQ(RT31SetDefaultCleanParam(&l, &c, 4, 1000, 0), 0);
  EXPECT_EQ(l.lDetailGain[1], 307);
  // Any level a configuration blob holds saturates, the largest ones included.
  for (const int32_t level : {100000, 1006632960, INT32_MAX}) {
    ASSERT_EQ(RT31SetDefaultCleanParam(&l, &c, 4, level, 0), 0);
    EXPECT_EQ(l.lAmp[0], 0x7FFFFFFF) << level;
  }
  // Models and shallow pyramids: the coarsest levels in use take the top level's flags; the
  // finest luma level of models 0 and 1 takes the top level's filter too.
  const struct {
    uint32_t model;
    int32_t levels;
    uint32_t luma, chroma;
  } cases[] = {
      {3, 4, 0x10101014u, 0x10101014u}, {2, 4, 0x10101414u, 0x10101414u}, {1, 4, 0x14141414u, 0x14141400u},
      {0x102, 4, 0x10101414u, 0x10101414u}, {0, 3, 0x14141914u, 0x14141400u}, {0, 2, 0x14141414u, 0x14141414u},
      {1, 2, 0x14141414u, 0x14141414u}, {0, 1, 0x14141914u, 0x14140014u},
  };
  for (const auto& t : cases) {
    ASSERT_EQ(RT31SetDefaultCleanParam(&l, &c, t.levels, 50, t.model), 0);
    EXPECT_EQ(l.u32LevelFlags, t.luma) << t.model << " L " << t.levels;
    EXPECT_EQ(c.u32LevelFlags, t.chroma) << t.model << " L " << t.levels;
  }
}

TEST(VfsSoften, BlockMemoryEstimateAndBudget) {
  // 64 x 32 block, two luma levels, no chroma, both flag bytes set, s 4, pad 32:
  // 96 * 64 + 48 * 32 planes, 2 * (24 * 16) weight planes, 16384.
  EXPECT_EQ(RT31SkinClean_BlockMemSize(64, 32, 2, 0, 4, 4, 0x1414, 0, RT31_FMT_Y), 96 * 64 + 48 * 32 + 2 * 24 * 16 + 16384);
  // Chroma at 4:2:0 adds half the chroma planes; at 4:4:4 twice.
  const int32_t base = RT31SkinClean_BlockMemSize(64, 32, 2, 0, 4, 4, 0, 0, RT31_FMT_YUV420VU);
  EXPECT_EQ(RT31SkinClean_BlockMemSize(64, 32, 2, 1, 4, 4, 0, 0, RT31_FMT_YUV420VU) - base, 96 * 64 / 2);
  EXPECT_EQ(RT31SkinClean_BlockMemSize(64, 32, 2, 1, 4, 4, 0, 0, RT31_FMT_YUV444PLANAR) - base, 2 * 96 * 64);
  EXPECT_EQ(RT31SkinClean_Budget(1920, 1080), 0x380000);
  EXPECT_EQ(RT31SkinClean_Budget(2048, 1024), 0x380000);
  EXPECT_EQ(RT31SkinClean_Budget(3264, 1600), 0x400000);
  EXPECT_EQ(RT31SkinClean_Budget(3264, 2448), 0x800000);
  EXPECT_EQ(RT31SkinClean_Budget(4096, 3073), 0x1200000);
}

// An image with a flat skin-coloured square under a caller-set mask (scale 4).
struct MaskedFrame {
  int32_t w, h;
  std::vector<uint8_t> bytes, mask;
  VFS_OFFSCREEN img{}, m{};
  MaskedFrame(int32_t width, int32_t height, uint32_t index, uint32_t seed = 5) : w(width), h(height) {
    std::mt19937 rng(seed);
    const bool packed = index == vfstest::kIdxYuyv;
    bytes.resize(packed ? static_cast<size_t>(2) * w * h : static_cast<size_t>(w) * h + (w + 1) / 2 * 2 * ((h + 1) / 2));
    for (auto& b : bytes) b = static_cast<uint8_t>(150 + rng() % 24);
    img.lWidth = w, img.lHeight = h, img.u32Format = index;
    if (packed) {
      img.lPitch = 2 * w, img.pData = bytes.data();
      for (size_t i = 1; i < bytes.size(); i += 2) bytes[i] = static_cast<uint8_t>(i % 4 == 1 ? 100 : 150);
    } else if (index == vfstest::kIdxI420) {
      // Three planes: U all 100, then V all 150, each (w / 2) x (h / 2).
      const int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
      img.pi32Pitch[0] = w, img.ppu8Plane[0] = bytes.data();
      img.pi32Pitch[1] = img.pi32Pitch[2] = cw;
      img.ppu8Plane[1] = bytes.data() + w * h, img.ppu8Plane[2] = img.ppu8Plane[1] + cw * ch;
      std::fill(bytes.begin() + w * h, bytes.begin() + w * h + cw * ch, 100);
      std::fill(bytes.begin() + w * h + cw * ch, bytes.begin() + w * h + 2 * cw * ch, 150);
    } else {
      img.pi32Pitch[0] = w, img.ppu8Plane[0] = bytes.data();
      img.pi32Pitch[1] = (w + 1) / 2 * 2, img.ppu8Plane[1] = bytes.data() + w * h;
      const bool vFirst = index == vfstest::kIdxNv21;
      for (size_t i = static_cast<size_t>(w) * h; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(((i - w * h) % 2 == 0) == vFirst ? 150 : 100);
    }
    const int32_t mw = w / 4, mh = h / 4;
    mask.assign(static_cast<size_t>(mw) * mh, 0);
    for (int32_t y = mh / 4; y < 3 * mh / 4; ++y)
      for (int32_t x = mw / 4; x < 3 * mw / 4; ++x) mask[y * mw + x] = 254;
    m.lWidth = mw, m.lHeight = mh, m.lPitch = mw, m.pData = mask.data();
  }
  MaskedFrame(const MaskedFrame& o) : w(o.w), h(o.h), bytes(o.bytes), mask(o.mask), img(o.img), m(o.m) { Rebase(o); }
  MaskedFrame& operator=(const MaskedFrame& o) {
    w = o.w, h = o.h, bytes = o.bytes, mask = o.mask, img = o.img, m = o.m;
    Rebase(o);
    return *this;
  }
  void Rebase(const MaskedFrame& o) {
    for (auto& p : img.ppu8Plane) {
      if (p) p = bytes.data() + (p - o.bytes.data());
    }
    if (img.pData) img.pData = bytes.data() + (img.pData - o.bytes.data());
    m.pData = mask.data();
  }
  uint8_t Y(int32_t x, int32_t y) const {
    return img.u32Format == vfstest::kIdxYuyv ? bytes[y * 2 * w + 2 * x] : bytes[y * w + x];
  }
};

// Engine whose one face-set mask is the caller's.
void Prepare(Engine& en, MaskedFrame& f) {
  ASSERT_EQ(en.init, 0);
  VFS_FACEINFO none{};
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.img, &none), 0);
  ASSERT_EQ(LIB(VFS_SkinMaskSet)(en.e, &f.m), 0);
}

double Variance(const MaskedFrame& f, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  double s = 0, q = 0;
  const int64_t n = static_cast<int64_t>(x1 - x0) * (y1 - y0);
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) s += f.Y(x, y), q += f.Y(x, y) * f.Y(x, y);
  return q / n - (s / n) * (s / n);
}

// The weight of a mask cell by the luma under it, over every luma: 1 + Y/16 below 64, 5 + (Y - 64)/4
// below 80, 9 + (Y - 80)/2 below 96, 17 + (Y - 96) below 144, then 64.
TEST(VfsSoften, LumaWeightsByTheirRanges) {
  for (int32_t y = 0; y < 256; ++y) {
    const int32_t want = y < 64 ? 1 + y / 16 : y < 80 ? 5 + (y - 64) / 4 : y < 96 ? 9 + (y - 80) / 2 : y < 144 ? 17 + (y - 96) : 64;
    EXPECT_EQ(vfs::SoftenLumaWeight(y), want) << y;
  }
}

TEST(VfsSoften, EntryChecksVersionAndQuietCases) {
  const ModuleVersion* v = LIB(VFS_GetSkinSoftenVersion)();
  EXPECT_STREQ(v->Version, "Velmora_SkinSoften_3.5.0.304");
  EXPECT_STREQ(v->BuildDate, "03/16/2015");
  EXPECT_EQ(v->lBuild, 304);
  Engine en(0x10);
  MaskedFrame f(128, 96, vfstest::kIdxNv21);
  Prepare(en, f);
  EXPECT_EQ(LIB(VFS_SetSoftenLevel)(en.e, 60), 50);  // the default is 50
  EXPECT_EQ(LIB(VFS_SetSoftenLevel)(en.e, 50), 60);
  EXPECT_EQ(LIB(VFS_SkinSoften)(nullptr, &f.img, &f.img, 0), -2);
  EXPECT_EQ(LIB(VFS_SkinSoften)(en.e, nullptr, &f.img, 0), -2);
  MaskedFrame other(128, 94, vfstest::kIdxNv21);
  EXPECT_EQ(LIB(VFS_SkinSoften)(en.e, &f.img, &other.img, 0), -102);
  MaskedFrame nv12(128, 96, vfstest::kIdxNv12);
  EXPECT_EQ(LIB(VFS_SkinSoften)(en.e, &f.img, &nv12.img, 0), -101);
  // All four levels 0: nothing written, also into a separate destination.
  LIB(VFS_SetSoftenLevel)(en.e, 0);
  const std::vector<uint8_t> orig = f.bytes;
  MaskedFrame dst(128, 96, vfstest::kIdxNv21, 9);
  const std::vector<uint8_t> dstOrig = dst.bytes;
  EXPECT_EQ(LIB(VFS_SkinSoften)(en.e, &f.img, &f.img, 0), 0);
  EXPECT_EQ(LIB(VFS_SkinSoften)(en.e, &f.img, &dst.img, 0), 0);
  EXPECT_EQ(f.bytes, orig);
  EXPECT_EQ(dst.bytes, dstOrig);
  // A mask without skin: 0 and unchanged.
  LIB(VFS_SetSoftenLevel)(en.e, 50);
  std::fill(f.mask.begin(), f.mask.end(), 0);
  ASSERT_EQ(LIB(VFS_SkinMaskSet)(en.e, &f.m), 0);
  EXPECT_EQ(LIB(VFS_SkinSoften)(en.e, &f.img, &f.img, 0), 0);
  EXPECT_EQ(f.bytes, orig);
  // No faces and no mask flags: the mask detection's -905.
  Engine plain(0);
  ASSERT_EQ(plain.init, 0);
  VFS_FACEINFO none{};
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(plain.e, &f.img, &none), 0);
  EXPECT_EQ(LIB(VFS_SkinSoften)(plain.e, &f.img, &f.img, 0), -905);
}

TEST(VfsSoften, SoftensMaskedSkinOnlyAndEvensTheMask) {
  for (uint32_t index : {vfstest::kIdxNv21, vfstest::kIdxYuyv, vfstest::kIdxNv12}) {
    for (int32_t mt = 0; mt <= 1; ++mt) {
      Engine en(0x10);
      MaskedFrame f(257, 160, index);  // odd width: the last column is never written
      if (index == vfstest::kIdxYuyv) {
        // packed frames keep an even width
        f = MaskedFrame(256, 160, index);
      }
      Prepare(en, f);
      ASSERT_EQ(LIB(VFS_EnableMultiThread)(en.e, mt), 0);
      const MaskedFrame before = f;
      ASSERT_EQ(LIB(VFS_SkinSoften)(en.e, &f.img, &f.img, 0), 0) << index << " mt " << mt;
      // Inside the square (away from its edge) luma variation falls.
      const double v0 = Variance(before, 96, 56, 160, 104), v1 = Variance(f, 96, 56, 160, 104);
      EXPECT_LT(v1, 0.6 * v0) << index << " mt " << mt << ": " << v0 << " -> " << v1;
      // Rows and columns well away from the mask's box keep their luma.
      for (int32_t y = 0; y < f.h; ++y) {
        for (int32_t x = 0; x < f.w; ++x) {
          const bool far = y < 8 || y >= 152 || x < 8 || x >= 248;
          if (far) {
            ASSERT_EQ(f.Y(x, y), before.Y(x, y)) << index << " " << x << "," << y;
          }
        }
      }
      if (f.w & 1) {
        for (int32_t y = 0; y < f.h; ++y) ASSERT_EQ(f.Y(f.w - 1, y), before.Y(f.w - 1, y));
      }
      for (uint8_t m : f.mask) ASSERT_EQ(m & 1, 0);
    }
  }
}

TEST(VfsSoften, BandsReadEverySourceBeforeWritingAndRepeatExactly) {
  // In place and into a separate destination the banded path gives the same bytes.
  MaskedFrame f(320, 240, vfstest::kIdxNv21, 11);
  MaskedFrame ref = f, again = f, out = f;
  for (MaskedFrame* g : {&f, &again}) {
    Engine en(0x10);
    Prepare(en, *g);
    ASSERT_EQ(LIB(VFS_EnableMultiThread)(en.e, 1), 0);
    ASSERT_EQ(LIB(VFS_SkinSoften)(en.e, &g->img, &g->img, 0), 0);
  }
  {
    Engine en(0x10);
    Prepare(en, ref);
    ASSERT_EQ(LIB(VFS_EnableMultiThread)(en.e, 1), 0);
    ASSERT_EQ(LIB(VFS_SkinSoften)(en.e, &ref.img, &out.img, 0), 0);
  }
  EXPECT_EQ(f.bytes, again.bytes);
  // `out` was a copy of the source: outside the blocks it keeps the source bytes.
  EXPECT_EQ(f.bytes, out.bytes);
}

// A planar frame given as one buffer (luma, then its chroma, at one pitch, no plane pointers) is
// softened as the same frame given plane by plane.
TEST(VfsSoften, OneBufferFrameEqualsTheFrameByPlanes) {
  MaskedFrame planes(128, 96, vfstest::kIdxNv21), single = planes;
  single.img.ppu8Plane[0] = single.img.ppu8Plane[1] = nullptr;
  single.img.lPitch = 128, single.img.pData = single.bytes.data();
  for (MaskedFrame* f : {&planes, &single}) {
    Engine en(0x10);
    Prepare(en, *f);
    ASSERT_EQ(LIB(VFS_SetSoftenLevel)(en.e, 80), 50);
    ASSERT_EQ(LIB(VFS_SkinSoften)(en.e, &f->img, &f->img, 0), 0);
  }
  EXPECT_NE(planes.bytes, MaskedFrame(128, 96, vfstest::kIdxNv21).bytes);
  EXPECT_EQ(single.bytes, planes.bytes);
}

// With a model that filters chroma (0x100) the chroma of the masked skin is smoothed at the
// chroma's own resolution: its variance falls inside the square, and chroma samples more than the
// map's margin away from the mask's box keep their values.
TEST(VfsSoften, ChromaModelSmoothsTheMaskedChromaOnly) {
  for (uint32_t seed = 1; seed <= 3; ++seed) {
  SCOPED_TRACE(seed);
  MaskedFrame f(256, 192, vfstest::kIdxNv21, seed);
  std::mt19937 rng(seed);
  for (size_t i = size_t(256) * 192; i < f.bytes.size(); ++i) f.bytes[i] = static_cast<uint8_t>(110 + rng() % 40);
  const MaskedFrame before = f;
  Engine en(0x10);
  Prepare(en, f);
  LIB(VFS_SetSoftenModel)(en.e, 0x100);
  LIB(VFS_SetSoftenLevel)(en.e, 100);
  ASSERT_EQ(LIB(VFS_SkinSoften)(en.e, &f.img, &f.img, 0), 0);
  auto var = [&](const MaskedFrame& m, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    double a = 0, q = 0;
    int n = 0;
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) {
        const double v = m.bytes[size_t(256) * 192 + y * 256 + 2 * x + 1];
        a += v, q += v * v, ++n;
      }
    return q / n - (a / n) * (a / n);
  };
  EXPECT_LT(var(f, 48, 32, 80, 64), 0.8 * var(before, 48, 32, 80, 64));
  int outside = 0;
  for (int32_t y = 0; y < 96; ++y)
    for (int32_t x = 0; x < 128; ++x) {
      if (x >= 12 && x < 116 && y >= 8 && y < 88) continue;
      outside += f.bytes[size_t(256) * 192 + y * 256 + 2 * x + 1] != before.bytes[size_t(256) * 192 + y * 256 + 2 * x + 1];
    }
  EXPECT_EQ(outside, 0);
  }
}

TEST(VfsSoften, ChromaWhiteningByLayout) {
  // Soften off, whitening strength 100 (w = 127): under a full mask v = 126.
  for (uint32_t index : {vfstest::kIdxNv21, vfstest::kIdxYuyv, vfstest::kIdxNv12, vfstest::kIdxI420}) {
    Engine en(0x10);
    MaskedFrame f(128, 96, index);
    std::fill(f.mask.begin(), f.mask.end(), 254);
    Prepare(en, f);
    LIB(VFS_SetSoftenLevel)(en.e, 0);
    LIB(VFS_SetSkinWhiteLevel)(en.e, 0, 100);
    const std::vector<uint8_t> orig = f.bytes;
    const int32_t r = LIB(VFS_SkinSoften)(en.e, &f.img, &f.img, 0);
    if (index == vfstest::kIdxNv12) {
      EXPECT_EQ(r, -101);
      EXPECT_EQ(f.bytes, orig);
      continue;
    }
    ASSERT_EQ(r, 0) << index;
    // U 100 -> (100 * 130 + 128 * 126) >> 8 = 113 and V 150 -> 153 (v 126 = 254 * 127 >> 8, >> 5 = 3).
    const size_t chroma = index == vfstest::kIdxYuyv ? 0 : static_cast<size_t>(f.w) * f.h;
    int changedU = 0, changedV = 0;
    for (size_t i = chroma; i < f.bytes.size(); ++i) {
      if (index == vfstest::kIdxYuyv && i % 2 == 0) {
        ASSERT_EQ(f.bytes[i], orig[i]);  // luma stays
        continue;
      }
      if (orig[i] == 100) changedU += f.bytes[i] == 113;
      if (orig[i] == 150) changedV += f.bytes[i] == 153;
    }
    const int samples = index == vfstest::kIdxYuyv ? f.w * f.h / 2 : f.w * f.h / 4;
    EXPECT_EQ(changedU, samples) << index;
    EXPECT_EQ(changedV, samples) << index;
  }
  // A skin rectangle less than 4 x s rows high: the first bands are empty (-2), the last one whitened.
  Engine en(0x10);
  MaskedFrame f(128, 96, vfstest::kIdxNv21);
  std::fill(f.mask.begin(), f.mask.end(), 0);
  for (int32_t x = 4; x < 28; ++x) f.mask[10 * f.m.lPitch + x] = 254;
  Prepare(en, f);
  LIB(VFS_SetSoftenLevel)(en.e, 0);
  LIB(VFS_SetSkinWhiteLevel)(en.e, 0, 100);
  const std::vector<uint8_t> orig = f.bytes;
  EXPECT_EQ(LIB(VFS_SkinSoften)(en.e, &f.img, &f.img, 0), -2);
  EXPECT_NE(f.bytes, orig);
}

TEST(VfsSoften, WhiteLevelAloneBrightensTheCoarsestLevel) {
  Engine en(0x10);
  MaskedFrame f(256, 192, vfstest::kIdxNv21);
  Prepare(en, f);
  LIB(VFS_SetSoftenLevel)(en.e, 0);
  LIB(VFS_SetSkinWhiteLevel)(en.e, 80, 0);
  const MaskedFrame before = f;
  ASSERT_EQ(LIB(VFS_SkinSoften)(en.e, &f.img, &f.img, 0), 0);
  double m0 = 0, m1 = 0;
  for (int32_t y = 72; y < 120; ++y)
    for (int32_t x = 96; x < 160; ++x) m0 += before.Y(x, y), m1 += f.Y(x, y);
  EXPECT_GT(m1, m0 + 64 * 48 * 4.0);
  // Detail stays: no level filter runs, so the variance changes little.
  EXPECT_GT(Variance(f, 96, 72, 160, 120), 0.7 * Variance(before, 96, 72, 160, 120));
  // Chroma is not touched by the soften.
  EXPECT_TRUE(std::equal(f.bytes.begin() + f.w * f.h, f.bytes.end(), before.bytes.begin() + f.w * f.h));
}

TEST(VfsSoften, RegionsOneByOneOrAllAtOnce) {
  // Two separate skin squares: each is softened whether they are taken one by one or as one mask.
  for (uint32_t flags : {0x10u, 0x100000u}) {
    MaskedFrame f(320, 160, vfstest::kIdxNv21, 13);
    std::fill(f.mask.begin(), f.mask.end(), 0);
    for (int32_t y = 10; y < 30; ++y) {
      for (int32_t x = 6; x < 26; ++x) f.mask[y * f.m.lPitch + x] = 254;
      for (int32_t x = 50; x < 70; ++x) f.mask[y * f.m.lPitch + x] = 254;
    }
    Engine en(flags);
    ASSERT_EQ(en.init, 0);
    // The face-set mask needs a face for engines without the one-mask flag.
    vfstest::Face face(320, 160, synthface::kNv21, 60);
    ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.img, &face.info), 0);
    ASSERT_EQ(LIB(VFS_SkinMaskSet)(en.e, &f.m), 0);
    const MaskedFrame before = f;
    ASSERT_EQ(LIB(VFS_SkinSoften)(en.e, &f.img, &f.img, 0), 0);
    EXPECT_LT(Variance(f, 36, 52, 92, 108), 0.6 * Variance(before, 36, 52, 92, 108)) << flags;
    EXPECT_LT(Variance(f, 212, 52, 268, 108), 0.6 * Variance(before, 212, 52, 268, 108)) << flags;
    // Between the squares, more than two cells from either, nothing changes.
    for (int32_t y = 0; y < f.h; ++y)
      for (int32_t x = 26 * 4 + 16; x < 50 * 4 - 16; ++x) ASSERT_EQ(f.Y(x, y), before.Y(x, y)) << flags;
  }
}

}  // namespace

namespace {

TEST(VfsSoften, FullHdFaceOnTheCallerAndInBands) {
  // A face about 600 pixels wide in a 1080p frame: both drivers soften it (the
  // bands' blocks have other sizes than the strips', so the level filters'
  // searches must fit every block's margins).
  vfstest::Face face(1920, 1080, synthface::kNv21, 600);
  for (int32_t mt = 0; mt <= 1; ++mt) {
    Engine en(0x100000);
    ASSERT_EQ(en.init, 0);
    vfstest::Frame f = face.frame;
    ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.img, &face.info), 0);
    ASSERT_EQ(LIB(VFS_EnableMultiThread)(en.e, mt), 0);
    ASSERT_EQ(LIB(VFS_SkinSoften)(en.e, &f.img, &f.img, 0), 0) << "mt " << mt;
    EXPECT_NE(f.bytes, face.frame.bytes);
  }
}

}  // namespace
