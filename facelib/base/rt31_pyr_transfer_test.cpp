/*
 * Round trips drive the pyramid code here: a synthetic frame is loaded at the finest level,
 * analysed, synthesised and written out, and the bytes that come back are compared with the
 * source. Block pyramids are placed once over the whole image, while the loop pyramid repeats the
 * sequence at each block position and gathers the pieces in one output frame. Analysis has to come
 * before synthesis because synthesis reads the Laplacians it leaves behind. One further test looks
 * at the loaded samples, the mirrored margins and the exports directly. Images borrow the storage
 * of the vectors they are built on.
 */
#include "rt31_pyr_transfer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// A YUYV frame whose detail is small, so no Laplacian sample saturates.
std::vector<uint8_t> SmoothYuyv(int w, int h, uint32_t seed) {
  // The fixed seed makes a failure repeatable. The largest frame used here, 96x64, peaks at 40 +
  // 95 + 63 + 23 = 221, so the cast to a byte never wraps and leaves no sudden jump for the
  // Laplacian to hold.
  std::mt19937 rng(seed);
  std::vector<uint8_t> px(static_cast<size_t>(w) * 2 * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 2 * w; ++x)
      px[y * 2 * w + x] = static_cast<uint8_t>(40 + x / 2 + y + rng() % 24);
  return px;
}

// The result points into px, so the vector must outlive it and must not be resized meanwhile.
RT31_OFFSCREEN Packed(std::vector<uint8_t>& px, uint32_t format, int w, int h, int bytesPerPixel) {
  RT31_OFFSCREEN img = {};
  img.lWidth = w;
  img.lHeight = h;
  img.u32Format = format;
  img.lPitch = w * bytesPerPixel;
  img.pData = px.data();
  return img;
}

TEST(Rt31PyrTransfer, BlockPyramidRoundTripIsExact) {
  // Both storage layouts have to give the same bytes: separate Laplacian buffers, and Laplacians
  // laid over the Gaussian buffers, where analysis overwrites the samples that synthesis later
  // restores.
  for (int share = 0; share <= 1; ++share) {
    auto src = SmoothYuyv(64, 48, 7);
    const RT31_OFFSCREEN in = Packed(src, RT31_FMT_YUYV, 64, 48, 2);
    RT31ImgBlockPyramid p = {};
    const Rect E = {8, 8, 8, 8}, M = {2, 2, 2, 2};
    ASSERT_EQ(RT31IPB_Create(nullptr, &p, RT31_FMT_YUYV, 64, 48, nullptr, &E, &M, 3, 3, share), RT31_OK);
    RT31IPB_SetPos(&p, 0, 0);
    ASSERT_EQ(RT31IPB_UpdateBlock(&p, &in, 1), 0);
    ASSERT_EQ(RT31IPB_Analysis(nullptr, &p), 0);
    // The Laplacian holds small signed details, not the image.
    const auto* lap = static_cast<const int8_t*>(p.pPyramids[0].pLaplacian[0].blk.block.pData);
    int big = 0;
    for (int i = 0; i < 64; ++i) big += (lap[i] > 60 || lap[i] < -60);
    EXPECT_EQ(big, 0);
    // Analysis took the whole image pyramid in one call, but synthesis works on one channel's
    // pyramid, hence the loop over the three.
    for (int c = 0; c < 3; ++c) ASSERT_EQ(RT31PB_Synthesis(nullptr, &p.pPyramids[c]), 0);
    std::vector<uint8_t> out(src.size(), 0);
    const RT31_OFFSCREEN o = Packed(out, RT31_FMT_YUYV, 64, 48, 2);
    ASSERT_EQ(RT31IPB_UpdateBlock(&p, &o, 0), 0);
    EXPECT_EQ(out, src) << "share " << share;
    RT31IPB_Release(nullptr, &p);
  }
}

