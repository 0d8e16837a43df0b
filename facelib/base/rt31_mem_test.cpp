#include "rt31_mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(Rt31Mem, LengthRoundsUpToFour) {
  const uint32_t cases[][2] = {{0, 0}, {1, 4}, {4, 4}, {5, 8}, {642, 644}, {0xFFFFFFFCu, 0xFFFFFFFCu}};
  for (const auto& c : cases) EXPECT_EQ(RT31JMemLength(c[0]), c[1]) << c[0];
}

TEST(Rt31Mem, SetUsesLowByteAndAllocGoesThroughManager) {
  alignas(8) uint8_t buf[256];
  MMemMgr pool = RT31JMemMgrCreate(buf, sizeof buf);
  ASSERT_NE(pool, nullptr);
  auto* p = static_cast<uint8_t*>(RT31JMemAlloc(pool, 16));
  ASSERT_NE(p, nullptr);
  EXPECT_GE(p, buf);
  EXPECT_LT(p, buf + sizeof buf);
  RT31JMemSet(p, 0x1AB, 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0xAB);
  RT31JMemFree(pool, p);
  RT31JMemFree(pool, nullptr);
  RT31JMemMgrDestroy(pool);
}

TEST(Rt31Mem, ImgMemCpyCopiesRowsWithOwnPitches) {
  std::vector<uint8_t> src(4 * 6), dst(4 * 8, 0xEE);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i);
  RT31JImgMemCpy(dst.data(), 8, src.data(), 6, 3, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(dst[y * 8 + x], x < 3 ? src[y * 6 + x] : 0xEE) << x << "," << y;
    }
  }
  // Same address: nothing is copied even with differing pitches.
  std::vector<uint8_t> same(src);
  RT31JImgMemCpy(same.data(), 2, same.data(), 6, 6, 4);
  EXPECT_EQ(same, src);
  RT31JImgMemCpy(dst.data(), 8, src.data(), 6, 3, 0);  // zero rows: no effect
}

TEST(Rt31Mem, MaxAllocProbesInQuarterMebibyteSteps) {
  // A pool whose largest free block is 300 KiB reports 256 KiB.
  std::vector<uint32_t> storage((300 * 1024 + 16) / 4);
  MMemMgr pool = RT31JMemMgrCreate(storage.data(), static_cast<uint32_t>(storage.size() * 4));
  ASSERT_EQ(GetMaxAllocMemSize(pool), 300u * 1024);
  EXPECT_EQ(RT31JGetMaxAllocMemSize(pool), 0x40000u);
  // Nothing is left allocated by the probe.
  EXPECT_EQ(GetMaxAllocMemSize(pool), 300u * 1024);

  std::vector<uint32_t> small(64);
  MMemMgr tiny = RT31JMemMgrCreate(small.data(), 256);
  EXPECT_EQ(RT31JGetMaxAllocMemSize(tiny), 0u);
  EXPECT_EQ(RT31JGetMaxAllocMemSize(nullptr), 0x500000u);
}

}  // namespace
