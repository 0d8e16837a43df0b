// The checks of peer-written shared-memory values, at the edges where 32-bit
// arithmetic on them would wrap.
#include <gtest/gtest.h>

#include <vector>

#include "smem_check.h"

// The check compares `size` with `region - offset` and never adds offset and size. With a sum,
// 0xFFFFFFF0 + 0x20 would come out as 0x10 and pass.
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

// The remaining bytes are judged before the free offset, so a row expecting a bad offset must have
// enough bytes remaining, or it would come back as exhausted.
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
  // The same offset and size as above, but the region word now selects the 16384-byte secondary
  // region, which ends far below 0x100000.
  EXPECT_FALSE(smem_entry_inside(0x100000, 64, 0xFC428000u, kBlock, kSecondary));
  EXPECT_TRUE(smem_entry_inside(kSecondary - 64, 64, 0xFC428000u, kBlock, kSecondary));
  // The mask drops bits 0 and 1, so a region word of 3 still means the main block.
  EXPECT_TRUE(smem_entry_inside(0x100000, 64, 0x3, kBlock, kSecondary));  // reserved bits only
  EXPECT_FALSE(smem_entry_inside(16, 64, 0xFC428000u, kBlock, 0));       // no secondary region
}

// The fixed items (8648 bytes) and the table of contents (4096) need 12744 bytes. Three pages give
// 12288 and are refused; four give 16384 and pass.
TEST(SmemCheck, BlockNeedsWholePagesRoomForItsTablesAndNoWrap) {
  EXPECT_TRUE(smem_block_valid(0x0FA00000, 0x200000));
  EXPECT_TRUE(smem_block_valid(0x0FA00000, 4 * SMEM_PAGE));
  EXPECT_FALSE(smem_block_valid(0x0FA00000, 3 * SMEM_PAGE));  // no room past the fixed items
  // Zero counts as whole pages, so it is the minimum size that refuses it.
  EXPECT_FALSE(smem_block_valid(0x0FA00000, 0));
  EXPECT_FALSE(smem_block_valid(0x0FA00000, 0x200001));
  EXPECT_FALSE(smem_block_valid(0x0FA00800, 0x200000));
  // The base is on a page, but base plus size is 0x100100000, past the 4 GB end.
  EXPECT_FALSE(smem_block_valid(0xFFF00000u, 0x200000));
}

namespace {

// A 4 KB partition with one uncached item (300, 24 bytes asked) and one cached
// item (301, 32-byte lines, 40 bytes asked).
struct Partition {
  // The partition's own header stays zero, since the walk takes the sizes and free offsets as
  // arguments and starts reading at offset 32.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(4096, 0);
  // Partition header, item header and data: the uncached items end at 72.
  uint32_t free_uncached = 32 + 16 + 24;
  // One 32-byte header slot and 64 data bytes below the top: the cached items start at 4000.
  uint32_t free_cached = 4096 - 32 - 64;
  Partition() {
    item(32, 300, 24, 0);
    // The 40 bytes asked fill two 32-byte lines, so the data area is 64 bytes with 24 of padding.
    // The header sits at 4064, above its data.
    item(4096 - 32, 301, 64, 24);
  }
  // Writes just the item header, at the byte offsets of `smem_part_item`: canary 0, item 2, size
  // 4, data padding 8.
  void item(uint32_t at, uint16_t id, uint32_t size, uint16_t pad) {
    smem_le::st16(&bytes[at], SMEM_ALLOCATION_CANARY);
    smem_le::st16(&bytes[at + 2], id);
    smem_le::st32(&bytes[at + 4], size);
    smem_le::st16(&bytes[at + 8], pad);
  }
  smem_walk_result walk(uint32_t id, uint32_t line = 32) const {
    return smem_part_walk(bytes.data(), 4096, free_uncached, free_cached, line, id);
  }
};

}  // namespace

