#include "vsd_blockfilter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// A level block of 8-bit samples with a border of 8 on every side.
struct Level {
  std::vector<uint8_t> buf;
  vsdCB cb{};
  Level(int32_t w, int32_t h, uint32_t seed, int32_t base = 100, int32_t spread = 20) {
    const int32_t bw = w + 16, bh = h + 16;
    buf.resize(static_cast<size_t>(bw) * bh);
    std::mt19937 rng(seed);
    for (uint8_t& v : buf) v = static_cast<uint8_t>(base + static_cast<int32_t>(rng() % (spread + 1)));
    cb.e.b = {buf.data(), VSD_TYPE_U8, bw, bh, bw};
    cb.e.lLeft = cb.e.lTop = cb.e.lRight = cb.e.lBottom = 8;
    cb.lImgWidth = w;
    cb.lImgHeight = h;
  }
};

// A noise map of constant value n covering w x h samples plus its border of 4.
struct Map {
  std::vector<uint8_t> buf;
  vsdNoiseMap m{};
  Map(int32_t w, int32_t h, uint8_t n, int32_t level = 0) {
    m.lWidth = w + 8;
    m.lHeight = h + 8;
    m.lPitch = (m.lWidth + 3) & ~3;
    buf.assign(static_cast<size_t>(m.lPitch) * m.lHeight, n);
    m.pData = buf.data();
    m.lLevel = level;
    m.lLeft = m.lTop = m.lRight = m.lBottom = 4;
  }
};

vsdLevelParam Params(int32_t mode, int32_t residual, int32_t channel = 0, int32_t level = 0) {
  return {residual, channel, level, mode, 0, nullptr, nullptr};
}

TEST(VsdBlockFilter, NonLocalParametersByFamilyAndModeBits) {
  struct Case {
    int32_t channel, level, mode, e;
    int32_t B, S, R, f, k;
  };
  const Case cases[] = {
      {0, 0, 0x10, 0, 4, 3, 0, 0, 2},  {0, 0, 0x15, 0, 4, 1, 3, 8, 2},
      {0, 1, 0x15, 1, 4, 1, 3, 4, 8},  {0, 2, 0x17, 0, 8, 1, 3, 0, 4},
      {1, 1, 0x17, 1, 8, 1, 3, 6, 8},  {2, 3, 0x11, 0, 4, 3, 0, 1, 4},
      {0, 2, 0x23, 0, 8, 1, 0, 0, 3},  {1, 0, 0x26, 0, 8, 0, 0, 4, 4},
      {0, 0, 0x26, 0, 8, 0, 0, 0, 4},  {1, 2, 0x22, 2, 8, 1, 2, 2, 16},
      // Past level 3 no distance scale; family 2's chroma factor stays 1.
      {0, 4, 0x15, 1, 4, 1, 3, 0, 0},  {1, 4, 0x23, 1, 8, 1, 0, 1, 0},
      {2, 3, 0x21, 1, 4, 1, 0, 1, 6},  {1, 3, 0x11, 2, 4, 3, 0, 1, 16},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << t.mode << std::dec << " c" << t.channel << " l" << t.level);
    Map map(8, 8, 1, t.e);
    const vsdLevelParam lp = Params(t.mode, 0, t.channel, t.level);
    vsdNLParam nl{};
    ASSERT_EQ(vsdNLParamFromLevel(&lp, &map.m, &nl), 0);
    EXPECT_EQ(nl.lBlock, t.B);
    EXPECT_EQ(nl.lSearch, t.S);
    EXPECT_EQ(nl.lRefine, t.R);
    EXPECT_EQ(nl.lPreFactor, t.f);
    EXPECT_EQ(nl.lScale, t.k);
  }
}