// Loop pyramids carry block contents between blocks, so every coarse sample a
// Laplacian reads must be produced by a reduction, also where the chroma context
// halves below what the coarser levels need ({8, 8, 8, 8} gives YUYV chroma 4
// columns, which two reductions bring below the minimum margins).
TEST(Rt31PyrTransfer, LoopPyramidRoundTripIsExact) {
  struct Case {
    int w, h, levels;
    RT31Size block;
    Rect ctx, min;
  };
  // The last case starts with no context at all: with minimum margins of 3 and four levels, the
  // coarsest level's 3 samples become 3 << 3 = 24 at level 0, more than the 16x8 block itself.
  const Case cases[] = {
      {64, 48, 3, {16, 16}, {8, 8, 8, 8}, {2, 2, 2, 2}},
      {96, 64, 4, {32, 32}, {4, 4, 4, 4}, {2, 2, 2, 2}},
      {80, 60, 3, {24, 24}, {5, 5, 5, 5}, {1, 1, 1, 1}},
      {96, 64, 4, {16, 8}, {0, 0, 0, 0}, {3, 3, 3, 3}},
  };
  for (const Case& t : cases) {
    auto src = SmoothYuyv(t.w, t.h, 8);
    const RT31_OFFSCREEN in = Packed(src, RT31_FMT_YUYV, t.w, t.h, 2);
    std::vector<uint8_t> out(src.size(), 0);
    const RT31_OFFSCREEN o = Packed(out, RT31_FMT_YUYV, t.w, t.h, 2);
    RT31ImgLoopPyramid p = {};
    ASSERT_EQ(RT31IPL_Create(nullptr, &p, RT31_FMT_YUYV, t.w, t.h, &t.block, nullptr, &t.ctx,
                             &t.min, t.levels, t.levels, 1), RT31_OK);
    // The set-up already stands at the first position, so the body runs before the first step.
    // Output must be written before stepping, because the next position reuses the same buffers.
    do {
      ASSERT_EQ(RT31IPL_UpdateBlock(&p, &in, 1), 0);
      for (int c = 0; c < 3; ++c) {
        RT31LoopPyramid& lp = p.pPyramids[c];
        ASSERT_EQ(RT31PL_Analysis(nullptr, &lp, nullptr), 0);
        // Runs from coarse to fine, since each rebuilt Gaussian is the coarse input of the next
        // finer level: with three levels, level 1 is rebuilt from level 2, then level 0 from level
        // 1.
        for (int k = lp.lLevels - 2; k >= 0; --k) {
          ASSERT_EQ(RT31CB_Synthesis(nullptr, &lp.pGaussian[k].chain.blk, &lp.pLaplacian[k].chain,
                                     &lp.pGaussian[k + 1].chain), 0);
        }
      }
      ASSERT_EQ(RT31IPL_UpdateBlock(&p, &o, 0), 0);
    } while (RT31IPL_LoopNext(&p));
    int diffs = 0;
    for (size_t i = 0; i < src.size(); ++i) diffs += out[i] != src[i];
    EXPECT_EQ(diffs, 0) << t.w << "x" << t.h << " block " << t.block.lWidth;
    // Chroma keeps half the luma context, raised together where needed.
    EXPECT_EQ(2 * p.pPyramids[1].pGaussian[0].state.ctxExt.right,
              p.pPyramids[0].pGaussian[0].state.ctxExt.right);
    // The last argument repeats the share value given at creation; the release goes by it and does
    // not look at the buffers.
    RT31IPL_Release(nullptr, &p, 1);
  }
}