TEST(SmemCheck, PartitionWalkFindsBothKindsAndRefusesWhatDoesNotFit) {
  Partition p;
  // Item 302 does not exist, so its walk has to step over both items and reach both free offsets.
  smem_walk_result u = p.walk(300), c = p.walk(301), none = p.walk(302);
  EXPECT_EQ(u.verdict, SMEM_WALK_FOUND);
  // The data follows the 32-byte partition header and the 16-byte item header.
  EXPECT_EQ(u.at, 48u);
  EXPECT_EQ(u.size, 24u);
  EXPECT_FALSE(u.cached);
  EXPECT_EQ(c.verdict, SMEM_WALK_FOUND);
  EXPECT_EQ(c.at, 4096u - 32 - 64);
  // The size reported leaves out the padding: 64 - 24.
  EXPECT_EQ(c.size, 40u);
  EXPECT_TRUE(c.cached);
  EXPECT_EQ(none.verdict, SMEM_WALK_NOT_FOUND);

  struct Case {
    const char* what;
    // Lambdas without captures convert to this plain function pointer, so each row can carry its
    // own damage.
    void (*damage)(Partition&);
    // Rows asking for 302 make the walk pass intact headers on its way to the damage; rows asking
    // for 300 or 301 aim at that item's own header.
    uint32_t item;
    smem_walk_verdict verdict;
  } cases[] = {
      {"free offsets crossed", [](Partition& q) { q.free_uncached = q.free_cached + 8; }, 302,
       SMEM_WALK_BAD_POINTERS},
      {"cached free offset past the end", [](Partition& q) { q.free_cached = 5000; }, 302, SMEM_WALK_BAD_POINTERS},
      {"canary", [](Partition& q) { q.bytes[32] = 0; }, 300, SMEM_WALK_BAD_CANARY},
      {"uncached item past the free offset", [](Partition& q) { smem_le::st32(&q.bytes[36], 25); }, 300,
       SMEM_WALK_BAD_SIZE},
      {"header cut by the free offset", [](Partition& q) { q.free_uncached += 8; }, 302, SMEM_WALK_BAD_SIZE},
      {"cached item below the free offset", [](Partition& q) { smem_le::st32(&q.bytes[4096 - 28], 0x1000); }, 301,
       SMEM_WALK_BAD_SIZE},
      {"padding beyond the data area", [](Partition& q) { smem_le::st16(&q.bytes[40], 0xFFFF); }, 300,
       SMEM_WALK_BAD_PADDING},
      {"next header would run past the partition's end",
       [](Partition& q) { q.free_uncached = q.free_cached = 4096; smem_le::st32(&q.bytes[36], 4040); }, 302,
       SMEM_WALK_BAD_SIZE},
  };
  // In the last row both free offsets are 4096 and item 300 claims 4040 bytes. That fits the 4048
  // after its header, but puts the next header at 4088, where 8 bytes are left for 16. In the
  // cut-header row the uncached items end at 80, again leaving 8 bytes after the first item.
  for (const Case& k : cases) {
    // A fresh partition for each row, so that one row's damage does not reach the next.
    Partition q;
    k.damage(q);
    EXPECT_EQ(q.walk(k.item).verdict, k.verdict) << k.what;
  }
  // A cache line no partition can have is refused before any header is read.
  EXPECT_EQ(p.walk(301, 0).verdict, SMEM_WALK_BAD_POINTERS);
  EXPECT_EQ(p.walk(301, 0x80000000u).verdict, SMEM_WALK_BAD_POINTERS);
}

TEST(SmemCheck, TableOfContentsEntryStaysInsideTheBlock) {
  // The table of contents starts at 61440 and the partition at 16384, so the largest partition
  // that fits is 45056 bytes.
  constexpr uint32_t kBlock = 64 * 1024, kToc = kBlock - 4096, kPart = 0x4000;
  struct Case {
    const char* what;
    // `toc_size` goes into the table entry and `header_size` into the partition header. They
    // differ in some rows to show that the header's value decides.
    uint32_t offset, toc_size, header_size, line;
    uint16_t host0, host1;
    smem_toc_verdict verdict;
  } cases[] = {
      {"whole partition", kPart, 0x4000, 0x4000, 64, 4, 0, SMEM_TOC_USE},
      {"ends at the table of contents", kPart, 0x4000, kToc - kPart, 0, 4, 0, SMEM_TOC_USE},
      {"runs into the table of contents", kPart, 0x4000, kToc - kPart + 4096, 0, 4, 0, SMEM_TOC_SKIP},
      {"not this processor's", kPart, 0x4000, 0x4000, 0, 0, 1, SMEM_TOC_SKIP},
      {"with the invalid host", kPart, 0x4000, 0x4000, 0, 4, 8, SMEM_TOC_SKIP},
      {"host past the table", kPart, 0x4000, 0x4000, 0, 4, 9, SMEM_TOC_BAD_HOST1},
      {"offset off a page", kPart + 16, 0x4000, 0x4000, 0, 4, 0, SMEM_TOC_BAD_ALIGNMENT},
      {"offset in the table of contents", kToc, 0x4000, 0x4000, 0, 4, 0, SMEM_TOC_BAD_OFFSET},
      {"offset past the block", 0xFFFFF000u, 0x4000, 0x4000, 0, 4, 0, SMEM_TOC_BAD_OFFSET},
      {"size off a page", kPart, 0x4000, 0x4010, 0, 4, 0, SMEM_TOC_BAD_SIZE},
      {"cache line over a page", kPart, 0x4000, 0x4000, 8192, 4, 0, SMEM_TOC_BAD_CACHELINE},
  };
  // Host 8 is the invalid-host value and passes the host check, but names no partner, so the entry
  // is skipped. Host 9 is no host value at all and is refused.
  for (const Case& c : cases) {
    std::vector<uint8_t> block(kBlock, 0);
    // Entry 0 follows the table's 32-byte header.
    uint8_t* e = &block[kToc + 32];
    smem_le::st32(e, c.offset);
    smem_le::st32(e + 4, c.toc_size);
    smem_le::st16(e + 12, c.host0);
    smem_le::st16(e + 14, c.host1);
    smem_le::st32(e + 16, c.line);
    // Offsets at or past the table get no partition header: 0xFFFFF000 would index far outside the
    // vector, and the check must refuse them without reading there.
    if (c.offset < kToc) {
      smem_le::st32(&block[c.offset], SMEM_PARTITION_IDENTIFIER);
      smem_le::st32(&block[c.offset + 8], c.header_size);
    }
    smem_toc_partition part{};
    EXPECT_EQ(smem_toc_entry_check(block.data(), kBlock, 0, &part), c.verdict) << c.what;
    // The output is filled completely only for a usable entry; a refusal may have set just
    // `remote`.
    if (c.verdict == SMEM_TOC_USE) {
      EXPECT_EQ(part.offset, c.offset);
      EXPECT_EQ(part.size, c.header_size);
      // A line size of 0 in the entry is reported as 32.
      EXPECT_EQ(part.cacheline, c.line ? c.line : 32u);
    }
  }
}
