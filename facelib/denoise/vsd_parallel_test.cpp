#include "vsd_parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "vsd_test_support.h"

namespace {

struct Capture {
  vsdtest::Picture clean;
  vsdtest::TestImage noisy;
  vsdImg img{};
  vsdThreadPool* pool = nullptr;
  vsdTmpData tmp{};
  vsdFltParam param{};
  MMemMgr mem = nullptr;

  // Luma a diagonal ramp, or with blocks set seeded 8 x 8 squares of 0 or 255.
  int32_t luma_levels, chroma_levels;
  Capture(int32_t w, int32_t h, MMemMgr m = nullptr, bool blocks = false, uint32_t format = 0x802,
          int32_t luma = 3, int32_t chroma = 3)
      : mem(m), luma_levels(luma), chroma_levels(chroma) {
    clean.w = w;
    clean.h = h;
    clean.y.resize(static_cast<size_t>(w) * h);
    clean.u.assign(clean.y.size(), 128);
    clean.v.assign(clean.y.size(), 128);
    std::mt19937 squares(11);
    std::vector<uint8_t> square(static_cast<size_t>((w + 7) / 8) * ((h + 7) / 8));
    for (uint8_t& q : square) q = (squares() & 1) ? 255 : 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        clean.y[static_cast<size_t>(y) * w + x] =
            blocks ? square[static_cast<size_t>(y / 8) * ((w + 7) / 8) + x / 8]
                   : static_cast<uint8_t>(60 + (x + y) % 128);
    vsdtest::Picture p = clean;
    std::mt19937 rng(4);
    std::normal_distribution<double> n(0, 6);
    for (uint8_t& v : p.y) {
      const double t = v + n(rng);
      v = static_cast<uint8_t>(t < 0 ? 0 : t > 255 ? 255 : t + 0.5);
    }
    noisy = vsdtest::MakeImage(format, p);
    LI_ImgData li;
    EXPECT_EQ(_VSDImgToLI(&noisy.desc, &li), VSD_OK);
    LI_TransToInterior(&img, &li);
    EXPECT_EQ(vsdThread_Init(nullptr, &pool), VSD_OK);
    param.lLumaLevels = luma;
    param.lChromaLevels = chroma;
    param.u32LumaMode = 0x10151515;
    param.u32ChromaMode = 0x10151517;
    for (int k = 0; k < 4; ++k) {
      param.lLumaStrength[k] = param.lChromaStrength[k] = 256;
      param.lLumaSharpen[k] = param.lChromaSharpen[k] = 256;
    }
    param.pTmp = &tmp;
    param.pPool = pool;
    EXPECT_EQ(vsdCreateTmpImgData(nullptr, &tmp, &img, luma, chroma, param.u32LumaMode, param.u32ChromaMode),
              VSD_OK);
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 256; ++i) tmp.cfg.channels[c].curves[k].values[i] = c == 0 ? 12 : 4;
  }
  ~Capture() {
    vsdReleaseTmpImgData(nullptr, &tmp, luma_levels, chroma_levels, 3);
    vsdThread_UnInit(pool);
  }
  // The load phase of one block covering the whole image, in worker slot `index`.
  vsdBlockCtx* LoadWhole(int32_t index) {
    vsdBlockCtx* ctx = nullptr;
    const Rect rect = {0, 0, clean.w, clean.h};
    EXPECT_EQ(vsdLoadBlockFromImg(&ctx, nullptr, &img, &rect, index, &tmp.cfg, &param), VSD_OK);
    return ctx;
  }
  const vsdCB& CoarsestLuma(const vsdBlockCtx* ctx) const {
    return ctx->pIpb->pb[0].low[param.lLumaLevels - 1];
  }
  double LumaError() const {
    double e = 0;
    for (int32_t y = 0; y < clean.h; ++y)
      for (int32_t x = 0; x < clean.w; ++x) {
        const double d = noisy.plane[0][static_cast<size_t>(y) * noisy.desc.pi32Pitch[0] + x] -
                         clean.y[static_cast<size_t>(y) * clean.w + x];
        e += d * d;
      }
    return e / (clean.w * clean.h);
  }
};

