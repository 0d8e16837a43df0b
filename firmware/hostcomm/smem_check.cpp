// Walks of the layouts other processors write, as pure functions of their bytes.
#include "smem_check.h"

using namespace smem_le;

namespace {

// Rounds up to a multiple of 8: 24 stays 24, 25 becomes 32.
uint32_t round8(uint32_t v) { return (v + 7) & ~7u; }

// Judges the item header at `at` whose data area may use `room` bytes.
smem_walk_result judge(const uint8_t* part, uint32_t at, uint32_t room, uint32_t item, bool cached,
                       bool* match) {
  // The caller must have made sure that all 16 header bytes at `at` lie in the partition. The size
  // is checked against `room` before the item number is compared, so the size of another item is
  // also bounded when the walk steps over it.
  const uint8_t* ih = part + at;
  *match = false;
  uint16_t canary = ld16(ih, smem_part_item::kCanary);
  if (canary != SMEM_ALLOCATION_CANARY) return {SMEM_WALK_BAD_CANARY, at, 0, cached, canary, 0};
  uint32_t size = ld32(ih, smem_part_item::kSize);
  if (size > room) return {SMEM_WALK_BAD_SIZE, at, 0, cached, size, room};
  // An intact header of another item: its size goes back so that the walk can find the next
  // header.
  if (ld16(ih, smem_part_item::kItem) != item) return {SMEM_WALK_NOT_FOUND, at, size, cached, 0, 0};
  uint32_t pad = ld16(ih, smem_part_item::kPaddingData);
  // Without this test, `size - pad` below would wrap to a huge size.
  if (pad > size) return {SMEM_WALK_BAD_PADDING, at, 0, cached, pad, size};
  *match = true;
  // A cached item's data ends where its header starts, while an uncached item's data follows its
  // header.
  uint32_t data = cached ? at - size : at + smem_part_item::kBytes;
  return {SMEM_WALK_FOUND, data, round8(size - pad), cached, 0, 0};
}

}  // namespace

smem_walk_result smem_part_walk(const uint8_t* part, uint32_t part_size, uint32_t free_uncached,
                                uint32_t free_cached, uint32_t cacheline, uint32_t item) {
  // This order keeps the subtractions in both loops from wrapping. A line of 0 would divide by
  // zero in the slot computation, and one near 2^32 would wrap its sum and give a slot of 0.
  if (!(free_uncached <= free_cached && free_cached <= part_size) || part_size < smem_part_hdr::kBytes ||
      cacheline == 0 || !smem_cacheline_valid(cacheline))
    return {SMEM_WALK_BAD_POINTERS, 0, 0, false, free_uncached, free_cached};
  bool match = false;
  uint32_t off = smem_part_hdr::kBytes;
  while (off < free_uncached) {
    // Fewer than 16 bytes left cannot hold a header, so this is refused before `judge` reads one.
    if (free_uncached - off < smem_part_item::kBytes)
      return {SMEM_WALK_BAD_SIZE, off, 0, false, 0, free_uncached - off};
    smem_walk_result r = judge(part, off, free_uncached - off - smem_part_item::kBytes, item, false, &match);
    if (match || r.verdict != SMEM_WALK_NOT_FOUND) return r;
    // Moves on by at least 16 bytes, so the loop ends even over items of size 0, and never past
    // `free_uncached`, because `judge` bounded the size.
    off += smem_part_item::kBytes + r.size;
  }
  const uint32_t slot = smem_cached_header_slot(cacheline);
  uint32_t top = part_size;  // the cached items run from the cached free offset to the end
  // A remainder shorter than one slot ends the walk as not found, unlike the uncached loop, which
  // reports a cut header.
  while (top > free_cached && top - free_cached >= slot) {
    smem_walk_result r = judge(part, top - slot, top - slot - free_cached, item, true, &match);
    if (match || r.verdict != SMEM_WALK_NOT_FOUND) return r;
    top -= slot + r.size;
  }
  return {SMEM_WALK_NOT_FOUND, 0, 0, false, 0, 0};
}

smem_toc_verdict smem_toc_entry_check(const uint8_t* block, uint32_t block_size, uint32_t index,
                                      smem_toc_partition* out) {
  // The minimum size keeps the subtraction in the next line from wrapping.
  if (block_size < SMEM_MIN_SIZE || index >= SMEM_TOC_MAX_EXCLUSIONS) return SMEM_TOC_SKIP;
  const uint8_t* e = block + block_size - SMEM_TOC_SIZE + smem_toc::kEntries + index * smem_toc::kEntryBytes;
  uint32_t host0 = ld16(e, smem_toc::kHost0) & 0xFF;
  uint32_t host1 = ld16(e, smem_toc::kHost1) & 0xFF;
  // Hosts are checked before the empty test, so an entry with a bad host is refused even when its
  // size is 0. Host 7 fails: it is neither below 7 nor the invalid host 8.
  if (!(host0 < SMEM_NUM_HOSTS || host0 == SMEM_INVALID_HOST)) return SMEM_TOC_BAD_HOST0;
  if (!(host1 < SMEM_NUM_HOSTS || host1 == SMEM_INVALID_HOST)) return SMEM_TOC_BAD_HOST1;
  uint32_t offset = ld32(e, smem_toc::kOffset);
  if (ld32(e, smem_toc::kSize) == 0 || (host0 != SMEM_PYXA && host1 != SMEM_PYXA)) return SMEM_TOC_SKIP;
  uint32_t remote = host0 == SMEM_PYXA ? host1 : host0;
  if (remote >= SMEM_NUM_HOSTS) return SMEM_TOC_SKIP;
  out->remote = remote;  // named by the refusals below
  if (offset & (SMEM_PAGE - 1)) return SMEM_TOC_BAD_ALIGNMENT;
  if (offset == 0) return SMEM_TOC_BAD_ZERO_OFFSET;
  // In a block of whole pages, a page-aligned offset below the table leaves at least one page,
  // enough to read the partition header.
  if (offset >= block_size - SMEM_TOC_SIZE) return SMEM_TOC_BAD_OFFSET;
  const uint8_t* hdr = block + offset;
  if (ld32(hdr, smem_part_hdr::kIdentifier) != SMEM_PARTITION_IDENTIFIER) return SMEM_TOC_BAD_IDENTIFIER;
  // The partition's size comes from its own header; the entry's size only tells whether the entry
  // is empty.
  uint32_t size = ld32(hdr, smem_part_hdr::kSize);
  if (size & (SMEM_PAGE - 1)) return SMEM_TOC_BAD_SIZE;
  // A partition must lie inside the block, below the table of contents.
  if (size == 0 || size > block_size - SMEM_TOC_SIZE - offset) return SMEM_TOC_SKIP;
  uint32_t line = ld32(e, smem_toc::kCacheLine);
  if (!smem_cacheline_valid(line)) return SMEM_TOC_BAD_CACHELINE;
  *out = {remote, offset, size, line ? line : 32};
  return SMEM_TOC_USE;
}
