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
  Capture(int32_t w, int32_t h, MMemMgr m = nullptr, bool blocks = false) : mem(m) {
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
    noisy = vsdtest::MakeImage(0x802, p);
    LI_ImgData li;
    EXPECT_EQ(_VSDImgToLI(&noisy.desc, &li), VSD_OK);
    LI_TransToInterior(&img, &li);
    EXPECT_EQ(vsdThread_Init(nullptr, &pool), VSD_OK);
    param.lLumaLevels = 3;
    param.lChromaLevels = 3;
    param.u32LumaMode = 0x10151515;
    param.u32ChromaMode = 0x10151517;
    for (int k = 0; k < 4; ++k) {
      param.lLumaStrength[k] = param.lChromaStrength[k] = 256;
      param.lLumaSharpen[k] = param.lChromaSharpen[k] = 256;
    }
    param.pTmp = &tmp;
    param.pPool = pool;
    EXPECT_EQ(vsdCreateTmpImgData(nullptr, &tmp, &img, 3, 3, param.u32LumaMode, param.u32ChromaMode), VSD_OK);
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 256; ++i) tmp.cfg.channels[c].curves[k].values[i] = c == 0 ? 12 : 4;
  }
  ~Capture() {
    vsdReleaseTmpImgData(nullptr, &tmp, 3, 3, 3);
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
  static int32_t Call(int32_t percent, int32_t, void* user) {
    Progress* p = static_cast<Progress*>(user);
    p->heard.push_back(percent);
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
TEST(VsdParallel, LoadFillsTheSlotsEdgeBlockFromTheCoarsestLumaLevel) {
 for (bool blocks : {false, true}) {
  SCOPED_TRACE(blocks ? "squares" : "ramp");
  Capture run(96, 64, nullptr, blocks);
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
  if (blocks) {
    EXPECT_GT(at_256, 0);
    EXPECT_GT(above, 0);
  }
  ctx->lStatus = 1;  // release only
  vsdFilterAndSaveBlock(ctx, &run.img);
 }
}

// Every sample of a luma level's noise map, border included, is the level's curve at
// the coarsest luma low-pass sample under it; map (4, 4) is that block's valid origin.
TEST(VsdParallel, LoadFillsTheNoiseMapsFromTheCoarsestLumaLevel) {
  Capture run(96, 64, nullptr, true);
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 256; ++i) run.tmp.cfg.channels[0].curves[k].values[i] = static_cast<uint8_t>(255 - i + k);
  vsdBlockCtx* ctx = run.LoadWhole(2);
  ASSERT_NE(ctx, nullptr);
  const vsdCB& top = run.CoarsestLuma(ctx);
  const vsdB& tb = top.e.b;
  auto Y = [&](int32_t x, int32_t y) {
    x = std::min(std::max(x, 0), tb.lWidth - 1);
    y = std::min(std::max(y, 0), tb.lHeight - 1);
    return tb.pData[y * tb.lPitch + x];
  };
  for (int32_t level = 0; level < run.param.lLumaLevels; ++level) {
    SCOPED_TRACE(level);
    const vsdNoiseMap& m = run.tmp.ppMaps[2][level];
    ASSERT_NE(m.pData, nullptr);
    EXPECT_EQ(m.lLeft, 4);
    EXPECT_EQ(m.lTop, 4);
    EXPECT_EQ(m.lShiftX, run.param.lLumaLevels - 1 - level);
    const NoiseCurve& curve = run.tmp.cfg.channels[0].curves[level];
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

}  // namespace