struct Progress {
  std::vector<int32_t> heard;
  int32_t answer_first = 0;
  bool second_always_zero = true;
  static int32_t Call(int32_t percent, int32_t second, void* user) {
    Progress* p = static_cast<Progress*>(user);
    p->heard.push_back(percent);
    p->second_always_zero = p->second_always_zero && second == 0;
    return p->heard.size() == 1 ? p->answer_first : 0;
  }
};

TEST(VsdParallel, BlockSizeByWorkersAndBudget) {
  struct Case {
    int32_t w, h, levels;
    int32_t bw, bh;
  };
  const Case cases[] = {{640, 480, 3, 320, 240}, {100, 80, 3, 100, 80}, {3264, 2448, 4, 1632, 1224}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.w);
    vsdSize s;
    vsdGetBlockStep(&s, t.w, t.h, 4, t.levels, t.levels - 1, 0x10151515, 0x10151517, 0x52800013, 0);
    if (t.w < 3000) {
      EXPECT_EQ(s.w, t.bw);
      EXPECT_EQ(s.h, t.bh);
    } else {
      // The budget shrinks the larger side of 1632 x 1224 in steps of 16.
      EXPECT_LE(s.h, 1224);
      EXPECT_LE(s.w, 1632);
      EXPECT_GE(s.w, s.h - 16);
      EXPECT_EQ(s.w % 16, 0);
      EXPECT_EQ(s.h % 16, 0);
    }
    EXPECT_LT(vsdTotalMemBytes(s, t.levels, t.levels - 1, 0x10151515, 0x10151517, 8 << (t.levels - 1),
                               0x52800013),
              VSD_BLOCK_BUDGET);
  }
  EXPECT_EQ(vsdPydMemBytes({100000, 100000}, 4, 3, 64, 0x13), INT32_MAX);
}

// Workers split the image by the smallest prime factors of min(area / 16384 + 1, workers),
// each factor dividing the larger side (the height on a tie); sides then rise to multiples
// of 2^L and are capped at the image's.
TEST(VsdParallel, BlockSizeSplitsByPrimeFactorsAndRoundsToTheLevelUnit) {
  struct Case {
    int32_t w, h, workers, levels;
    int32_t bw, bh;
  };
  const Case cases[] = {
      {640, 480, 6, 3, 320, 160},  // 2 then 3: width, then the now larger height
      {640, 480, 9, 3, 216, 160},  // 3 twice; 213 rises to 216
      {640, 480, 5, 3, 128, 480},  // an odd prime found from 3 upwards
      {640, 480, 7, 3, 96, 480},   // 91 rises to 96
      {640, 480, 0, 3, 640, 480},  // no workers count as one
      {200, 100, 4, 3, 104, 100},  // area 20000: two parts; 100 rises to 104, the height stays
      {128, 128, 4, 3, 128, 64},   // area 16384 exactly: two parts, the tie splits the height
      {127, 129, 4, 3, 127, 129},  // area 16383: one part; 128 and 136 capped at the image
      {650, 480, 2, 4, 336, 480},  // L = 4: 325 rises to 336
      {650, 480, 2, 1, 326, 480},  // L = 1: 325 rises to 326
      {225, 225, 4, 3, 112, 112},
      {386, 130, 4, 3, 96, 130},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.w << "x" << t.h << " workers " << t.workers);
    vsdSize s{-1, -1};
    vsdGetBlockStep(&s, t.w, t.h, t.workers, t.levels, t.levels - 1, 0x10151515, 0x10151517, 0x52800013, 0);
    EXPECT_EQ(s.w, t.bw);
    EXPECT_EQ(s.h, t.bh);
  }
  // Over the budget the sides shrink by 2^L until the block fits: one step less would not.
  vsdSize s;
  vsdGetBlockStep(&s, 3264, 2448, 4, 4, 3, 0x10151515, 0x10151517, 0x52800013, 0);
  auto total = [](int32_t w, int32_t h) {
    return vsdTotalMemBytes({w, h}, 4, 3, 0x10151515, 0x10151517, 64, 0x52800013);
  };
  EXPECT_LT(total(s.w, s.h), VSD_BLOCK_BUDGET);
  EXPECT_TRUE(total(s.w + 16, s.h) >= VSD_BLOCK_BUDGET || total(s.w, s.h + 16) >= VSD_BLOCK_BUDGET);
  EXPECT_LE(std::abs(s.w - s.h), 16);
  // A side already at 2^L does not stop the other from shrinking.
  vsdGetBlockStep(&s, 20000, 16, 1, 4, 3, 0x10151515, 0x10151517, 0x52800013, 0);
  EXPECT_EQ(s.h, 16);
  EXPECT_LT(s.w, 20000);
  EXPECT_LT(total(s.w, s.h), VSD_BLOCK_BUDGET);
  EXPECT_GE(total(s.w + 16, s.h), VSD_BLOCK_BUDGET);
}