TEST(Rt31PyrTransfer, LumaOnlyPathForOtherChannelCounts) {
  auto src = SmoothYuyv(32, 16, 2);
  const RT31_OFFSCREEN in = Packed(src, RT31_FMT_YUYV, 32, 16, 2);
  RT31ImgBlockPyramid p = {};
  const Rect E = {4, 4, 4, 4};
  // levelsOther 0: one channel, filled with the luma only.
  ASSERT_EQ(RT31IPB_Create(nullptr, &p, RT31_FMT_YUYV, 32, 16, nullptr, &E, nullptr, 1, 0, 0), RT31_OK);
  ASSERT_EQ(p.lChannels, 1);
  RT31IPB_SetPos(&p, 0, 0);
  RT31IPB_UpdateBlock(&p, &in, 1);
  const RT31ChainBlock& g = p.pPyramids[0].pGaussian[0];
  const auto* b = static_cast<const uint8_t*>(g.blk.block.pData);
  const int pitch = g.blk.block.lPitch;
  // With margins of 4 the image starts at row 4, column 4 of the buffer. In YUYV the luma of
  // column x is byte 2 * x.
  for (int x = 0; x < 32; ++x) EXPECT_EQ(b[4 * pitch + 4 + x], src[2 * x]);
  // Margins outside the image mirror the inside.
  EXPECT_EQ(b[4 * pitch + 3], src[2]);
  // The mirror does not repeat the edge sample: one row above row 0 lies row 1, whose first luma
  // is byte 64, as a row takes 32 * 2 bytes.
  EXPECT_EQ(b[3 * pitch + 4], src[64 + 0]);
  // Exports: level 0 copy; a record too small is refused.
  RT31BlockExt ok = {}, small = {};
  const Rect m = {2, 2, 0, 0};
  ASSERT_EQ(RT31BE_Init_Ex(nullptr, &ok, 0x10, &m, 34, 18), RT31_OK);
  ASSERT_EQ(RT31PB_Analysis(nullptr, &p.pPyramids[0], &ok), 0);
  const auto* e = static_cast<const uint8_t*>(ok.block.pData);
  EXPECT_EQ(e[2 * ok.block.lPitch + 2], src[0]);
  // The copy lines up the image origins, not the buffer corners: (2, 2) in the export and (4, 4)
  // in the level are the same sample, so one step up and left must agree too.
  EXPECT_EQ(e[1 * ok.block.lPitch + 1], b[3 * pitch + 3]);
  ASSERT_EQ(RT31BE_Init_Ex(nullptr, &small, 0x10, &m, 10, 10), RT31_OK);
  EXPECT_EQ(RT31PB_Analysis(nullptr, &p.pPyramids[0], &small), RT31_ERR_PARAM);
  RT31BE_Release(nullptr, &ok);
  RT31BE_Release(nullptr, &small);
  RT31IPB_Release(nullptr, &p);
}

// Analysis and synthesis of a loaded 4:2:0 semi-planar pyramid, written into a fresh frame.
std::vector<uint8_t> Rebuilt420(RT31ImgBlockPyramid* p, RT31_OFFSCREEN img, size_t bytes) {
  // On a failure the zeroed frame goes back, and it can't equal a source whose samples are 60 or
  // more, so the caller's comparison fails.
  std::vector<uint8_t> out(bytes, 0);
  if (RT31IPB_Analysis(nullptr, p) != 0) return out;
  for (int c = 0; c < 3; ++c)
    if (RT31PB_Synthesis(nullptr, &p->pPyramids[c]) != 0) return out;
  // img is a copy, so pointing its planes at the output leaves the caller's source frame alone.
  // The pitches stay as the caller set them.
  img.ppu8Plane[0] = out.data();
  img.ppu8Plane[1] = out.data() + img.lWidth * img.lHeight;
  RT31IPB_UpdateBlock(p, &img, 0);
  return out;
}

