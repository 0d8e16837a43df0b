// The shared global context: a 4096-byte area in shared-memory item 404 where the
// processors keep small named blocks of common driver state, under hardware
// mutex 9 plus a software lock word in the area's first block.
#pragma once

#include <cstdint>

constexpr uint32_t DALGLBCTXT_SMEM_ITEM = 404;
constexpr uint32_t DALGLBCTXT_ITEM_BYTES = 8192;
constexpr uint32_t DALGLBCTXT_AREA_BYTES = 4096;
constexpr uint32_t DALGLBCTXT_NAME_BYTES = 12;
constexpr uint32_t DALGLBCTXT_LOCK_HELD = 4;  // this processor's lock value

// Every block starts with this header; the block's own data follows it.
struct DALGLB_HEADER {
  uint32_t size;  // bytes including the header, a multiple of 16; 0 ends the used part
  char name[DALGLBCTXT_NAME_BYTES];
  uint32_t lock;
  uint32_t reserved[3];
};
static_assert(sizeof(DALGLB_HEADER) == 32, "the block header is 32 bytes");

int32_t DALGLBCTXT_Init(void);
// An existing block of that name (at least `size` bytes), or a new one.
int32_t DALGLBCTXT_AllocCtxt(const char* name, uint32_t size, void** ctxt);
int32_t DALGLBCTXT_FindCtxt(const char* name, void** ctxt);

// The walk over an area that other processors write too (no locks taken): with a
// name, the block of that whole name; without, the free position where a block of
// `size` bytes fits. Null when there is none.
DALGLB_HEADER* DALGLBCTXT_SearchArea(uint8_t* area, const char* name, uint32_t size);
// Where the area starts in the item at chip address `item_address` whose first
// word is `first_word`: the word's distance when the item is not page-aligned and
// the area then lies inside the item, else the next 4096-byte boundary.
uint32_t DALGLBCTXT_AreaOffset(uint32_t item_address, uint32_t first_word);
