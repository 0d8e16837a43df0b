// Judging what the other processors write into the shared memory. Every offset
// and size read from the block (the target information, the heap information,
// the allocation table, the partition table of contents, partition and item
// headers) passes one of these checks before the firmware forms an address from
// it. They are pure functions of the values read, so each layout is judged in
// one place and can be driven directly with arbitrary values.
#pragma once

#include <cstdint>

#include "smem_layout.h"

// End of the fixed items (0 to 8): the legacy heap starts here.
constexpr uint32_t SMEM_FIXED_ITEMS_END = 8648;
// The smallest block: the fixed items and the partition table of contents.
constexpr uint32_t SMEM_MIN_SIZE = SMEM_FIXED_ITEMS_END + SMEM_TOC_SIZE;
constexpr uint32_t SMEM_PAGE = 4096;

// [offset, offset + size) lies inside a region of `region` bytes.
constexpr bool smem_span_inside(uint32_t offset, uint32_t size, uint32_t region) {
  return offset <= region && size <= region - offset;
}

// A block the target information may name: whole pages, room for the fixed
// items and the table of contents, not wrapping the address space.
constexpr bool smem_block_valid(uint32_t base, uint32_t size) {
  return (base & (SMEM_PAGE - 1)) == 0 && (size & (SMEM_PAGE - 1)) == 0 && size >= SMEM_MIN_SIZE &&
         uint64_t{base} + size <= 0x100000000ull;
}

// Where the legacy heap would put the next item of `rounded` bytes.
enum smem_heap_verdict { SMEM_HEAP_OK, SMEM_HEAP_EXHAUSTED, SMEM_HEAP_BAD_FREE_OFFSET };
constexpr smem_heap_verdict smem_heap_check(uint32_t free_offset, uint32_t remaining, uint64_t rounded,
                                            uint32_t block_size) {
  if (remaining < rounded) return SMEM_HEAP_EXHAUSTED;
  if (free_offset < SMEM_FIXED_ITEMS_END ||
      !smem_span_inside(free_offset, static_cast<uint32_t>(rounded), block_size))
    return SMEM_HEAP_BAD_FREE_OFFSET;
  return SMEM_HEAP_OK;
}

// An allocation-table entry's item lies inside the region it names: the main
// block, or the secondary region when the region word's bits 31..2 are set.
constexpr bool smem_entry_inside(uint32_t offset, uint32_t size, uint32_t region_word, uint32_t block_size,
                                 uint32_t secondary_size) {
  bool secondary = (region_word & smem_alloc_entry::kBaseAddrMask) != 0;
  return smem_span_inside(offset, size, secondary ? secondary_size : block_size);
}

// Cache-line size of a partition as its table-of-contents entry gives it (0 is
// taken as 32); a line of more than a page cannot be one.
constexpr bool smem_cacheline_valid(uint32_t line) { return line <= SMEM_PAGE; }

// Size of the header slot of a cached item: the 16-byte header padded to whole
// cache lines.
constexpr uint32_t smem_cached_header_slot(uint32_t line) {
  return line * ((smem_part_item::kBytes + line - 1) / line);
}

// The walk of a partition's item headers looking for `item`: the uncached items
// from the partition header up to the uncached free offset, then the cached
// items from the top down to the cached free offset. `part` holds the
// partition's `part_size` bytes; every header the walk reads, and the item it
// returns, lies inside them whatever the other values are.
enum smem_walk_verdict {
  SMEM_WALK_FOUND,
  SMEM_WALK_NOT_FOUND,
  SMEM_WALK_BAD_POINTERS,  // free offsets out of order or past the partition
  SMEM_WALK_BAD_CANARY,
  SMEM_WALK_BAD_SIZE,      // an item larger than what remains
  SMEM_WALK_BAD_PADDING,   // padding larger than the item's data area
};
struct smem_walk_result {
  smem_walk_verdict verdict;
  uint32_t at;     // offset in the partition of the item's data (found) or of the bad header
  uint32_t size;   // found: the item's size rounded up to 8
  bool cached;
  uint32_t value;  // bad canary: the canary; bad size: the item size; bad padding: the padding
  uint32_t limit;  // bad size: the bytes remaining; bad padding: the item size
};
smem_walk_result smem_part_walk(const uint8_t* part, uint32_t part_size, uint32_t free_uncached,
                                uint32_t free_cached, uint32_t cacheline, uint32_t item);

// One entry of the partition table of contents of a block of `block_size`
// bytes at `block` (the table being its last 4 KB): the partition it names for
// this processor, or why it is skipped or refused. Only the entry and the
// partition header it points to are read, both inside the block.
enum smem_toc_verdict {
  SMEM_TOC_USE,
  SMEM_TOC_SKIP,              // empty, not this processor's, or not inside the block
  SMEM_TOC_BAD_HOST0,
  SMEM_TOC_BAD_HOST1,
  SMEM_TOC_BAD_ALIGNMENT,     // partition offset not on a page
  SMEM_TOC_BAD_ZERO_OFFSET,
  SMEM_TOC_BAD_OFFSET,        // at or past the table of contents
  SMEM_TOC_BAD_IDENTIFIER,    // of the partition header
  SMEM_TOC_BAD_SIZE,          // the header's size not whole pages
  SMEM_TOC_BAD_CACHELINE,
};
struct smem_toc_partition {
  uint32_t remote;  // the other host
  uint32_t offset;  // of the partition from the block's base
  uint32_t size;    // from the partition header
  uint32_t cacheline;
};
smem_toc_verdict smem_toc_entry_check(const uint8_t* block, uint32_t block_size, uint32_t index,
                                      smem_toc_partition* out);