TEST(VsdBlockFilter, LevelsLeftAloneOrRefused) {
  struct Case {
    const char* what;
    int32_t mode, residual, result;
  };
  const Case cases[] = {{"strength 0", 0x15, 256, VSD_OK},
                        {"mode 0x26 on luma", 0x26, 0, VSD_OK},
                        {"family 0", 0x05, 0, VSD_OK},
                        {"family 3", 0x33, 0, VSD_ERR_MODE}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    Level lv(32, 24, 5);
    const std::vector<uint8_t> before = lv.buf;
    Map map(32, 24, 20);
    const vsdLevelParam lp = Params(t.mode, t.residual);
    EXPECT_EQ(vsdFlt_Block(nullptr, &lv.cb, &map.m, &lp, &lv.cb), t.result);
    EXPECT_EQ(lv.buf, before);
  }
  // Strength 0 to another buffer copies the level.
  Level a(32, 24, 5), b(32, 24, 9);
  const vsdLevelParam lp = Params(0x15, 256);
  Map map(32, 24, 20);
  EXPECT_EQ(vsdFlt_Block(nullptr, &a.cb, &map.m, &lp, &b.cb), VSD_OK);
  EXPECT_EQ(a.buf, b.buf);
}

TEST(VsdBlockFilter, NoisyLevelGetsSmootherAndZeroNoiseLeavesIt) {
  for (int32_t mode : {0x10, 0x13, 0x15, 0x17, 0x22, 0x23}) {
    SCOPED_TRACE(mode);
    Level lv(48, 40, 11, 90, 60);
    const std::vector<uint8_t> before = lv.buf;
    Map quiet(48, 40, 0);
    const vsdLevelParam lp = Params(mode, 0);
    ASSERT_EQ(vsdFlt_Block(nullptr, &lv.cb, &quiet.m, &lp, &lv.cb), VSD_OK);
    EXPECT_EQ(lv.buf, before);
    Map noisy(48, 40, 60);
    ASSERT_EQ(vsdFlt_Block(nullptr, &lv.cb, &noisy.m, &lp, &lv.cb), VSD_OK);
    auto spread = [&](const std::vector<uint8_t>& v) {
      double s = 0, q = 0;
      int n = 0;
      for (int y = 8; y < 48; ++y)
        for (int x = 8; x < 56; ++x) {
          const double p = v[static_cast<size_t>(y) * 64 + x];
          s += p;
          q += p * p;
          ++n;
        }
      return q / n - (s / n) * (s / n);
    };
    EXPECT_LT(spread(lv.buf), spread(before) * 0.8);
  }
}

// A height whose remainder is at least half a block starts the block grid on the
// level's first row: that row is filtered like the others (heights 44 and 40 with
// blocks of 8 and 16; 40 leaves half a block above the first row).
TEST(VsdBlockFilter, BlockGridReachesTheFirstRowAndColumn) {
  for (int32_t mode : {0x10, 0x13, 0x15, 0x17, 0x22, 0x23})
    for (int32_t h : {44, 40}) {
      SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << mode << std::dec << " height " << h);
      Level lv(44, h, 11, 90, 60);
      const std::vector<uint8_t> before = lv.buf;
      Map noisy(44, h, 60);
      const vsdLevelParam lp = Params(mode, 0);
      ASSERT_EQ(vsdFlt_Block(nullptr, &lv.cb, &noisy.m, &lp, &lv.cb), VSD_OK);
      const size_t pitch = 44 + 16;
      int row0 = 0, col0 = 0;
      for (int x = 8; x < 8 + 44; ++x) row0 += lv.buf[8 * pitch + x] != before[8 * pitch + x];
      for (int y = 8; y < 8 + h; ++y) col0 += lv.buf[y * pitch + 8] != before[y * pitch + 8];
      EXPECT_GT(row0, 44 / 2);
      EXPECT_GT(col0, h / 2);
    }
}