// Pyramid bytes: per luma level i, R4(m + (w >> i)) x (m + (h >> i)) with m = max(2e >> i, 16)
// and e the edge capped at 8 << (L - 1); chroma levels count half (4:2:0 and the 0x20000000
// layout), twice (layouts below 0x20000000) or once (other 4:2:2); times bytes per sample.
TEST(VsdParallel, PyramidBytesFollowTheLayoutAndEdge) {
  struct Case {
    int32_t luma, chroma, edge;
    uint32_t format;
    int32_t bytes;
  };
  // 62 x 30, L = 2: level 0 is 96 x 62 = 5952, level 1 48 x 31 = 1488 (edge 16).
  const Case cases[] = {
      {2, 1, 16, 0x13, 19344},        // 7440 + 2 x 5952
      {2, 1, 100, 0x13, 19344},       // the edge is capped at 16
      {2, 1, 8, 0x13, 12528},         // m = 16 on both levels: 80 x 46 + 48 x 31, chroma 2 x 3680
      {2, 1, 16, 0x20000013, 10416},  // 7440 + 5952 / 2
      {2, 1, 16, 0x30000013, 10416},
      {2, 1, 16, 0x40000013, 10416},
      {2, 1, 16, 0x21000013, 13392},  // 7440 + 5952
      {2, 1, 16, 0x60000013, 13392},
      {2, 1, 16, 0x23, 38688},        // two bytes a sample
      {2, 1, 16, 0x03, 19344},        // no byte count counts one
      {3, 0, 16, 0x13, 8176},         // 7440 + level 2 (R4(16 + 15) x (16 + 7))
      {1, 3, 16, 0x13, 22304},
      {2, 2, 16, 0x13, 22320},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.luma << "/" << t.chroma << " edge " << t.edge << " format "
                                    << std::hex << t.format);
    EXPECT_EQ(vsdPydMemBytes({62, 30}, t.luma, t.chroma, t.edge, t.format), t.bytes);
  }
}

