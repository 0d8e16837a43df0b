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
constexpr smem_heap_verdict smem_heap_check(uint32_t free_offset, uint32_t remaining, uint32_t rounded,
                                            uint32_t block_size) {
  if (remaining < rounded) return SMEM_HEAP_EXHAUSTED;
  if (free_offset < SMEM_FIXED_ITEMS_END || !smem_span_inside(free_offset, rounded, block_size))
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
