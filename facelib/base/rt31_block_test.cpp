/*
 * Checks the block records from allocation to release, along with their valid views, mirror
 * filling and transfers to and from small images. Records start zeroed because a null pData is
 * what makes the init calls allocate. Several tests then set x and y directly, which places the
 * block elsewhere in the image without touching its margins. Expected samples follow from the fill
 * patterns, so an error in pitch, offset or reflection appears as a wrong value.
 */
#include "rt31_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(Rt31Block, InitAllocatesRoundedPitchAndReshapesWithoutRealloc) {
  RT31Block b = {};
  ASSERT_EQ(RT31B_Init_Ex(nullptr, &b, 0x10, 5, 3), RT31_OK);
  EXPECT_EQ(b.lPitch, 8);
  void* buf = b.pData;
  ASSERT_EQ(RT31B_Create(nullptr, &b, 0x10, 7, 3), RT31_OK);
  EXPECT_EQ(b.pData, buf);
  EXPECT_EQ(b.lPitch, 8);
  EXPECT_EQ(b.lWidth, 7);
  // Larger than the buffer: refused, shape unchanged.
  EXPECT_EQ(RT31B_Init_Ex(nullptr, &b, 0x10, 9, 3), RT31_ERR_PARAM);
  // Width 8 fits the pitch, but 3 * 8 + 8 = 32 bytes exceed the 24 allocated. In the next call the
  // shape is unchanged in rows, yet two bytes per sample need 48.
  EXPECT_EQ(RT31B_Init_Ex(nullptr, &b, 0x10, 8, 4), RT31_ERR_PARAM);
  EXPECT_EQ(RT31B_Init_Ex(nullptr, &b, 0x20, 8, 3), RT31_ERR_PARAM);
  EXPECT_EQ(b.lWidth, 7);
  RT31B_Release(nullptr, &b);
  EXPECT_EQ(b.pData, nullptr);
  // A repeated release finds a null pointer and must do nothing.
  RT31B_Release(nullptr, &b);
}

TEST(Rt31Block, AllocationFailureLeavesNullBuffer) {
  alignas(8) uint8_t pool[128];
  MMemMgr mem = MMemMgrCreate(pool, sizeof pool);
  RT31Block b = {};
  // 64 x 64 samples need 4096 bytes, far more than the 128-byte pool can give.
  EXPECT_EQ(RT31B_Init_Ex(mem, &b, 0x10, 64, 64), RT31_ERR_NO_MEMORY);
  EXPECT_EQ(b.pData, nullptr);
  // The shape is stored before the allocation is tried, so it survives the failure.
  EXPECT_EQ(b.lWidth, 64);
  MMemMgrDestroy(mem);
}

TEST(Rt31Block, ExtAndChainInitAndValidView) {
  RT31BlockExt e = {};
  ASSERT_EQ(RT31BE_Init_Ex(nullptr, &e, 0x10, nullptr, 6, 4), RT31_OK);
  RT31Block v;
  RT31BE_ValidBlock(&v, &e);
  EXPECT_EQ(v.pData, e.block.pData);
  EXPECT_EQ(v.lWidth, 6);
  RT31BE_Release(nullptr, &e);

  RT31ChainBlock c = {};
  const Rect m = {2, 1, 3, 4};
  const RT31Size size = {10, 5};
  ASSERT_EQ(RT31CB_Init_Ex(nullptr, &c, 0x10, &m, &size, 40, 30), RT31_OK);
  // 10 valid columns plus margins 2 and 3; the height below is 5 plus 1 and 4.
  EXPECT_EQ(c.blk.block.lWidth, 15);
  EXPECT_EQ(c.blk.block.lHeight, 10);
  RT31BE_ValidBlock(&v, &c.blk);
  EXPECT_EQ(static_cast<uint8_t*>(v.pData), static_cast<uint8_t*>(c.blk.block.pData) + c.blk.block.lPitch + 2);
  EXPECT_EQ(v.lWidth, 10);
  EXPECT_EQ(v.lHeight, 5);
  // Setting the point directly leaves the margins alone, so the following call to the same point
  // has a shift of zero and must change nothing.
  c.x = 20;
  c.y = 10;
  RT31CB_OffSetValidRect(&c, 20, 10);
  EXPECT_EQ(c.blk.ext.left, 2);
  RT31CB_OffSetValidRect(&c, 23, 10);
  EXPECT_EQ(c.blk.ext.left, 5);
  // 23 - 5 equals 20 - 2: buffer column 0 still stands for image column 18.
  EXPECT_EQ(c.x - c.blk.ext.left, 18);
  EXPECT_EQ(c.blk.ext.right, 3);
  RT31CB_Release(nullptr, &c);
}

TEST(Rt31Block, MirrorFillReflectsWithoutRepeatingTheEdge) {
  uint8_t row[7] = {0, 0, 'a', 'b', 'c', 0, 0};
  const Rect valid = {2, 0, 5, 1};
  RT31MirrorFill(row, 7, 1, 7, 0x10, &valid);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(row), 7), "cbabcba");
  uint16_t wide[7] = {};
  // Samples wider than one byte are refused without a write, so the margin stays zero.
  RT31MirrorFill(wide, 7, 1, 7, 0x20, &valid);
  EXPECT_EQ(wide[0], 0);
}