// The block total adds the filter's scratch, a finest-level prediction when there is more than
// one luma level, and one map R4(w / a + 8) x (h / a + 8) per luma level with a mode byte (two
// per chroma level).
TEST(VsdParallel, TotalBytesAddPredictionAndOneMapPerFilteredLevel) {
  struct Case {
    int32_t luma, chroma;
    uint32_t luma_word, chroma_word;
    int32_t edge, extra;
  };
  // 62 x 30: a = 2 (L = 2) gives maps of R4(39) x 23 = 920, a = 4 (L = 3) R4(23) x 15 = 360.
  const Case cases[] = {
      {2, 1, 0x1515, 0x15, 16, 96 * 62 + 920 * 2 + 2 * 920},
      {2, 1, 0x1500, 0x00, 16, 96 * 62 + 920},
      {2, 1, 0x0015, 0x1500, 16, 96 * 62 + 920},  // the chroma byte of an absent level counts nothing
      {2, 1, 0x151515, 0x1515, 16, 96 * 62 + 2 * 920 + 2 * 920},  // nor does a luma byte
      {2, 2, 0x0000, 0x1500, 4, 80 * 46 + 2 * 920},  // the prediction's edge is at least 8
      {1, 0, 0x15, 0x15, 16, 72 * 38},  // L = 1: no prediction, a = 1
      {3, 1, 0x151515, 0x15, 32, 128 * 94 + 3 * 360 + 2 * 360},
      {5, 0, 0x15151515, 0, 8, 80 * 46 + 4 * 12 * 9},  // a = 16; a word holds four levels
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.luma << "/" << t.chroma << std::hex << " " << t.luma_word << " "
                                    << t.chroma_word);
    const int32_t base = vsdPydMemBytes({62, 30}, t.luma, t.chroma, t.edge, 0x13) +
                         vsdFltMemBytes({62, 30}, t.luma, t.luma_word);
    EXPECT_EQ(vsdTotalMemBytes({62, 30}, t.luma, t.chroma, t.luma_word, t.chroma_word, t.edge, 0x13),
              base + t.extra);
  }
}

TEST(VsdParallel, WholeImageInWavesLowersNoiseAndReportsProgress) {
  Capture run(640, 480);
  const double before = run.LumaError();
  Progress p;
  ASSERT_EQ(vsdPyd_Flt_Parallel(nullptr, &run.img, &run.img, &run.tmp.cfg, &run.param, Progress::Call, &p), VSD_OK);
  EXPECT_LT(run.LumaError(), before * 0.6);
  ASSERT_FALSE(p.heard.empty());
  for (size_t i = 1; i < p.heard.size(); ++i) EXPECT_LE(p.heard[i - 1], p.heard[i]);
  EXPECT_EQ(p.heard.back(), 100);
}

// 641 columns in blocks of 320 (or 481 rows in blocks of 240): a third block column (row)
// holds the last image column (row) alone, and it is filtered as every other one is.
TEST(VsdParallel, ALastBlockOfOneColumnOrRowIsFiltered) {
  for (const bool rows : {false, true}) {
    const int32_t w = rows ? 640 : 641, h = rows ? 481 : 480;
    SCOPED_TRACE(rows ? "last row" : "last column");
    Capture run(w, h);
    vsdSize step;
    vsdGetBlockStepEx(&step, &run.img, 3, 3, run.param.u32LumaMode, run.param.u32ChromaMode);
    ASSERT_EQ(rows ? h % step.h : w % step.w, 1);
    const int32_t n = rows ? w : h;
    auto sample = [&](int32_t i) -> uint8_t& {
      const int32_t x = rows ? i : w - 1, y = rows ? h - 1 : i;
      return run.noisy.plane[0][static_cast<size_t>(y) * run.noisy.desc.pi32Pitch[0] + x];
    };
    std::vector<uint8_t> before(n);
    for (int32_t i = 0; i < n; ++i) before[i] = sample(i);
    ASSERT_EQ(vsdPyd_Flt_Parallel(nullptr, &run.img, &run.img, &run.tmp.cfg, &run.param, nullptr, nullptr),
              VSD_OK);
    int32_t changed = 0;
    for (int32_t i = 0; i < n; ++i) changed += sample(i) != before[i];
    EXPECT_GT(changed, n / 4);
  }
}

