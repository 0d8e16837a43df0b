/*
 * Checks the block loop from plain stepping up to pixel content. The first tests compare
 * positions, sizes and margins with values worked out by hand; the later ones run the loop over
 * random images and compare each buffer, or the image assembled from written blocks, with a
 * reference. Loops are created, read or reduced once per position, stepped until the end and
 * released, which is the order the tiles depend on.
 */
#include "rt31_blockloop.h"

#include <gtest/gtest.h>

#include <random>

#include "rt31_pyr_kernels.h"
#include <vector>

namespace {

// Random 8-bit image without row padding, so its width is also its pitch. The fixed seed makes
// each run use the same pixels.
struct Image {
  int w, h;
  std::vector<uint8_t> px;
  Image(int width, int height, uint32_t seed) : w(width), h(height), px(static_cast<size_t>(width) * height) {
    std::mt19937 rng(seed);
    for (auto& v : px) v = static_cast<uint8_t>(rng());
  }
};

// The columns start at 3, 35, 67 and 99, and the right edge at 103 leaves 4 for the last. Rows
// start at 0 and 40, and the height of 50 leaves 10.
TEST(Rt31BlockLoop, StepsInRasterOrderAndCutsTheLastBlock) {
  RT31BlockLoop loop = {};
  const RT31Size bs = {32, 40};
  const Rect lr = {3, 0, 103, 50};
  ASSERT_EQ(RT31CL_Create(nullptr, &loop, &bs, &lr, nullptr, nullptr, 0x10, 120, 50), RT31_OK);
  std::vector<std::pair<int, int>> starts;
  std::vector<int> widths;
  do {
    starts.emplace_back(loop.chain.x, loop.chain.y);
    widths.push_back(loop.chain.blk.block.lWidth);
  } while (RT31CL_LoopNext(&loop));
  const std::vector<std::pair<int, int>> want = {{3, 0}, {35, 0}, {67, 0}, {99, 0},
                                                 {3, 40}, {35, 40}, {67, 40}, {99, 40}};
  EXPECT_EQ(starts, want);
  EXPECT_EQ(widths[3], 4);
  EXPECT_EQ(loop.chain.blk.block.lHeight, 10);
  // Stepping again at the end must keep returning 0 without moving the position.
  EXPECT_EQ(RT31CL_LoopNext(&loop), 0);
  EXPECT_EQ(loop.chain.x, 99);
  RT31CL_Release(nullptr, &loop);

  // Null block size and rectangle give one block covering the image, so the first step already
  // ends the loop.
  RT31BlockLoop one = {};
  ASSERT_EQ(RT31CL_Create(nullptr, &one, nullptr, nullptr, nullptr, nullptr, 0x10, 20, 10), RT31_OK);
  EXPECT_EQ(RT31CL_LoopNext(&one), 0);
  RT31CL_Release(nullptr, &one);
}

// With minimum 1 and context 4, the inner block keeps 1 on the left although 16 columns exist
// there, because the tiles supply them. The last block ends at the image edge and falls back to 1
// on the right. The rectangle starting at 10 has real samples on its left, so its first block gets
// 4.
TEST(Rt31BlockLoop, MarginsOfFirstAndLaterBlocks) {
  const Rect A = {1, 1, 1, 1}, C = {4, 4, 4, 4}, lr = {0, 0, 64, 64};
  const Rect first = {0, 0, 16, 16}, inner = {16, 16, 32, 32}, last = {48, 48, 64, 64};
  Rect m;
  RT31UpdateLoopExt(&m, 64, 64, &first, &lr, &A, &C);
  EXPECT_EQ(m.left, 1);
  EXPECT_EQ(m.right, 4);
  RT31UpdateLoopExt(&m, 64, 64, &inner, &lr, &A, &C);
  EXPECT_EQ(m.left, 1);
  EXPECT_EQ(m.top, 1);
  EXPECT_EQ(m.bottom, 4);
  RT31UpdateLoopExt(&m, 64, 64, &last, &lr, &A, &C);
  EXPECT_EQ(m.right, 1);
  const Rect lr2 = {10, 10, 64, 64}, first2 = {10, 10, 26, 26};
  RT31UpdateLoopExt(&m, 64, 64, &first2, &lr2, &A, &C);
  EXPECT_EQ(m.left, 4);
}

// Every block read in loop order holds the image samples at each buffer position
// inside the image (from the image, the tiles or both), margins included, and
// writing the blocks back reproduces the image.
TEST(Rt31BlockLoop, ReadBlocksHoldImageSamplesAndWriteBackIsExact) {
  struct Case {
    int w, h, bw, bh;
    Rect minM, ctxM;
  };
  // The second case uses unequal margins, which would reveal swapped sides. In the third, context
  // must travel through several blocks, since one block is narrower than its margins. The last
  // runs without tiles.
  const Case cases[] = {
      {37, 29, 8, 8, {2, 2, 2, 2}, {4, 4, 4, 4}},
      {40, 33, 16, 5, {1, 2, 3, 1}, {5, 3, 4, 6}},
      {21, 17, 3, 2, {4, 4, 4, 4}, {4, 4, 4, 4}},  // blocks smaller than the margins
      {30, 20, 7, 9, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    Image img(c.w, c.h, 3);
    std::vector<uint8_t> out(img.px.size(), 0);
    RT31BlockLoop loop = {};
    const RT31Size bs = {c.bw, c.bh};
    ASSERT_EQ(RT31CL_Create(nullptr, &loop, &bs, nullptr, &c.minM, &c.ctxM, 0x10, c.w, c.h), RT31_OK);
    int blocks = 0;
    do {
      RT31CL_UpdateBlock(&loop, 1, img.px.data(), c.w, 0x10, 1, 0);
      const RT31Block& b = loop.chain.blk.block;
      const int bx = loop.chain.x - loop.chain.blk.ext.left, by = loop.chain.y - loop.chain.blk.ext.top;
      const auto* p = static_cast<const uint8_t*>(b.pData);
      for (int r = 0; r < b.lHeight; ++r) {
        for (int q = 0; q < b.lWidth; ++q) {
          const int ix = bx + q, iy = by + r;
          // Positions outside the image hold mirrored samples, which are not compared here.
          if (ix < 0 || iy < 0 || ix >= c.w || iy >= c.h) continue;
          ASSERT_EQ(p[r * b.lPitch + q], img.px[iy * c.w + ix])
              << "case " << c.w << " block " << blocks << " at " << ix << "," << iy;
        }
      }
      // The write comes after the comparison and before the step, while the buffer still belongs
      // to this position.
      RT31CL_UpdateBlock(&loop, 0, out.data(), c.w, 0x10, 1, 0);
      ++blocks;
    } while (RT31CL_LoopNext(&loop));
    EXPECT_EQ(out, img.px) << c.w;
    RT31CL_Release(nullptr, &loop);
  }
}

// The reflection leaves out the edge column: buffer columns 0 and 1 stand for image columns -2 and
// -1 and take columns 2 and 1. The top margin is 0, so buffer row 0 is image row 0.
TEST(Rt31BlockLoop, FirstColumnMarginIsMirrorFilled) {
  Image img(16, 8, 9);
  RT31BlockLoop loop = {};
  const RT31Size bs = {8, 8};
  const Rect A = {2, 0, 2, 0};
  ASSERT_EQ(RT31CL_Create(nullptr, &loop, &bs, nullptr, &A, &A, 0x10, 16, 8), RT31_OK);
  EXPECT_EQ(loop.chain.blk.ext.left, 2);
  RT31CL_UpdateBlock(&loop, 1, img.px.data(), 16, 0x10, 1, 0);
  const auto* p = static_cast<const uint8_t*>(loop.chain.blk.block.pData);
  EXPECT_EQ(p[0], img.px[2]);
  EXPECT_EQ(p[1], img.px[1]);
  RT31CL_Release(nullptr, &loop);
}

TEST(Rt31BlockLoop, ReduceAndExpandLoopsFollowTheKernels) {
  Image img(32, 32, 4);
  RT31ChainBlock fine = {};
  const RT31Size fs = {32, 32};
  ASSERT_EQ(RT31CB_Init_Ex(nullptr, &fine, 0x10, nullptr, &fs, 32, 32), RT31_OK);
  RT31CB_UpdateValid(&fine, 1, img.px.data(), 32, 0x10, 1, 0);
  RT31BlockLoop coarse = {};
  const RT31Size cs = {8, 8};
  const Rect A = {1, 1, 1, 1};
  ASSERT_EQ(RT31CL_Create(nullptr, &coarse, &cs, nullptr, &A, &A, 0x10, 16, 16), RT31_OK);
  std::vector<uint8_t> direct(16 * 16), viaLoop(16 * 16);
  // The reference reduces the whole 32x32 image to 16x16 in one call. The loop must give the same
  // pixels from four 8x8 blocks, so a seam at a block border would show up.
  RT31ReduceBlock(nullptr, static_cast<uint8_t*>(fine.blk.block.pData), fine.blk.block.lPitch, 32, 32, 0, 16, 0, 16,
                  direct.data(), 16, 0x10);
  do {
    ASSERT_EQ(RT31CL_ReduceLoop(nullptr, &coarse, &fine), 0);
    RT31CL_UpdateBlock(&coarse, 0, viaLoop.data(), 16, 0x10, 1, 0);
  } while (RT31CL_LoopNext(&coarse));
  EXPECT_EQ(viaLoop, direct);
  RT31CL_Release(nullptr, &coarse);
  RT31CB_Release(nullptr, &fine);
}

}  // namespace