// A small 4 x 4 block at working position x reads the noise map at column
// ((x - 6 + (1 << s) / 2) >> s) + 4 (x times 2^-s for a negative shift), rows likewise: with
// one nonzero map sample only the block at (10, 10) is filtered.
TEST(VsdBlockFilter, EachSmallBlockReadsTheNoiseMapAtItsCentre) {
  struct Case {
    int32_t shift, col;
  };
  for (const Case& t : {Case{0, 4 + 4}, Case{1, 2 + 4}, Case{2, 1 + 4}, Case{-1, 8 + 4}}) {
    SCOPED_TRACE(t.shift);
    Level lv(32, 24, 13);
    const std::vector<uint8_t> before = lv.buf;
    Map map(32, 24, 0);
    map.m.lShiftX = map.m.lShiftY = t.shift;
    map.buf[t.col * map.m.lPitch + t.col] = 30;
    const vsdNLParam nl = {0, 2, 4, 0, 3, 0, nullptr, nullptr};
    ASSERT_EQ(vsdFLT_NL(nullptr, &lv.cb, &map.m, &nl, &lv.cb), VSD_OK);
    const int32_t pitch = lv.cb.e.b.lPitch;
    int32_t inside = 0, outside = 0;
    for (int32_t y = 0; y < lv.cb.e.b.lHeight; ++y)
      for (int32_t x = 0; x < pitch; ++x) {
        const bool changed = lv.buf[y * pitch + x] != before[y * pitch + x];
        (x >= 10 && x < 14 && y >= 10 && y < 14 ? inside : outside) += changed;
      }
    EXPECT_GT(inside, 4);
    EXPECT_EQ(outside, 0);
  }
}

// Where the edge map reads 255 the pre-filter is skipped (the non-local filter runs), below
// it a flat small block takes its mean; a pre-filter factor of 1 is enough.
TEST(VsdBlockFilter, EdgeMapOf255SkipsThePreFilter) {
  for (const uint8_t edge : {uint8_t{0}, uint8_t{254}, uint8_t{255}}) {
    SCOPED_TRACE(static_cast<int>(edge));
    Level lv(32, 24, 17, 100, 3);
    Map map(32, 24, 20);
    std::vector<uint8_t> edges(64 * 64, edge);
    vsdBE eb = {{edges.data(), VSD_TYPE_U8, 64, 64, 64}, 0, 0, 0, 0};
    const vsdNLParam nl = {0, 2, 4, 1, 1, 0, nullptr, &eb};
    ASSERT_EQ(vsdFLT_NL(nullptr, &lv.cb, &map.m, &nl, &lv.cb), VSD_OK);
    const int32_t pitch = lv.cb.e.b.lPitch;
    int32_t uneven = 0;
    // The grid starts at 8 - B / 2 = 6 (32 and 24 are multiples of 4).
    for (int32_t by = 6; by < 8 + 24; by += 4)
      for (int32_t bx = 6; bx < 8 + 32; bx += 4)
        for (int32_t i = 0; i < 16; ++i) {
          uneven += lv.buf[(by + i / 4) * pitch + bx + i % 4] != lv.buf[by * pitch + bx];
        }
    if (edge == 255) {
      EXPECT_GT(uneven, 0);
    } else {
      EXPECT_EQ(uneven, 0);
    }
  }
}

