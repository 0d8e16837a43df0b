// The checks of peer-written shared-memory values, at the edges where 32-bit
// arithmetic on them would wrap.
#include <gtest/gtest.h>

#include "smem_check.h"

TEST(SmemCheck, SpanInsideRegionAtItsEdgesAndWhereSumsWrap) {
  struct Case {
    uint32_t offset, size, region;
    bool inside;
  } cases[] = {
      {0, 0x200000, 0x200000, true},             // the whole region
      {0x1FFFC0, 64, 0x200000, true},            // ends exactly at the end
      {0x1FFFC0, 65, 0x200000, false},           // one byte past it
      {0x200000, 0, 0x200000, true},             // empty, at the end
      {0x200001, 0, 0x200000, false},            // starts past the end
      {0xFFFFFFF0u, 0x20, 0x200000, false},      // offset + size wraps to 0x10
      {0x100, 0xFFFFFFF8u, 0x200000, false},     // size wraps the sum
  };
  for (const Case& c : cases)
    EXPECT_EQ(smem_span_inside(c.offset, c.size, c.region), c.inside) << c.offset << " " << c.size;
}

TEST(SmemCheck, HeapFreeOffsetMustLeaveTheNewItemInsideTheBlock) {
  constexpr uint32_t kBlock = 0x200000;
  struct Case {
    uint32_t free_offset, remaining, rounded;
    smem_heap_verdict verdict;
  } cases[] = {
      {SMEM_FIXED_ITEMS_END, 0x1000, 16, SMEM_HEAP_OK},
      {kBlock - 16, 16, 16, SMEM_HEAP_OK},
      {SMEM_FIXED_ITEMS_END, 8, 16, SMEM_HEAP_EXHAUSTED},
      {kBlock - 8, 0x1000, 16, SMEM_HEAP_BAD_FREE_OFFSET},
      {0x7FFFFFF0u, 0x1000, 16, SMEM_HEAP_BAD_FREE_OFFSET},
      {0xFFFFFFF8u, 0x1000, 16, SMEM_HEAP_BAD_FREE_OFFSET},  // would wrap to a low offset
      {64, 0x1000, 16, SMEM_HEAP_BAD_FREE_OFFSET},           // over the fixed items
  };
  for (const Case& c : cases)
    EXPECT_EQ(smem_heap_check(c.free_offset, c.remaining, c.rounded, kBlock), c.verdict) << c.free_offset;
}

TEST(SmemCheck, EntryIsJudgedAgainstTheRegionItsRegionWordNames) {
  constexpr uint32_t kBlock = 0x200000, kSecondary = 16384;
  EXPECT_TRUE(smem_entry_inside(0x100000, 64, 0, kBlock, kSecondary));
  EXPECT_FALSE(smem_entry_inside(0x100000, 64, 0xFC428000u, kBlock, kSecondary));
  EXPECT_TRUE(smem_entry_inside(kSecondary - 64, 64, 0xFC428000u, kBlock, kSecondary));
  EXPECT_TRUE(smem_entry_inside(0x100000, 64, 0x3, kBlock, kSecondary));  // reserved bits only
  EXPECT_FALSE(smem_entry_inside(16, 64, 0xFC428000u, kBlock, 0));       // no secondary region
}

TEST(SmemCheck, BlockNeedsWholePagesRoomForItsTablesAndNoWrap) {
  EXPECT_TRUE(smem_block_valid(0x0FA00000, 0x200000));
  EXPECT_TRUE(smem_block_valid(0x0FA00000, 4 * SMEM_PAGE));
  EXPECT_FALSE(smem_block_valid(0x0FA00000, 3 * SMEM_PAGE));  // no room past the fixed items
  EXPECT_FALSE(smem_block_valid(0x0FA00000, 0));
  EXPECT_FALSE(smem_block_valid(0x0FA00000, 0x200001));
  EXPECT_FALSE(smem_block_valid(0x0FA00800, 0x200000));
  EXPECT_FALSE(smem_block_valid(0xFFF00000u, 0x200000));
}