// 386 x 130 gives blocks of 96 x 130, five of them (96 x 4 < 386): one wave of four with a
// step of 400 / 5, the last block alone without a call. 225 x 225 gives 3 x 3 blocks of
// 112 x 112: two waves at step 44. Every block of the grid at least two samples wide and
// high comes out with less noise.
TEST(VsdParallel, ProgressStepsByBlockCountAndEveryBlockIsFiltered) {
  struct Case {
    int32_t w, h;
    std::vector<int32_t> heard;
  };
  const Case cases[] = {{386, 130, {80, 100}}, {225, 225, {44, 88, 100}}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.w);
    Capture run(t.w, t.h);
    vsdSize step;
    vsdGetBlockStepEx(&step, &run.img, 3, 3, run.param.u32LumaMode, run.param.u32ChromaMode);
    auto tile_error = [&](int32_t x0, int32_t y0) {
      double e = 0;
      int32_t n = 0;
      for (int32_t y = y0; y < std::min(y0 + step.h, t.h); ++y)
        for (int32_t x = x0; x < std::min(x0 + step.w, t.w); ++x, ++n) {
          const double d = run.noisy.plane[0][static_cast<size_t>(y) * run.noisy.desc.pi32Pitch[0] + x] -
                           run.clean.y[static_cast<size_t>(y) * t.w + x];
          e += d * d;
        }
      return e / n;
    };
    std::vector<double> before;
    for (int32_t y = 0; y < t.h; y += step.h)
      for (int32_t x = 0; x < t.w; x += step.w) before.push_back(tile_error(x, y));
    Progress p;
    ASSERT_EQ(vsdPyd_Flt_Parallel(nullptr, &run.img, &run.img, &run.tmp.cfg, &run.param, Progress::Call, &p),
              VSD_OK);
    EXPECT_EQ(p.heard, t.heard);
    EXPECT_TRUE(p.second_always_zero);
    size_t k = 0;
    for (int32_t y = 0; y < t.h; y += step.h)
      for (int32_t x = 0; x < t.w; x += step.w, ++k)
        if (x + 1 < t.w && y + 1 < t.h) {
          EXPECT_LT(tile_error(x, y), before[k] * 0.8) << x << "," << y;
        }
  }
}

TEST(VsdParallel, DestinationWithoutColumnsIsAParameterError) {
  Capture run(96, 64);
  vsdImg empty = run.img;
  empty.lWidth = 0;
  Progress p;
  EXPECT_EQ(vsdPyd_Flt_Parallel(nullptr, &run.img, &empty, &run.tmp.cfg, &run.param, Progress::Call, &p),
            VSD_ERR_PARAM);
  EXPECT_EQ(p.heard, std::vector<int32_t>{100});
}