TEST(VsdBlockFilter, PreFilterFlatExactlyAtTheThreshold) {
  // Half zeros, half twos: V = 64 * 128 - 64 * 64 = 4096, the threshold of 1.
  std::vector<uint8_t> src(16 * 16, 0), dst(16 * 16, 77);
  for (int y = 4; y < 12; ++y)
    for (int x = 4; x < 12; ++x) src[y * 16 + x] = (x & 1) ? 2 : 0;
  EXPECT_EQ(vsdPreFilter(&dst[4 * 16 + 4], 16, &src[4 * 16 + 4], 16, 8, nullptr, 0, 0, VSD_TYPE_U8, 0), 0);
  EXPECT_EQ(dst[4 * 16 + 4], 77);
  EXPECT_EQ(vsdPreFilter(&dst[4 * 16 + 4], 16, &src[4 * 16 + 4], 16, 8, nullptr, 0, 0, VSD_TYPE_U8, 1), 1);
  for (int y = 4; y < 12; ++y)
    for (int x = 4; x < 12; ++x) EXPECT_EQ(dst[y * 16 + x], 1);
  // Residual weight 256 keeps every sample.
  EXPECT_EQ(vsdPreFilter(&dst[4 * 16 + 4], 16, &src[4 * 16 + 4], 16, 8, nullptr, 0, 256, VSD_TYPE_U8, 1), 1);
  EXPECT_EQ(dst[4 * 16 + 5], 2);
  // 31 ones and 33 zeros: the mean (31 + 32) >> 6 is 0.
  std::vector<uint8_t> few(16 * 16, 0), mean(16 * 16, 77);
  for (int i = 0; i < 31; ++i) few[(4 + i / 8) * 16 + 4 + i % 8] = 1;
  EXPECT_EQ(vsdPreFilter(&mean[4 * 16 + 4], 16, &few[4 * 16 + 4], 16, 8, nullptr, 0, 0, VSD_TYPE_U8, 1), 1);
  for (int y = 4; y < 12; ++y)
    for (int x = 4; x < 12; ++x) EXPECT_EQ(mean[y * 16 + x], 0) << x << "," << y;
  // A 4 x 4 block with a flat guide takes the guide's interpolation.
  std::vector<uint8_t> guide(8 * 8, 40);
  guide[2 * 8 + 3] = 60;  // b of the first group
  std::vector<uint8_t> out(16 * 16, 0);
  EXPECT_EQ(vsdPreFilter(&out[4 * 16 + 4], 16, &src[4 * 16 + 4], 16, 4, &guide[2 * 8 + 2], 8, 0,
                         VSD_TYPE_U8, 1),
            1);
  EXPECT_EQ(out[4 * 16 + 4], 40);
  EXPECT_EQ(out[4 * 16 + 5], 50);
  // A varied guide G(x, y) = 20 + 3 x + 10 y: each guide sample a with its right b, lower c
  // and diagonal d gives a 2 x 2 group a, (a + b + 1) >> 1, (a + c + 1) >> 1 and
  // (a + b + c + d + 2) >> 2, blended with the source by the residual weight w:
  // ((t 256 + 128) + (p - t) w) >> 8.
  std::vector<uint8_t> varied(8 * 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) varied[y * 8 + x] = static_cast<uint8_t>(20 + 3 * x + 10 * y + (x * y) % 3);
  for (const int32_t w : {0, 64}) {
    SCOPED_TRACE(w);
    std::vector<uint8_t> blended(16 * 16, 0);
    ASSERT_EQ(vsdPreFilter(&blended[4 * 16 + 4], 16, &src[4 * 16 + 4], 16, 4, &varied[2 * 8 + 2], 8, w,
                           VSD_TYPE_U8, 100),
              1);
    auto G = [&](int x, int y) { return static_cast<int32_t>(varied[(2 + y) * 8 + 2 + x]); };
    for (int py = 0; py < 4; ++py)
      for (int px = 0; px < 4; ++px) {
        const int gx = px / 2, gy = py / 2;
        const int32_t a = G(gx, gy), b = G(gx + 1, gy), c = G(gx, gy + 1), d = G(gx + 1, gy + 1);
        const int32_t t = (px & 1) == 0 ? ((py & 1) == 0 ? a : (a + c + 1) >> 1)
                                        : ((py & 1) == 0 ? (a + b + 1) >> 1 : (a + b + c + d + 2) >> 2);
        const int32_t p = src[(4 + py) * 16 + 4 + px];
        EXPECT_EQ(blended[(4 + py) * 16 + 4 + px], ((t * 256 + 128) + (p - t) * w) >> 8) << px << "," << py;
      }
  }
}

TEST(VsdBlockFilter, CandidateCountsAndWeightCutOff) {
  struct Case {
    int32_t S, R, B;
    uint32_t type;
    int32_t count;
  };
  const Case cases[] = {{3, 0, 8, VSD_TYPE_U8, 49}, {1, 3, 8, VSD_TYPE_U8, 18}, {1, 3, 4, VSD_TYPE_U8, 18},
                        {1, 0, 4, VSD_TYPE_U8, 9},  {3, 0, 8, VSD_TYPE_I8, 49}, {1, 2, 8, VSD_TYPE_I8, 15}};
  NLTable table{};
  ASSERT_EQ(vsdCreateNLTable(nullptr, &table), 0);
  std::vector<uint8_t> scratch(VSD_NL_SCRATCH_BYTES);
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.S << " " << t.R << " " << t.B << " " << std::hex << t.type);
    std::mt19937 rng(3);
    std::vector<uint8_t> img(32 * 32);
    for (uint8_t& v : img) v = static_cast<uint8_t>(t.type == VSD_TYPE_I8 ? rng() % 40 : 100 + rng() % 40);
    const int at = 12 * 32 + 12;
    // Every distance far beyond the table: only the centre keeps a weight, the block stays.
    std::vector<uint8_t> dst = img;
    EXPECT_EQ(vsdNL_OneBlock(&img[at], 32, &dst[at], 32, t.type, t.B, t.R, t.S, 0, 1, 1 << 12,
                             &table, scratch.data(), VSD_NL_SCRATCH_BYTES),
              t.count);
    EXPECT_EQ(dst, img);
    // Scale 0: every candidate weighs 16, the block becomes the plain mean.
    EXPECT_EQ(vsdNL_OneBlock(&img[at], 32, &dst[at], 32, t.type, t.B, t.R, t.S, 0, 1, 0, &table,
                             scratch.data(), VSD_NL_SCRATCH_BYTES),
              t.count);
    EXPECT_NE(dst, img);
  }
  vsdReleaseNLTable(nullptr, &table);
}

