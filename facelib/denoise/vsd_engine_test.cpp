#include "vsd_engine.h"

#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <vector>

#include "vsd_blockfilter.h"
#include "vsd_engine_internal.h"
#include "vsd_estimate.h"
#include "vsd_test_support.h"

namespace {

struct Engine {
  LI_DenoiserState* s = nullptr;
  Engine() { EXPECT_EQ(LI_CreateDnoiserHandle(nullptr, &s), VSD_OK); }
  ~Engine() { LI_ReleaseDenoiserHandle(s); }
};

}  // namespace

namespace vsdtest {

// A ramp of luma (and slow chroma steps) with seeded noise of the given spread
// (0: none), shared with the API tests.
Picture TestScene(int32_t w, int32_t h, uint32_t seed, int32_t spread) {
  Picture p;
  p.w = w;
  p.h = h;
  p.y.resize(static_cast<size_t>(w) * h);
  p.u.resize(p.y.size());
  p.v.resize(p.y.size());
  std::mt19937 rng(seed);
  auto noise = [&](int32_t n) { return n > 0 ? static_cast<int32_t>(rng() % static_cast<uint32_t>(n)) : 0; };
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      p.y[i] = static_cast<uint8_t>(70 + ((x + y) / 2) % 100 + noise(spread));
      p.u[i] = static_cast<uint8_t>(116 + (x / 16) % 8 + noise(spread > 0 ? 5 : 0));
      p.v[i] = static_cast<uint8_t>(132 + (y / 16) % 8 + noise(spread > 0 ? 5 : 0));
    }
  return p;
}

}  // namespace vsdtest