// Four slots, each with an edge block of the block's coarsest luma size plus 16 and a map set
// whose maps (the coarsest size plus 8, pitch a multiple of 4, borders 4) exist only for the
// levels with a mode byte. Every byte taken from the handle comes back on release, also when
// the handle runs out part of the way.
TEST(VsdParallel, TemporaryDataHoldsAMapPerFilteredLevelAndGivesEveryByteBack) {
  struct Case {
    int32_t luma, chroma;
    uint32_t luma_word, chroma_word;
    std::vector<bool> maps;  // luma levels, then chroma levels of channel 1, then of channel 2
  };
  // 100 x 60 with L = 3 is one block of 100 x 60; its coarsest level is 25 x 15.
  const Case cases[] = {
      {3, 2, 0x00150015, 0x1500, {true, false, true, false, true, false, true}},
      {3, 1, 0x15, 0x15, {true, false, false, true, true}},
      {3, 0, 0x151515, 0x15, {true, true, true}},
  };
  Capture run(100, 60);
  std::vector<uint8_t> heap(1u << 20);
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.luma << "/" << t.chroma);
    MMemMgr mem = MMemMgrCreate(heap.data(), static_cast<uint32_t>(heap.size()));
    ASSERT_NE(mem, nullptr);
    const uint32_t free_at_start = GetMaxAllocMemSize(mem);
    vsdTmpData tmp{};
    ASSERT_EQ(vsdCreateTmpImgData(mem, &tmp, &run.img, t.luma, t.chroma, t.luma_word, t.chroma_word), VSD_OK);
    ASSERT_EQ(tmp.lCount, 4);
    EXPECT_EQ(tmp.edgeSize.w, 25 + 16);
    EXPECT_EQ(tmp.edgeSize.h, 15 + 16);
    ASSERT_NE(tmp.cfg.channels, nullptr);
    for (int32_t k = 0; k < tmp.lCount; ++k) {
      EXPECT_NE(tmp.pEdges[k].b.pData, nullptr);
      for (size_t i = 0; i < t.maps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "set " << k << " map " << i);
        const vsdNoiseMap& m = tmp.ppMaps[k][i];
        ASSERT_EQ(m.pData != nullptr, t.maps[i]);
        if (!t.maps[i]) continue;
        EXPECT_EQ(m.lWidth, 33);
        EXPECT_EQ(m.lHeight, 23);
        EXPECT_EQ(m.lPitch, 36);
        EXPECT_EQ(m.lLeft, 4);
        EXPECT_EQ(m.lTop, 4);
        EXPECT_EQ(m.lRight, 4);
        EXPECT_EQ(m.lBottom, 4);
        m.pData[m.lPitch * m.lHeight - 1] = 1;  // the whole plane is the map's
      }
    }
    vsdReleaseTmpImgData(mem, &tmp, t.luma, t.chroma, 3);
    EXPECT_EQ(tmp.ppMaps, nullptr);
    EXPECT_EQ(tmp.pEdges, nullptr);
    EXPECT_EQ(tmp.cfg.channels, nullptr);
    EXPECT_EQ(GetMaxAllocMemSize(mem), free_at_start);
    MMemMgrDestroy(mem);
  }
  // Handles too small for the whole set fail somewhere along the way, each leaving
  // what it made for the release.
  int32_t failed = 0, made = 0;
  for (uint32_t size = 2048; size <= 64 * 1024; size += 512) {
    MMemMgr mem = MMemMgrCreate(heap.data(), size);
    if (mem == nullptr) continue;
    const uint32_t free_at_start = GetMaxAllocMemSize(mem);
    vsdTmpData tmp{};
    const int32_t r = vsdCreateTmpImgData(mem, &tmp, &run.img, 3, 2, 0x151515, 0x1515);
    ASSERT_TRUE(r == VSD_OK || r == VSD_ERR_NO_MEMORY) << size;
    (r == VSD_OK ? made : failed) += 1;
    vsdReleaseTmpImgData(mem, &tmp, 3, 2, 3);
    EXPECT_EQ(GetMaxAllocMemSize(mem), free_at_start) << size;
    MMemMgrDestroy(mem);
  }
  EXPECT_GT(failed, 10);
  EXPECT_GT(made, 0);
}

TEST(VsdParallel, CallbackStopsTheRunAndStillHearsHundred) {
  Capture run(640, 480);
  Progress p;
  p.answer_first = 7;
  EXPECT_EQ(vsdPyd_Flt_Parallel(nullptr, &run.img, &run.img, &run.tmp.cfg, &run.param, Progress::Call, &p), 7);
  EXPECT_EQ(p.heard.back(), 100);
}

TEST(VsdParallel, OneBlockImageHearsOnlyHundred) {
  Capture run(96, 64);
  Progress p;
  EXPECT_EQ(vsdPyd_Flt_Parallel(nullptr, &run.img, &run.img, &run.tmp.cfg, &run.param, Progress::Call, &p), VSD_OK);
  EXPECT_EQ(p.heard, std::vector<int32_t>{100});
}

TEST(VsdParallel, HandleWithoutRoomForTheSlotPoolsReportsNoMemory) {
  std::vector<uint8_t> heap(8u << 20);
  MMemMgr mem = MMemMgrCreate(heap.data(), static_cast<uint32_t>(heap.size()));
  ASSERT_NE(mem, nullptr);
  const uint32_t free_at_start = GetMaxAllocMemSize(mem);
  Capture run(320, 240);
  Progress p;
  EXPECT_EQ(vsdPyd_Flt_Parallel(mem, &run.img, &run.img, &run.tmp.cfg, &run.param, Progress::Call, &p),
            VSD_ERR_NO_MEMORY);
  EXPECT_EQ(p.heard, std::vector<int32_t>{100});
  EXPECT_EQ(GetMaxAllocMemSize(mem), free_at_start);
  MMemMgrDestroy(mem);
}

