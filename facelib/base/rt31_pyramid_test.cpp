/*
 * Checks the pyramids through their visible geometry: sizes, margins and positions per level,
 * chroma channels against luma, and stepping through an image block by block. The block pyramid
 * tests create the frame before initialising it, directly or through the Create call, since the
 * frame fixes how many levels a later initialisation may ask for. Every test releases what it
 * created and passes a null memory manager throughout.
 */
#include "rt31_pyramid.h"

#include <gtest/gtest.h>

#include "rt31_image.h"

namespace {

TEST(Rt31Pyramid, LevelSizesAndMarginsHalve) {
  RT31BlockPyramid p = {};
  ASSERT_EQ(RT31PB_CreateFrame(nullptr, &p, 3), RT31_OK);
  const Rect E = {4, 4, 4, 4}, M = {1, 1, 1, 1};
  ASSERT_EQ(RT31PB_Init_Ex(nullptr, &p, 0x10, 100, 75, nullptr, &E, &M, 3, 0), RT31_OK);
  // Sizes round up when halved: 75 gives 38 (not 37) and then 19, while 100 gives 50 and 25.
  const int sizes[3][2] = {{100, 75}, {50, 38}, {25, 19}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(p.pGaussian[k].lImageWidth, sizes[k][0]);
    EXPECT_EQ(p.pGaussian[k].lImageHeight, sizes[k][1]);
    EXPECT_EQ(p.pGaussian[k].blk.ext.left, 4 >> k);
    // The block width counts the margins on both sides: 100 + 8, 50 + 4 and 25 + 2.
    EXPECT_EQ(p.pGaussian[k].blk.block.lWidth, sizes[k][0] + 2 * (4 >> k));
  }
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(p.pLaplacian[k].blk.ext.right, 1);
    EXPECT_EQ(p.pLaplacian[k].blk.block.u32Format, 0x110u);
  }
  // A second frame call keeps the records; more levels than the frame holds are refused.
  EXPECT_EQ(RT31PB_CreateFrame(nullptr, &p, 5), RT31_OK);
  EXPECT_EQ(RT31PB_Init_Ex(nullptr, &p, 0x10, 100, 75, nullptr, &E, &M, 4, 0), RT31_ERR_PARAM);
  RT31PB_Release(nullptr, &p);
  EXPECT_EQ(p.pGaussian, nullptr);

  RT31BlockPyramid q = {};
  ASSERT_EQ(RT31PB_CreateFrame(nullptr, &q, 3), RT31_OK);
  const Rect E5 = {5, 5, 5, 5};
  ASSERT_EQ(RT31PB_Init_Ex(nullptr, &q, 0x10, 100, 75, nullptr, &E5, &M, 3, 1), RT31_OK);
  // An odd margin is split by side: 5 becomes 2 at left and top and 3 at right and bottom, so
  // opposite sides still add up to 5.
  const Rect& m1 = q.pGaussian[1].blk.ext;
  EXPECT_EQ(m1.left, 2);
  EXPECT_EQ(m1.top, 2);
  EXPECT_EQ(m1.right, 3);
  EXPECT_EQ(m1.bottom, 3);
  // Shared: the Laplacian valid part starts at the Gaussian's; release frees once.
  EXPECT_TRUE(RT31BE_SameValidStart(&q.pGaussian[0].blk, &q.pLaplacian[0].blk));
  RT31PB_Release(nullptr, &q);
}

TEST(Rt31Pyramid, ChromaChannelsFollowSubsampling) {
  const struct {
    uint32_t format;
    int cw, ch;
  } cases[] = {{RT31_FMT_YUV420PLANAR, 320, 240}, {RT31_FMT_YUV422PLANAR, 320, 480},
               {RT31_FMT_YUV444PLANAR, 640, 480}};
  for (const auto& c : cases) {
    RT31ImgBlockPyramid p = {};
    const RT31Size bs = {64, 64};
    const Rect E = {8, 8, 8, 8};
    ASSERT_EQ(RT31IPB_Create(nullptr, &p, c.format, 640, 480, &bs, &E, nullptr, 3, 2, 1), RT31_OK);
    ASSERT_EQ(p.lChannels, 3);
    EXPECT_EQ(p.pPyramids[1].lLevels, 2);
    EXPECT_EQ(p.pPyramids[1].pGaussian[0].lImageWidth, c.cw);
    EXPECT_EQ(p.pPyramids[2].pGaussian[0].lImageHeight, c.ch);
    // Block and margins shrink with the channel: at half width 32 + 8 = 40, at full width 64 + 16
    // = 80.
    EXPECT_EQ(p.pPyramids[1].pGaussian[0].blk.block.lWidth, 64 * c.cw / 640 + 2 * 8 * c.cw / 640);
    // Re-initialising within the frame reuses it.
    ASSERT_EQ(RT31IPB_Init_Ex(nullptr, &p, c.format, 640, 480, &bs, &E, nullptr, 3, 2, 1), RT31_OK);
    EXPECT_EQ(RT31IPB_Init_Ex(nullptr, &p, c.format, 640, 480, &bs, &E, nullptr, 4, 2, 1), RT31_ERR_PARAM);
    RT31IPB_Release(nullptr, &p);
  }
}