namespace {

using vsdtest::TestScene;

LI_ImgData Li(const vsdtest::TestImage& t) {
  LI_ImgData li{};
  EXPECT_EQ(_VSDImgToLI(&t.desc, &li), VSD_OK);
  return li;
}

uint32_t FormChannels(LI_DenoiserState* s) {
  const uint8_t* f = LI_AccessNoiseConfig(s);
  return f[0] | f[1] << 8 | f[2] << 16 | static_cast<uint32_t>(f[3]) << 24;
}

TEST(VsdEngine, ParameterBlockByAreaTypeAndLevels) {
  struct Case {
    const char* what;
    int32_t w, h, type, chromaNoise;
    int32_t L, C;
    uint32_t luma, chroma;
    int32_t flag;
  };
  const Case cases[] = {
      {"320x240 type 6: level 0 0x26, level 1 0x21", 320, 240, 6, 50, 2, 2, 0x21212126, 0x21212126, 0},
      {"640x480", 640, 480, 6, 50, 4, 4, 0x21222226, 0x21222226, 0},
      {"640x479", 640, 479, 6, 50, 3, 3, 0x21212226, 0x21212226, 0},
      {"76801 x 1: one past the two-level area", 76801, 1, 6, 50, 3, 3, 0x21212226, 0x21212226, 0},
      {"type 4", 640, 480, 4, 50, 4, 4, 0x20202222, 0x20202222, 0},
      {"type 0, 3 levels", 400, 300, 0, 50, 3, 3, 0x10101010, 0x10101515, 0},
      {"type 17 sets the flag", 640, 480, 17, 50, 4, 4, 0x30333337, 0x33333337, 1},
      {"type 12 filters nothing", 640, 480, 12, 50, 4, 4, 0, 0, 0},
      {"chroma noise 0: no chroma levels", 640, 480, 6, 0, 4, 0, 0x21222226, 0x21222226, 0},
      {"width 0: no area", 0, 400000, 6, 50, 2, 2, 0x21212126, 0x21212126, 0},
      {"height 0: no area", 400000, 0, 6, 50, 2, 2, 0x21212126, 0x21212126, 0},
      {"negative width counts as 0", -3, 400000, 6, 50, 2, 2, 0x21212126, 0x21212126, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    Engine e;
    LI_SetDenoiserType(e.s, t.type);
    LI_SetNoiseLevel(e.s, t.chromaNoise, 1);
    vsdFltParam p;
    vsdEngineFltParam(e.s, t.w, t.h, &p);
    EXPECT_EQ(p.lLumaLevels, t.L);
    EXPECT_EQ(p.lChromaLevels, t.C);
    EXPECT_EQ(p.u32LumaMode, t.luma);
    EXPECT_EQ(p.u32ChromaMode, t.chroma);
    EXPECT_EQ(p.lFlag, t.flag);
  }
}

// Every denoiser type's mode words, pinned sharpening levels and flag, at an area
// that gives four levels (so no level takes the coarsest byte).
TEST(VsdEngine, ModeWordsAndPinnedSharpeningOfEveryType) {
  struct Case {
    int32_t type;
    uint32_t luma, chroma;
    uint32_t lumaPinned, chromaPinned;  // bit k: level k's sharpening gain is 256
    int32_t flag;
  };
  const Case cases[] = {
      {0, 0x10101010, 0x10151515, 0, 0, 0},   {1, 0x10151515, 0x10151517, 0, 0, 0},
      {2, 0x10151517, 0x10171717, 0, 0, 0},   {3, 0x10171717, 0x10171717, 0, 0, 0},
      {4, 0x20202222, 0x20202222, 0, 0, 0},   {5, 0x21222223, 0x21222223, 0, 0, 0},
      {6, 0x21222226, 0x21222226, 1, 1, 0},   {7, 0x21262626, 0x21262626, 7, 7, 0},
      {8, 0, 0, 0, 0, 0},                     {15, 0, 0, 0, 0, 0},
      {16, 0x30333333, 0x30333333, 0, 0, 1},  {17, 0x30333337, 0x33333337, 1, 1, 1},
      {18, 0x30333337, 0x33333337, 1, 1, 0},  {19, 0x30373736, 0x33373736, 7, 0xB, 0},
      {20, 0, 0, 0, 0, 0},                    {-1, 0, 0, 0, 0, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.type);
    Engine e;
    LI_SetDenoiserType(e.s, t.type);
    // Sharpening 20 on every level: (20 x 100 x 256) / 10000 over 256 where not pinned.
    for (int32_t ch = 0; ch < 2; ++ch) LI_InchingSharpLevel(e.s, 0, ch, 3);
    vsdFltParam p;
    vsdEngineFltParam(e.s, 640, 480, &p);
    EXPECT_EQ(4, p.lLumaLevels);
    EXPECT_EQ(t.luma, p.u32LumaMode);
    EXPECT_EQ(t.chroma, p.u32ChromaMode);
    EXPECT_EQ(t.flag, p.lFlag);
    for (int32_t k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ((t.lumaPinned >> k) & 1 ? 256 : 256 + 51, p.lLumaSharpen[k]);
      EXPECT_EQ((t.chromaPinned >> k) & 1 ? 256 : 256 + 51, p.lChromaSharpen[k]);
    }
  }
}

TEST(VsdEngine, GainsStrengthsAndSharpeningFromTheLevels) {
  struct Case {
    const char* what;
    int32_t noise, denoise, sharp, noiseOff1, type;
    int32_t gain[4], strength[4], sharpen[4], residual0;
  };
  const Case cases[] = {
      {"defaults", 50, 100, 20, 0, 6, {256, 256, 256, 256}, {256, 256, 256, 256}, {256, 307, 307, 256}, 0},
      {"type 7 pins three levels", 50, 100, 20, 0, 7, {256, 256, 256, 256}, {256, 256, 256, 256}, {256, 256, 256, 256}, 0},
      {"noise 100, level 1 offset -110", 100, 100, 20, -110, 4, {1024, 0, 1024, 1024}, {256, 256, 256, 256}, {307, 307, 307, 256}, 0},
      {"denoise 50", 50, 50, 20, 0, 4, {256, 256, 256, 256}, {128, 128, 128, 128}, {281, 281, 281, 256}, 128},
      {"denoise 0", 50, 0, 20, 0, 4, {256, 256, 256, 256}, {0, 0, 0, 0}, {256, 256, 256, 256}, 256},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    Engine e;
    LI_SetDenoiserType(e.s, t.type);
    for (int32_t ch = 0; ch < 2; ++ch) {
      LI_SetNoiseLevel(e.s, t.noise, ch);
      LI_SetDenoiseLevel(e.s, t.denoise, ch);
      LI_SetSharpLevel(e.s, t.sharp, ch);
      LI_InchingNoiseLevel(e.s, t.noiseOff1, ch, 1);
    }
    vsdFltParam p;
    vsdEngineFltParam(e.s, 640, 480, &p);
    for (int32_t k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(p.lLumaGain[k], t.gain[k]);
      EXPECT_EQ(p.lChromaGain[k], t.gain[k]);
      EXPECT_EQ(p.lLumaStrength[k], t.strength[k]);
      EXPECT_EQ(p.lChromaStrength[k], t.strength[k]);
      EXPECT_EQ(p.lLumaSharpen[k], t.sharpen[k]);
    }
    vsdLevelParam lp;
    _GetFltParam(&p, 0, 0, 0, &lp);
    EXPECT_EQ(lp.lResidual, t.residual0);
  }
}

TEST(VsdEngine, SettersReturnThePreviousValue) {
  Engine e;
  EXPECT_EQ(LI_SetDenoiserType(e.s, 4), 6);
  EXPECT_EQ(LI_SetDenoiserType(e.s, 6), 4);
  EXPECT_EQ(LI_SetNoiseLevel(e.s, 70, 0), 50);
  EXPECT_EQ(LI_SetNoiseLevel(e.s, 30, 2), 50);  // any nonzero channel is chroma
  EXPECT_EQ(LI_SetNoiseLevel(e.s, 31, 1), 30);
  EXPECT_EQ(LI_SetDenoiseLevel(e.s, 60, 0), 100);
  EXPECT_EQ(LI_SetSharpLevel(e.s, 10, 1), 20);
  EXPECT_EQ(LI_InchingSharpLevel(e.s, 5, 0, 3), -20);
  EXPECT_EQ(LI_InchingDenoiseLevel(e.s, 7, 1, 0), 0);
  EXPECT_EQ(LI_InchingDenoiseLevel(e.s, 8, 1, 0), 7);
  EXPECT_EQ(LI_EnableGhostRemove(), 0);

  EXPECT_EQ(LI_SetDenoiserType(nullptr, 4), -1);
  EXPECT_EQ(LI_SetNoiseLevel(nullptr, 4, 0), -1);
  EXPECT_EQ(LI_SetDenoiseLevel(nullptr, 4, 0), -1);
  EXPECT_EQ(LI_SetSharpLevel(nullptr, 4, 0), -1);
  EXPECT_EQ(LI_InchingNoiseLevel(nullptr, 4, 0, 0), -1);

  // Offsets exist for levels 0..3 only: any other index changes nothing.
  using Inch = int32_t (*)(LI_DenoiserState*, int32_t, int32_t, int32_t);
  for (Inch f : {LI_InchingNoiseLevel, LI_InchingDenoiseLevel, LI_InchingSharpLevel})
    for (int32_t level : {-1, 4, 1000}) {
      const LI_DenoiserState before = *e.s;
      EXPECT_EQ(f(e.s, 99, 0, level), -1);
      EXPECT_EQ(f(e.s, 99, 1, level), -1);
      EXPECT_EQ(0, memcmp(&before.luma, &e.s->luma, sizeof(vsdLevelSet)));
      EXPECT_EQ(0, memcmp(&before.chroma, &e.s->chroma, sizeof(vsdLevelSet)));
    }
}

TEST(VsdEngine, FirstRunEstimatesLaterRunsReuse) {
  Engine e;
  EXPECT_EQ(FormChannels(e.s), 0u);
  vsdtest::TestImage a = vsdtest::MakeImage(0x802, TestScene(160, 120, 1, 12));
  LI_ImgData la = Li(a);
  ASSERT_EQ(LI_Denoise(e.s, &la, &la, nullptr, nullptr), VSD_OK);
  EXPECT_EQ(FormChannels(e.s), 3u);
  EXPECT_EQ(e.s->lLumaLevels, 2);
  EXPECT_EQ(e.s->lChromaLevels, 2);
  const std::vector<uint8_t> first(LI_AccessNoiseConfig(e.s), LI_AccessNoiseConfig(e.s) + 4096);

  // A much noisier image: the configuration of the first run stays.
  vsdtest::TestImage b = vsdtest::MakeImage(0x802, TestScene(160, 120, 2, 24));
  LI_ImgData lb = Li(b);
  ASSERT_EQ(LI_Denoise(e.s, &lb, &lb, nullptr, nullptr), VSD_OK);
  EXPECT_EQ(std::vector<uint8_t>(LI_AccessNoiseConfig(e.s), LI_AccessNoiseConfig(e.s) + 4096), first);

  // Forgotten: the next run estimates again, from the noisier image.
  EXPECT_EQ(LI_NoiseConfigFromMemory(e.s, nullptr), VSD_OK);
  EXPECT_EQ(FormChannels(e.s), 0u);
  vsdtest::TestImage c = vsdtest::MakeImage(0x802, TestScene(160, 120, 2, 24));
  LI_ImgData lc = Li(c);
  ASSERT_EQ(LI_Denoise(e.s, &lc, &lc, nullptr, nullptr), VSD_OK);
  EXPECT_EQ(FormChannels(e.s), 3u);
  EXPECT_NE(std::vector<uint8_t>(LI_AccessNoiseConfig(e.s), LI_AccessNoiseConfig(e.s) + 4096), first);
}

TEST(VsdEngine, ChromaNoiseZeroCopiesChromaAndDenoisesLuma) {
  Engine e;
  LI_SetNoiseLevel(e.s, 0, 1);
  const vsdtest::Picture p = TestScene(160, 120, 3, 20);
  vsdtest::TestImage src = vsdtest::MakeImage(0x802, p);
  vsdtest::TestImage dst = vsdtest::MakeImage(0x802, p, true);
  LI_ImgData ls = Li(src), ld = Li(dst);
  ASSERT_EQ(LI_Denoise(e.s, &ls, &ld, nullptr, nullptr), VSD_OK);
  EXPECT_EQ(e.s->lChromaLevels, 0);
  EXPECT_EQ(dst.plane[1], src.plane[1]);
  int32_t changed = 0;
  for (int32_t y = 0; y < p.h; ++y)
    for (int32_t x = 0; x < p.w; ++x) {
      const size_t i = static_cast<size_t>(y) * src.desc.pi32Pitch[0] + x;
      changed += dst.plane[0][i] != src.plane[0][i];
    }
  EXPECT_GT(changed, p.w * p.h / 4);
}

TEST(VsdEngine, ConfigurationEntriesRefuseNullAndForms) {
  Engine e;
  EXPECT_EQ(LI_AccessNoiseConfig(nullptr), nullptr);
  EXPECT_EQ(LI_NoiseConfigFromMemory(nullptr, nullptr), VSD_ERR_PARAM);
  EXPECT_EQ(LI_NoiseConfigFromImage(nullptr, nullptr), VSD_ERR_PARAM);
  EXPECT_EQ(LI_NoiseConfigFromImage(e.s, nullptr), VSD_OK);
  EXPECT_EQ(FormChannels(e.s), 0u);
  // A form of the configuration round-trips through the state.
  vsdtest::TestImage img = vsdtest::MakeImage(0x802, TestScene(160, 120, 4, 30));
  LI_ImgData li = Li(img);
  ASSERT_EQ(LI_NoiseConfigFromImage(e.s, &li), VSD_OK);
  const std::vector<uint8_t> form(LI_AccessNoiseConfig(e.s), LI_AccessNoiseConfig(e.s) + 4096);
  Engine other;
  EXPECT_EQ(LI_NoiseConfigFromMemory(other.s, form.data()), VSD_OK);
  EXPECT_EQ(std::vector<uint8_t>(LI_AccessNoiseConfig(other.s), LI_AccessNoiseConfig(other.s) + 4096), form);
}

TEST(VsdEngine, BlockWiseEstimationFillsTheConfiguration) {
  Engine e;
  EXPECT_EQ(LI_EndNoiseEst(e.s), VSD_ERR_PARAM);  // no table
  EXPECT_EQ(LI_StartNoiseEst(nullptr), VSD_ERR_PARAM);
  vsdtest::TestImage img = vsdtest::MakeImage(0x802, TestScene(256, 128, 5, 30));
  LI_ImgData whole = Li(img);
  const Point origin = {0, 0};
  const Rect left = {0, 0, 128, 128}, right = {128, 0, 256, 128};
  EXPECT_EQ(LI_EstOneBlock(e.s, nullptr, &origin, &left), VSD_ERR_PARAM);
  EXPECT_EQ(LI_EstOneBlock(e.s, &whole, nullptr, &left), VSD_ERR_PARAM);
  ASSERT_EQ(LI_StartNoiseEst(e.s), VSD_OK);
  ASSERT_EQ(LI_EstOneBlock(e.s, &whole, &origin, &left), VSD_OK);
  // The right half handed over as a block of its own at (128, 0).
  LI_ImgData half = whole;
  LI_ImgOffSet(&half, &whole, 128, 0);
  half.lWidth = 128;
  const Point at = {128, 0};
  ASSERT_EQ(LI_EstOneBlock(e.s, &half, &at, &right), VSD_OK);
  ASSERT_EQ(LI_EndNoiseEst(e.s), VSD_OK);
  EXPECT_EQ(e.s->pEstTable, nullptr);
  EXPECT_EQ(e.s->cfg.channelCount, 3u);
  EXPECT_EQ(e.s->cfg.channels[0].curveCount, 4);
  EXPECT_EQ(e.s->cfg.channels[1].curveCount, 3);  // a 4:2:0 layout
  int32_t nonzero = 0;
  for (int32_t i = 0; i < 256; ++i) nonzero += e.s->cfg.channels[0].curves[0].values[i] != 0;
  EXPECT_GT(nonzero, 0);
  EXPECT_EQ(LI_EndNoiseEst(e.s), VSD_ERR_PARAM);  // the table is gone
}

// The configuration the block-wise entries must build: a 3-channel table of
// 4 luma levels and the given chroma levels (8 and 6 bits), each rectangle's
// statistics added with its own image, then a 3-channel configuration of 4
// luma levels (8 bits) and the chroma levels (6 bits) filled from the table
// with the pixel count 4915200.
struct BlockPart {
  LI_ImgData img;
  Rect local;  // the rectangle within this image
};

std::vector<uint8_t> ReferenceForm(const std::vector<BlockPart>& parts, int32_t chroma) {
  MultiLVTable t{};
  EXPECT_EQ(vsdCreateMultiLVTable(&t, nullptr, 3, 4, chroma, 8, 6), VSD_OK);
  for (const BlockPart& b : parts) {
    vsdImg vi;
    LI_TransToInterior(&vi, &b.img);
    EXPECT_EQ(vsdImgChunky2Plannar(&vi), VSD_OK);
    EXPECT_EQ(vsdEstLVTableFromImg(nullptr, 0, &t, &b.local, &vi), VSD_OK);
  }
  ImgNoiseConfig cfg{};
  EXPECT_EQ(vsdCreateImgNoiseConfig(nullptr, &cfg), VSD_OK);
  vsdInitImgNoiseConfig(&cfg, 3, 4, 8, chroma, 6);
  vsdImgNoiseConfigFromLVTable(&cfg, &t, 4915200);
  std::vector<uint8_t> form(VSD_NOISE_FORM_LIMIT, 0);
  vsdSaveMemFromImgNoiseConfig(form.data(), &cfg);
  vsdReleaseImgNoiseConfig(nullptr, &cfg);
  vsdReleaseMultiLVTable(nullptr, &t);
  return form;
}

// Rectangles in whole-image coordinates, handed over with blocks placed away
// from the origin: only the part inside each block is read, and empty parts
// add nothing.
TEST(VsdEngine, BlockWiseEstimationReadsEachRectangleInsideItsBlock) {
  struct Case {
    const char* what;
    uint32_t format;
    int32_t chromaNoise, chromaDenoise;
    int32_t chromaLevels;  // of the table and the configuration
  };
  const Case cases[] = {
      {"4:2:0", 0x802, 50, 100, 3},
      {"three samples a pixel", 0x401, 50, 100, 4},
      {"pixel pairs", 0x501, 50, 100, 3},
      {"chroma noise 0", 0x802, 0, 100, 0},
      {"chroma denoise 0", 0x802, 50, 0, 0},
  };
  const vsdtest::Picture pic = TestScene(256, 128, 6, 30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    LI_SetNoiseLevel(e.s, c.chromaNoise, 1);
    LI_SetDenoiseLevel(e.s, c.chromaDenoise, 1);
    vsdtest::TestImage img = vsdtest::MakeImage(c.format, pic);
    const LI_ImgData whole = Li(img);
    // The lower right quarter as a block of its own at (128, 64).
    LI_ImgData quarter = whole;
    LI_ImgOffSet(&quarter, &whole, 128, 64);
    quarter.lWidth = 128;
    quarter.lHeight = 64;
    const Point zero = {0, 0}, at = {128, 64};
    ASSERT_EQ(LI_StartNoiseEst(e.s), VSD_OK);
    const Rect left = {0, 0, 128, 128};
    ASSERT_EQ(LI_EstOneBlock(e.s, &whole, &zero, &left), VSD_OK);
    // Reaches above and left of the block: read from the block's (0, 0) to (96, 48).
    const Rect over = {100, 40, 224, 112};
    ASSERT_EQ(LI_EstOneBlock(e.s, &quarter, &at, &over), VSD_OK);
    // Reaches past the block's right and bottom: read from (10, 20) to its end.
    const Rect past = {138, 84, 400, 300};
    ASSERT_EQ(LI_EstOneBlock(e.s, &quarter, &at, &past), VSD_OK);
    // Nothing of these lies inside the block.
    for (const Rect& none : {Rect{150, 70, 150, 120}, Rect{130, 90, 200, 90}, Rect{0, 0, 100, 60},
                             Rect{260, 0, 300, 128}}) {
      EXPECT_EQ(LI_EstOneBlock(e.s, &quarter, &at, &none), VSD_OK);
    }
    ASSERT_EQ(LI_EndNoiseEst(e.s), VSD_OK);
    EXPECT_EQ(e.s->cfg.channelCount, 3u);
    EXPECT_EQ(e.s->cfg.channels[0].curveCount, 4);
    EXPECT_EQ(e.s->cfg.channels[1].curveCount, c.chromaLevels);
    EXPECT_EQ(e.s->cfg.channels[2].curveCount, c.chromaLevels);
    const std::vector<uint8_t> want = ReferenceForm(
        {{whole, {0, 0, 128, 128}}, {quarter, {0, 0, 96, 48}}, {quarter, {10, 20, 128, 64}}}, c.chromaLevels);
    const uint8_t* got = LI_AccessNoiseConfig(e.s);
    EXPECT_EQ(std::vector<uint8_t>(got, got + VSD_NOISE_FORM_LIMIT), want);
  }
}

// Whatever the handle holds when it is released (a run's configuration, an
// estimation table left open) goes back to the heap with it.
TEST(VsdEngine, ReleaseReturnsEveryBlockTheHandleHolds) {
  const vsdtest::Picture pic = TestScene(160, 120, 7, 20);
  for (int32_t use = 0; use < 4; ++use) {
    SCOPED_TRACE(use);
    vsdtest::TestImage img = vsdtest::MakeImage(0x802, pic);
    LI_ImgData li = Li(img);
    vsdtest::HeapTrackStart();
    LI_DenoiserState* s = nullptr;
    ASSERT_EQ(LI_CreateDnoiserHandle(nullptr, &s), VSD_OK);
    if (use == 1) {
      EXPECT_EQ(LI_Denoise(s, &li, &li, nullptr, nullptr), VSD_OK);
    }
    if (use == 2) {
      const Point zero = {0, 0};
      const Rect all = {0, 0, 160, 120};
      EXPECT_EQ(LI_EstOneBlock(s, &li, &zero, &all), VSD_OK);
      EXPECT_NE(s->pEstTable, nullptr);
    }
    if (use == 3) {
      // A new estimation forgets the table of the one before.
      const Point zero = {0, 0};
      const Rect all = {0, 0, 160, 120};
      EXPECT_EQ(LI_EstOneBlock(s, &li, &zero, &all), VSD_OK);
      EXPECT_EQ(LI_StartNoiseEst(s), VSD_OK);
      EXPECT_EQ(s->pEstTable, nullptr);
      EXPECT_EQ(LI_EstOneBlock(s, &li, &zero, &all), VSD_OK);
      EXPECT_EQ(LI_EndNoiseEst(s), VSD_OK);
    }
    LI_ReleaseDenoiserHandle(s);
    const vsdtest::HeapCounts heap = vsdtest::HeapTrackStop();
    EXPECT_GT(heap.allocs, 3);
    EXPECT_EQ(heap.live, 0);
    EXPECT_EQ(heap.bad_frees, 0);
  }
}

// A run stopped by its progress callback leaves the blocks it did not reach as
// the destination had them: the source is copied over first only when the
// chroma is not filtered.
TEST(VsdEngine, StoppedRunLeavesTheUnreachedDestinationAlone) {
  const vsdtest::Picture pic = TestScene(4096, 2048, 8, 12);
  for (const bool chroma_on : {true, false}) {
    SCOPED_TRACE(chroma_on ? "chroma filtered" : "chroma not filtered");
    Engine e;
    if (!chroma_on) LI_SetNoiseLevel(e.s, 0, 1);
    vsdtest::TestImage src = vsdtest::MakeImage(0x802, pic);
    vsdtest::TestImage dst = vsdtest::MakeImage(0x802, pic, true);
    const LI_ImgData ls = Li(src);
    LI_ImgData ld = Li(dst);
    // More blocks than one wave of the four slots.
    vsdFltParam param;
    vsdEngineFltParam(e.s, pic.w, pic.h, &param);
    vsdImg interior;
    LI_TransToInterior(&interior, &ls);
    vsdSize step;
    vsdGetBlockStep(&step, pic.w, pic.h, VSD_SLOTS, param.lLumaLevels, param.lChromaLevels, param.u32LumaMode,
                    param.u32ChromaMode, interior.u32Format, 0);
    ASSERT_GT(((pic.w + step.w - 1) / step.w) * ((pic.h + step.h - 1) / step.h), VSD_SLOTS)
        << step.w << " x " << step.h;
    int32_t calls = 0;
    auto stop = [](int32_t, int32_t, void* user) -> int32_t { return ++*static_cast<int32_t*>(user) == 1 ? 5 : 0; };
    ASSERT_EQ(LI_Denoise(e.s, &ls, &ld, stop, &calls), 5);
    int32_t blank[2] = {0, 0};
    for (int k = 0; k < 2; ++k)
      for (size_t i = 0; i < dst.plane[k].size(); ++i) blank[k] += dst.covered[k][i] && dst.plane[k][i] == 0;
    if (chroma_on) {
      EXPECT_GT(blank[0], 0);
      EXPECT_GT(blank[1], 0);
    } else {
      // The whole source copied over first; the chroma is then left as it is.
      EXPECT_EQ(blank[0], 0);
      EXPECT_EQ(blank[1], 0);
      EXPECT_EQ(dst.plane[1], src.plane[1]);
    }
  }
}

// A split record is read through its plane pointers only: a missing chroma
// plane is refused even when the record's one-plane data pointer is set.
TEST(VsdEngine, SplitRecordWithoutItsChromaPlaneIsRefused) {
  Engine e;
  vsdtest::TestImage img = vsdtest::MakeImage(0x802, TestScene(64, 48, 9, 10));
  LI_ImgData li = Li(img);
  li.pData = img.plane[0].data();
  li.pPlane[1] = nullptr;
  EXPECT_EQ(LI_NoiseConfigFromImage(e.s, &li), VSD_ERR_PLANE);
  EXPECT_EQ(LI_Denoise(e.s, &li, &li, nullptr, nullptr), VSD_ERR_PLANE);
  const Point zero = {0, 0};
  const Rect all = {0, 0, 64, 48};
  EXPECT_EQ(LI_EstOneBlock(e.s, &li, &zero, &all), VSD_ERR_PLANE);
}

// An estimation from an image that runs out of heap midway reports it, frees
// what it took and leaves the handle without a configuration, so that the
// next run estimates one.
TEST(VsdEngine, EstimationThatRunsOutOfHeapLeavesNoConfiguration) {
  vsdtest::TestImage img = vsdtest::MakeImage(0x802, TestScene(160, 120, 10, 20));
  const LI_ImgData li = Li(img);
  Engine e;
  vsdtest::HeapTrackStart();
  ASSERT_EQ(LI_NoiseConfigFromImage(e.s, &li), VSD_OK);
  const vsdtest::HeapCounts ref = vsdtest::HeapTrackStop();
  ASSERT_GT(ref.allocs, 0);
  EXPECT_EQ(FormChannels(e.s), 3u);
  for (int64_t n = 1; n <= ref.allocs; ++n) {
    SCOPED_TRACE(n);
    Engine f;
    vsdtest::HeapTrackStart(n);
    const int32_t r = LI_NoiseConfigFromImage(f.s, &li);
    const vsdtest::HeapCounts c = vsdtest::HeapTrackStop();
    EXPECT_EQ(r, VSD_ERR_NO_MEMORY);
    EXPECT_EQ(c.live, 0);
    EXPECT_EQ(f.s->cfg.channelCount, 0u);
    EXPECT_EQ(FormChannels(f.s), 0u);
  }
}

TEST(VsdEngine, MemoryFiguresFollowTheRunsBlocks) {
  Engine e;
  // 320 x 240: two levels, type 6 words, one block per worker.
  vsdFltParam p;
  vsdEngineFltParam(e.s, 320, 240, &p);
  vsdSize block;
  vsdGetBlockStep(&block, 320, 240, vsdThread_GetCounts(), 2, 2, p.u32LumaMode, p.u32ChromaMode, 0x13, 0);
  EXPECT_EQ(LI_MemBytesWhenDenoiseBlk(e.s, 320, 240, 16),
            vsdTotalMemBytes(block, 2, 2, p.u32LumaMode, p.u32ChromaMode, 16, 0x13) + 8192);
  // Blocks are sized under the slot pool, so even a huge image stays below it.
  EXPECT_LE(LI_MemBytesWhenDenoiseBlk(e.s, 100000, 100000, 64), VSD_SLOT_POOL_BYTES);
  EXPECT_GT(LI_MemBytesWhenDenoiseBlk(e.s, 100000, 100000, 64), LI_MemBytesWhenDenoiseBlk(e.s, 320, 240, 16));
  // Chroma off lowers the figure.
  const int32_t with_chroma = LI_MemBytesWhenDenoiseBlk(e.s, 640, 480, 64);
  LI_SetDenoiseLevel(e.s, 0, 1);
  EXPECT_LT(LI_MemBytesWhenDenoiseBlk(e.s, 640, 480, 64), with_chroma);
  EXPECT_LE(LI_MemBytesWhenNoiseEstBlk(e.s, 100000, 100000, 64), VSD_SLOT_POOL_BYTES);
  EXPECT_EQ(LI_MemBytesWhenDenoiseBlk(nullptr, 320, 240, 16), VSD_ERR_PARAM);
  // The estimation figure: its tile's bytes at the recorded level counts, plus 8192.
  EXPECT_EQ(LI_MemBytesWhenNoiseEstBlk(e.s, 320, 240, 16),
            vsdMemBytes_NoiseEst({320, 240}, 0x13, e.s->lLumaLevels, e.s->lChromaLevels, 16, 1) + 8192);
  EXPECT_EQ(LI_MemBytesWhenNoiseEstBlk(nullptr, 320, 240, 16), VSD_ERR_PARAM);
}

}  // namespace