TEST(VsdBlockFilter, PyramidWithoutFilteredLevelsComesBackExactly) {
  // Mode words 0: every level is left, the collapse restores the block.
  std::vector<uint8_t> plane(64 * 48);
  std::mt19937 rng(21);
  for (uint8_t& v : plane) v = static_cast<uint8_t>(64 + rng() % 128);
  vsdImg img{};
  img.lWidth = 64;
  img.lHeight = 48;
  img.u32Format = 0x10000011;
  img.lPitch[0] = 64;
  img.pPlane[0] = plane.data();
  const vsdSize size = {64, 48};
  const Rect edges = {0, 0, 0, 0}, min_edges = {8, 8, 8, 8};
  vsdIPB ipb{};
  ASSERT_EQ(vsdIPB_Create(nullptr, &ipb, 0x10000011, 64, 48, &size, &edges, &min_edges, 3, 0, 1), 0);
  vsdIPB_SetPosEx(&ipb, 0, 0, 64, 48, 64, 48);
  vsdIPB_UpdateBlock(&ipb, &img, 1);
  ASSERT_EQ(vsdIPB_Analysis(nullptr, &ipb), 0);
  vsdFltParam param{};
  param.lLumaLevels = 3;
  for (int k = 0; k < 4; ++k) param.lLumaStrength[k] = 256;
  Map maps[3] = {Map(16, 12, 30), Map(16, 12, 30), Map(16, 12, 30)};
  vsdNoiseMap set[3] = {maps[0].m, maps[1].m, maps[2].m};
  ASSERT_EQ(vsdFlt_OneBlock_Pyd(nullptr, &ipb, set, 0, &param), 0);
  std::vector<uint8_t> out(plane.size(), 0);
  vsdImg dst = img;
  dst.pPlane[0] = out.data();
  vsdIPB_UpdateBlock(&ipb, &dst, 0);
  vsdIPB_Release(nullptr, &ipb);
  EXPECT_EQ(out, plane);
}

// The sharpening bound scales every sample's detail over its prediction, the first row
// and column included: a detail of 40 four times stronger in energy than the input's
// (400 a sample) comes back at 20, never below the gain's floor (256 / gain), and a
// detail no stronger than the input's stays.
TEST(VsdBlockFilter, SharpeningBoundScalesEverySampleOfTheLevel) {
  struct Row {
    int32_t gain;
    double detail_per_sample;
    uint8_t want;
  } rows[] = {{512, 400.0, 120}, {1024, 400.0, 120}, {320, 400.0, 132}, {512, 1600.0, 140}};
  for (const Row& r : rows) {
    std::vector<uint8_t> plane(4 * 3, 140), pred(4 * 3, 100);
    vsdB level = {plane.data(), 0, 4, 3, 4};
    vsdBoundSharpening(r.detail_per_sample * 12, &level, pred.data(), r.gain);
    EXPECT_EQ(plane, std::vector<uint8_t>(12, r.want)) << "gain " << r.gain;
  }
  // A band is detail alone (no prediction): 40 comes back at 20.
  std::vector<uint8_t> band(12, 40);
  vsdB b = {band.data(), 0, 4, 3, 4};
  vsdBoundSharpening(400.0 * 12, &b, nullptr, 512);
  EXPECT_EQ(band, std::vector<uint8_t>(12, 20));
  // No gain, or none given: the level stays.
  for (const int32_t gain : {0, -256}) {
    std::vector<uint8_t> plane(12, 140), pred(12, 100);
    vsdB level = {plane.data(), 0, 4, 3, 4};
    vsdBoundSharpening(0.0, &level, pred.data(), gain);
    EXPECT_EQ(plane, std::vector<uint8_t>(12, 140)) << gain;
  }
}