TEST(Rt31PyrTransfer, PlanarAndSemiPlanarRoundTrip) {
  const int w = 32, h = 16;
  std::mt19937 rng(3);
  std::vector<uint8_t> nv(w * h * 3 / 2);
  for (auto& v : nv) v = static_cast<uint8_t>(80 + rng() % 16);
  RT31_OFFSCREEN img = {};
  img.lWidth = w;
  img.lHeight = h;
  img.u32Format = RT31_FMT_YUV420LP;
  img.pi32Pitch[0] = w;
  img.pi32Pitch[1] = w;
  img.ppu8Plane[0] = nv.data();
  img.ppu8Plane[1] = nv.data() + w * h;
  RT31ImgBlockPyramid p = {};
  const Rect E = {4, 4, 4, 4}, M = {2, 2, 2, 2};
  ASSERT_EQ(RT31IPB_Create(nullptr, &p, RT31_FMT_YUV420LP, w, h, nullptr, &E, &M, 2, 2, 1), RT31_OK);
  RT31IPB_SetPos(&p, 0, 0);
  RT31IPB_UpdateBlock(&p, &img, 1);
  // Chroma bytes alternate between channels 1 and 2, so column 1 of channel 2 is byte 2 * 1 + 1 =
  // 3 of the chroma plane.
  const RT31ChainBlock& v = p.pPyramids[2].pGaussian[0];
  EXPECT_EQ(static_cast<const uint8_t*>(v.blk.block.pData)[v.blk.ext.top * v.blk.block.lPitch + v.blk.ext.left + 1],
            nv[w * h + 3]);
  EXPECT_EQ(Rebuilt420(&p, img, nv.size()), nv);
  RT31IPB_Release(nullptr, &p);
}

// A pyramid without edge extension (the bag removal's, over its rectangle): every
// level's valid part reaches the rows and columns that have no coarse sample below
// or to the right, and an analysis with synthesis alone still gives back every sample.
TEST(Rt31PyrTransfer, RoundTripWithoutEdgeExtensionIsExact) {
  struct Case {
    int w, h, luma, chroma;
  };
  // The last two cases give luma one level more than chroma, so the channels reach different
  // depths.
  for (const Case& t : {Case{48, 48, 3, 3}, Case{64, 32, 3, 3}, Case{224, 176, 4, 3}, Case{256, 192, 5, 4}}) {
    const int w = t.w, h = t.h;
    std::mt19937 rng(5);
    std::vector<uint8_t> nv(w * h * 3 / 2);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) nv[y * w + x] = static_cast<uint8_t>(60 + x / 4 + y / 4 + rng() % 16);
    for (int i = w * h; i < w * h * 3 / 2; ++i) nv[i] = static_cast<uint8_t>(120 + rng() % 16);
    RT31_OFFSCREEN img = {};
    img.lWidth = w;
    img.lHeight = h;
    img.u32Format = RT31_FMT_YUV420LP;
    img.pi32Pitch[0] = img.pi32Pitch[1] = w;
    img.ppu8Plane[0] = nv.data();
    img.ppu8Plane[1] = nv.data() + w * h;
    RT31ImgBlockPyramid p = {};
    const Rect none = {0, 0, 0, 0};
    const RT31Size size = {w, h};
    ASSERT_EQ(RT31IPB_Create(nullptr, &p, RT31_FMT_YUV420LP, w, h, &size, &none, &none, t.luma, t.chroma, 1),
              RT31_OK);
    RT31IPB_SetPosEx(&p, 0, 0, w, h, w, h);
    RT31IPB_UpdateBlock(&p, &img, 1);
    const std::vector<uint8_t> out = Rebuilt420(&p, img, nv.size());
    int diffs = 0, lastRow = 0;
    for (size_t i = 0; i < nv.size(); ++i) diffs += out[i] != nv[i];
    // Counted apart only for the failure message. An even height ends on an odd row: row 47 of 48
    // follows coarse row 23, the last of 24, and has none below it.
    for (int x = 0; x < w; ++x) lastRow += out[(h - 1) * w + x] != nv[(h - 1) * w + x];
    EXPECT_EQ(diffs, 0) << w << "x" << h << ", of them in the last luma row " << lastRow;
    RT31IPB_Release(nullptr, &p);
  }
}

}  // namespace