// The load fills its worker slot's edge block from the luma coarsest low-pass
// block: min(255, |A| + |B|) inside the outermost ring, 0 on it.
// Also without chroma levels, and with one luma level (the finest is the coarsest).
TEST(VsdParallel, LoadFillsTheSlotsEdgeBlockFromTheCoarsestLumaLevel) {
 struct Case {
  bool blocks;
  int32_t luma, chroma;
 };
 for (const Case& t : {Case{false, 3, 3}, Case{true, 3, 3}, Case{true, 3, 0}, Case{true, 1, 0}}) {
  const bool blocks = t.blocks;
  SCOPED_TRACE(testing::Message() << (blocks ? "squares " : "ramp ") << t.luma << "/" << t.chroma);
  Capture run(96, 64, nullptr, blocks, 0x802, t.luma, t.chroma);
  vsdBlockCtx* ctx = run.LoadWhole(1);
  ASSERT_NE(ctx, nullptr);
  const vsdCB& top = run.CoarsestLuma(ctx);
  const vsdB& tb = top.e.b;
  const vsdBE& eb = run.tmp.pEdges[1];
  ASSERT_EQ(eb.b.lWidth, tb.lWidth);
  ASSERT_EQ(eb.b.lHeight, tb.lHeight);
  EXPECT_EQ(eb.lLeft, top.e.lLeft);
  EXPECT_EQ(eb.lTop, top.e.lTop);
  auto at = [&](int32_t x, int32_t y) { return static_cast<int32_t>(tb.pData[y * tb.lPitch + x]); };
  int32_t inside_nonzero = 0, at_256 = 0, above = 0;
  for (int32_t y = 0; y < tb.lHeight; ++y)
    for (int32_t x = 0; x < tb.lWidth; ++x) {
      int32_t want = 0;
      if (x > 0 && y > 0 && x < tb.lWidth - 1 && y < tb.lHeight - 1) {
        const int32_t c0 = at(x, y), l = at(x - 1, y), r = at(x + 1, y), u = at(x, y - 1), d = at(x, y + 1);
        const int32_t s = at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1);
        const int32_t a = std::abs(s + 2 * (l + r - u - d - 2 * c0)), b = std::abs(s + 2 * (u + d - l - r - 2 * c0));
        want = std::min(255, a + b);
        inside_nonzero += want != 0;
        at_256 += a + b == 256;
        above += a + b > 256;
      }
      ASSERT_EQ(eb.b.pData[y * eb.b.lPitch + x], want) << x << "," << y;
    }
  EXPECT_GT(inside_nonzero, 0);
  // The squares reach the bound: a gradient of exactly 256 and larger ones.
  if (blocks && t.luma == 3) {
    EXPECT_GT(at_256, 0);
    EXPECT_GT(above, 0);
  }
  ctx->lStatus = 1;  // release only
  vsdFilterAndSaveBlock(ctx, &run.img);
 }
}

// A block's finest level carries the room the image has beside it, up to 8 << (L - 1) = 32
// and at least 8; a block reaching past the image has the full 32 there.
TEST(VsdParallel, LoadGivesTheBlockTheImagesRoomAroundItAsEdges) {
  struct Case {
    Rect rect;
    int32_t left, top, right, bottom;
  };
  const Case cases[] = {
      {{0, 0, 96, 64}, 8, 8, 8, 8},
      {{16, 16, 48, 40}, 16, 16, 32, 24},
      {{40, 8, 65, 60}, 32, 8, 31, 8},
      {{8, 4, 64, 34}, 8, 8, 32, 30},
      {{64, 32, 128, 96}, 32, 32, 32, 32},
  };
  Capture run(96, 64);
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.rect.left << "," << t.rect.top << " " << t.rect.right << ","
                                    << t.rect.bottom);
    vsdBlockCtx* ctx = nullptr;
    ASSERT_EQ(vsdLoadBlockFromImg(&ctx, nullptr, &run.img, &t.rect, 0, &run.tmp.cfg, &run.param), VSD_OK);
    ASSERT_NE(ctx, nullptr);
    const vsdBE& e = ctx->pIpb->pb[0].low[0].e;
    EXPECT_EQ(e.lLeft, t.left);
    EXPECT_EQ(e.lTop, t.top);
    EXPECT_EQ(e.lRight, t.right);
    EXPECT_EQ(e.lBottom, t.bottom);
    EXPECT_EQ(e.b.lWidth - e.lLeft - e.lRight, std::min(t.rect.right, 96) - t.rect.left);
    ctx->lStatus = 1;
    vsdFilterAndSaveBlock(ctx, &run.img);
  }
}