TEST(VsdBlockFilter, MemoryFigureOfTheFilters) {
  EXPECT_EQ(vsdFltMemBytes({640, 480}, 3, 0), (160 + 16) * (120 + 16) + 16384);
  EXPECT_EQ(vsdFltMemBytes({64, 64}, 1, 0), 80 * 80 + 16384);
  EXPECT_EQ(vsdFltMemBytes({64, 64}, 0, 0), 80 * 80 + 16384);           // no level: no shift
  EXPECT_EQ(vsdFltMemBytes({1 << 30, 1 << 30}, 40, 0), 17 * 17 + 16384);  // at most 30 halvings
  EXPECT_EQ(vsdFltMemBytes({1 << 20, 1 << 20}, 1, 0), INT32_MAX);
  EXPECT_EQ(vsdFltMemBytes({-1000, 16}, 1, 0), 0);
}

}  // namespace

namespace {

TEST(VsdBlockFilter, ColourPyramidIsDenoisedLevelByLevel) {
  // A 64 x 48 NV21 block, flat grey plus seeded noise, three levels on each
  // channel, filtered with the luma and chroma words of denoiser type 1.
  const int32_t W = 64, H = 48;
  std::vector<uint8_t> luma(W * H), chroma(W * H / 2);
  std::mt19937 rng(8);
  for (uint8_t& v : luma) v = static_cast<uint8_t>(110 + rng() % 40);
  for (uint8_t& v : chroma) v = static_cast<uint8_t>(118 + rng() % 20);
  const std::vector<uint8_t> noisy = luma;
  vsdImg img{};
  img.lWidth = W;
  img.lHeight = H;
  img.u32Format = 0x52800013;
  img.lPitch[0] = W;
  img.lPitch[1] = W;
  img.pPlane[0] = luma.data();
  img.pPlane[1] = chroma.data();
  const vsdSize size = {W, H};
  const Rect edges = {0, 0, 0, 0}, min_edges = {8, 8, 8, 8};
  vsdIPB ipb{};
  ASSERT_EQ(vsdIPB_Create(nullptr, &ipb, 0x52800013, W, H, &size, &edges, &min_edges, 3, 3, 1), 0);
  ASSERT_EQ(ipb.lChannels, 3);
  vsdIPB_SetPosEx(&ipb, 0, 0, W, H, W, H);
  vsdIPB_UpdateBlock(&ipb, &img, 1);
  ASSERT_EQ(vsdIPB_Analysis(nullptr, &ipb), 0);
  vsdFltParam param{};
  param.lLumaLevels = param.lChromaLevels = 3;
  param.u32LumaMode = 0x10151515;
  param.u32ChromaMode = 0x10151517;
  for (int k = 0; k < 4; ++k) param.lLumaStrength[k] = param.lChromaStrength[k] = 256;
  std::vector<Map> maps;
  for (int i = 0; i < 9; ++i) maps.emplace_back(16, 12, 40, i < 3 ? i : (i - 3) % 3);
  std::vector<vsdNoiseMap> set;
  for (int i = 0; i < 9; ++i) {
    vsdNoiseMap m = maps[i].m;
    const int level = i < 3 ? i : (i - 3) % 3;
    m.lShiftX = m.lShiftY = i < 3 ? 2 - level : 1 - level;
    set.push_back(m);
  }
  ASSERT_EQ(vsdFlt_OneBlock_Pyd(nullptr, &ipb, set.data(), 0, &param), 0);
  vsdIPB_UpdateBlock(&ipb, &img, 0);
  vsdIPB_Release(nullptr, &ipb);
  auto spread = [](const std::vector<uint8_t>& v) {
    double s = 0, q = 0;
    for (uint8_t p : v) {
      s += p;
      q += static_cast<double>(p) * p;
    }
    return q / v.size() - (s / v.size()) * (s / v.size());
  };
  EXPECT_LT(spread(luma), spread(noisy) * 0.5);
}

}  // namespace