TEST(Rt31Block, MirrorFillRowsAndThinValidPart) {
  // 4 x 5 buffer, valid rows 1..2, columns 0..1: top row from row 2, bottom
  // rows reflect about row 2 (the last one reaching the filled top row); the right fill stops where the reflection would
  // leave the buffer.
  uint8_t buf[5][4] = {};
  buf[1][0] = 1; buf[1][1] = 2;
  buf[2][0] = 3; buf[2][1] = 4;
  const Rect valid = {0, 1, 2, 3};
  RT31MirrorFill(buf, 4, 5, 4, 0x10, &valid);
  EXPECT_EQ(buf[1][2], 1);  // column 2 takes column 0
  EXPECT_EQ(buf[1][3], 0);  // no column -1 to reflect
  EXPECT_EQ(buf[0][0], 3);
  // Row 3 is the first below the valid rows and reflects about row 2, so it takes row 1.
  EXPECT_EQ(buf[3][1], 2);
  EXPECT_EQ(buf[4][0], 3);  // row 0, already filled from row 2
}

TEST(Rt31Block, AutoMirrorFillOnlyOutsideTheImage) {
  RT31ChainBlock c = {};
  const Rect m = {2, 2, 2, 2};
  const RT31Size size = {4, 4};
  ASSERT_EQ(RT31CB_Init_Ex(nullptr, &c, 0x10, &m, &size, 100, 100), RT31_OK);
  auto* p = static_cast<uint8_t*>(c.blk.block.pData);
  // The buffer has 8 rows, 4 valid and 2 in each margin. The pattern also covers the padding up to
  // the pitch, so the comparison below notices writes there too.
  for (int i = 0; i < c.blk.block.lPitch * 8; ++i) p[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> before(p, p + c.blk.block.lPitch * 8);
  // At 10 the buffer spans image columns and rows 8 to 15, all inside the 100 x 100 image, so no
  // margin needs filling.
  c.x = 10;
  c.y = 10;
  RT31CB_AutoMirrorFill(&c, 0, 0);
  EXPECT_EQ(0, std::memcmp(p, before.data(), before.size()));
  c.x = 0;  // left margin outside the image
  RT31CB_AutoMirrorFill(&c, 0, 0);
  const int pitch = c.blk.block.lPitch;
  // Valid data now starts at buffer column 2, the mirror axis: column 1 takes column 3 and column
  // 0 takes column 4.
  EXPECT_EQ(p[3 * pitch + 1], p[3 * pitch + 3]);
  EXPECT_EQ(p[3 * pitch + 0], p[3 * pitch + 4]);
  RT31CB_Release(nullptr, &c);
}

TEST(Rt31Block, UpdateBlockStepOneAndInterleaved) {
  uint8_t image[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 8; ++c) image[r][c] = static_cast<uint8_t>(r * 8 + c);
  RT31Block b = {};
  ASSERT_EQ(RT31B_Init_Ex(nullptr, &b, 0x10, 3, 2), RT31_OK);
  // Direction 1 reads the image. The window starts at row 1, column 2, value 1 * 8 + 2 = 10; the
  // block's last sample comes from row 2, column 4, value 20.
  RT31B_UpdateBlock(&b, image, 8, 0x10, 1, 0, 2, 1, 1);
  auto* p = static_cast<uint8_t*>(b.pData);
  EXPECT_EQ(p[0], 10);
  EXPECT_EQ(p[b.lPitch + 2], 20);
  // Step 2, offset 1: only the odd samples of each pair.
  std::memset(p, 0xAA, b.lPitch * 2);
  // Three pixels of two samples reach columns 0 to 5, and only 1, 3 and 5 are written. Column 6
  // lies past the block and keeps its value.
  RT31B_UpdateBlock(&b, image, 8, 0x10, 2, 1, 0, 0, 0);
  EXPECT_EQ(image[0][0], 0);
  EXPECT_EQ(image[0][1], 0xAA);
  EXPECT_EQ(image[0][2], 2);
  EXPECT_EQ(image[0][5], 0xAA);
  EXPECT_EQ(image[0][6], 6);
  RT31B_Release(nullptr, &b);
}

TEST(Rt31Block, UpdateValidSkipsBlocksOutsideTheImage) {
  uint8_t image[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  RT31ChainBlock c = {};
  const RT31Size size = {2, 2};
  ASSERT_EQ(RT31CB_Init_Ex(nullptr, &c, 0x10, nullptr, &size, 4, 2), RT31_OK);
  auto* p = static_cast<uint8_t*>(c.blk.block.pData);
  c.x = 2;
  RT31CB_UpdateValid(&c, 1, image, 4, 0x10, 1, 0);
  EXPECT_EQ(p[0], 3);
  EXPECT_EQ(p[c.blk.block.lPitch + 1], 8);
  p[0] = 99;
  // A start equal to the image width already counts as outside, so the 99 must not reach the
  // image.
  c.x = 4;
  RT31CB_UpdateValid(&c, 0, image, 4, 0x10, 1, 0);
  EXPECT_EQ(image[0][2], 3);
  RT31CB_Release(nullptr, &c);
}

}  // namespace