// Every sample of a level's noise map, border included, is the channel's curve of that level
// at the coarsest luma low-pass sample under it; map (4, 4) is that block's valid origin and
// the map's inner size is that block's. Chroma maps shift one level less across when chroma
// is halved across, and also down when it is halved both ways.
TEST(VsdParallel, LoadFillsTheNoiseMapsFromTheCoarsestLumaLevel) {
  struct Case {
    uint32_t format;
    int32_t less_x, less_y;
  };
  for (const Case& t : {Case{0x802, 1, 1}, Case{0x503, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << std::hex << t.format);
    Capture run(96, 64, nullptr, true, t.format);
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 4; ++k) {
        NoiseCurve& curve = run.tmp.cfg.channels[c].curves[k];
        curve.level = static_cast<uint32_t>(10 * c + k + 1);
        for (int i = 0; i < 256; ++i) curve.values[i] = static_cast<uint8_t>(255 - i + k + 7 * c);
      }
    vsdBlockCtx* ctx = run.LoadWhole(2);
    ASSERT_NE(ctx, nullptr);
    const vsdCB& top = run.CoarsestLuma(ctx);
    const vsdB& tb = top.e.b;
    auto Y = [&](int32_t x, int32_t y) {
      x = std::min(std::max(x, 0), tb.lWidth - 1);
      y = std::min(std::max(y, 0), tb.lHeight - 1);
      return tb.pData[y * tb.lPitch + x];
    };
    const int32_t Lm = run.param.lLumaLevels, Cm = run.param.lChromaLevels;
    for (int32_t c = 0; c < 3; ++c)
      for (int32_t level = 0; level < (c == 0 ? Lm : Cm); ++level) {
        SCOPED_TRACE(testing::Message() << "channel " << c << " level " << level);
        const vsdNoiseMap& m = run.tmp.ppMaps[2][c == 0 ? level : Lm + (c - 1) * Cm + level];
        ASSERT_NE(m.pData, nullptr);
        EXPECT_EQ(m.lLeft, 4);
        EXPECT_EQ(m.lTop, 4);
        EXPECT_EQ(m.lWidth - m.lLeft - m.lRight, tb.lWidth - top.e.lLeft - top.e.lRight);
        EXPECT_EQ(m.lHeight - m.lTop - m.lBottom, tb.lHeight - top.e.lTop - top.e.lBottom);
        EXPECT_EQ(m.lShiftX, Lm - 1 - level - (c > 0 ? t.less_x : 0));
        EXPECT_EQ(m.lShiftY, Lm - 1 - level - (c > 0 ? t.less_y : 0));
        const NoiseCurve& curve = run.tmp.cfg.channels[c].curves[level];
        EXPECT_EQ(m.lLevel, static_cast<int32_t>(curve.level));
        const uint32_t b = curve.bits & 0xFFu;
        for (int32_t y = 0; y < m.lHeight; ++y) {
          const int32_t ty = top.e.lTop - 4 + y;
          for (int32_t x = 0; x < m.lWidth; ++x)
            ASSERT_EQ(m.pData[y * m.lPitch + x], curve.values[Y(top.e.lLeft - 4 + x, ty) >> (8 - b)])
                << x << "," << y;
        }
      }
    ctx->lStatus = 1;
    vsdFilterAndSaveBlock(ctx, &run.img);
  }
}

}  // namespace