TEST(Rt31Pyramid, PositionsNarrowAtTheImageEdge) {
  RT31ImgBlockPyramid p = {};
  const RT31Size bs = {32, 32};
  const Rect E = {4, 4, 4, 4};
  ASSERT_EQ(RT31IPB_Create(nullptr, &p, RT31_FMT_YUV422PLANAR, 100, 60, &bs, &E, nullptr, 3, 3, 1), RT31_OK);
  RT31IPB_SetPosEx(&p, 80, 40, 32, 32, 100, 60);
  const RT31BlockPyramid& y = p.pPyramids[0];
  const int ends[3] = {100, 50, 25};
  for (int k = 0; k < 3; ++k) {
    const RT31ChainBlock& g = y.pGaussian[k];
    EXPECT_EQ(g.x, 80 >> k);
    // Without margins the block ends at the image edge: 80 + 32 would be 112, so level 0 keeps 20
    // samples, level 1 keeps 10 and level 2 keeps 5.
    EXPECT_EQ(g.x + g.blk.block.lWidth - g.blk.ext.left - g.blk.ext.right, ends[k]) << k;
  }
  // 4:2:2 halves only the width, so x is 40 while y stays 40.
  const RT31ChainBlock& u = p.pPyramids[1].pGaussian[0];
  EXPECT_EQ(u.x, 40);
  EXPECT_EQ(u.y, 40);
  EXPECT_EQ(u.x + u.blk.block.lWidth - u.blk.ext.left - u.blk.ext.right, 50);
  // Asking for more than the buffer holds is cut to the buffer.
  RT31IPB_SetPosEx(&p, 0, 0, 64, 64, 100, 60);
  EXPECT_LE(y.pGaussian[0].blk.block.lWidth, y.pGaussian[0].blk.block.lPitch);
  RT31IPB_SetPos(&p, 10, 6);
  EXPECT_EQ(p.pPyramids[1].pGaussian[0].x, 5);
  EXPECT_EQ(p.pPyramids[1].pGaussian[0].y, 6);
  RT31IPB_Release(nullptr, &p);
}

TEST(Rt31Pyramid, LoopPyramidStepsAllLevels) {
  RT31LoopPyramid one = {};
  ASSERT_EQ(RT31PL_Create(nullptr, &one, 0x10, 20, 20, nullptr, nullptr, nullptr, nullptr, 2, 1), RT31_OK);
  // Without a block size one block covers the whole image, so there is no next one.
  EXPECT_EQ(RT31PL_LoopNext(&one), 0);
  RT31PL_Release(nullptr, &one, 1);

  RT31ImgLoopPyramid p = {};
  const RT31Size bs = {16, 16};
  const Rect C = {8, 8, 8, 8}, A = {2, 2, 2, 2};
  ASSERT_EQ(RT31IPL_Create(nullptr, &p, RT31_FMT_YUYV, 64, 48, &bs, nullptr, &C, &A, 3, 3, 1), RT31_OK);
  // Creation already stands on the first block, so counting starts at 1; 4 columns by 3 rows of 16
  // x 16 blocks make 12.
  int blocks = 1;
  while (RT31IPL_LoopNext(&p)) {
    ++blocks;
    const RT31LoopPyramid& y = p.pPyramids[0];
    for (int k = 0; k < 2; ++k) {
      EXPECT_TRUE(RT31BE_SameValidStart(&y.pGaussian[k].chain.blk, &y.pLaplacian[k].chain.blk));
      EXPECT_EQ(y.pGaussian[k].chain.x, y.pLaplacian[k].chain.x);
    }
    EXPECT_EQ(y.pGaussian[2].chain.x * 4, y.pGaussian[0].chain.x);
  }
  EXPECT_EQ(blocks, 12);
  EXPECT_EQ(p.pPyramids[1].pGaussian[0].chain.lImageWidth, 32);
  RT31IPL_Release(nullptr, &p, 1);
}

}  // namespace
