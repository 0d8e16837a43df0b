// Shared-memory items in the legacy heap: the block's location, the fixed items,
// the allocation table and the version arrays.
#include "smem.h"

#include <atomic>

#include "chip_io.h"
#include "dal_device.h"
#include "dal_hwio.h"
#include "err.h"
#include "err_assert.h"
#include "smem_check.h"
#include "smem_internal.h"
#include "spinlock.h"

using namespace smem_le;

smem_state_type smem_state;

namespace {

struct fixed_item {
  uint32_t tag;
  uint32_t size;
};
// Laid out in this order from the start of the block.
const fixed_item kFixedItems[] = {{0, 64}, {3, 128}, {1, 16}, {2, 8192}, {4, 8},
                                  {5, 4},  {6, 200}, {7, 32}, {8, 4},    {SMEM_INVALID, 0}};

// Offset of fixed item `item` and its size; false when it is not in the table.
bool fixed_item_lookup(uint32_t item, uint32_t* offset, uint32_t* size) {
  uint32_t off = 0;
  for (const fixed_item& f : kFixedItems) {
    if (f.tag == SMEM_INVALID) break;
    if (f.tag == item) {
      *offset = off;
      *size = f.size;
      return true;
    }
    off += f.size;
  }
  return false;
}

void smem_find_block(void) {
  const uint8_t* info = static_cast<const uint8_t*>(chip_to_host(SMEM_TARG_INFO_ADDR, 16));
  uint32_t size = SMEM_DEFAULT_SIZE, base = SMEM_DEFAULT_BASE;
  if (ld32(info, 0) == SMEM_TARG_INFO_IDENTIFIER) {
    size = ld32(info, 4);
    base = ld32(info, 8);
  }
  // A block the mapping cannot take (no room for the fixed items and the table
  // of contents, not whole pages, past the end of the address space) is refused
  // before anything is read from it.
  uint8_t* view = smem_block_valid(base, size) ? static_cast<uint8_t*>(chip_to_host(base, size)) : nullptr;
  if (!view) ERR_FATAL_FILE("smem", "Assertion DAL_SUCCESS == result failed", base, size, 0);
  smem_state.size = size;
  smem_state.phys_base = base;
  // The block is mapped one to one; the host view is its RAM region.
  smem_state.base = view;
}

void smem_map_spinlock_region_va(void) {
  DalDeviceHandle* hwio = nullptr;
  if (DAL_DeviceAttach(DALDEVICEID_HWIO, &hwio) != 0 || !hwio)
    ERR_FATAL_FILE("smem", "smem_map_spinlock_region_va: Failed to attach HWIO DalDevice.", 0, 0, 0);
  uint32_t va = 0;
  if (DalHWIO_MapRegion(hwio, "CORE_TOP_CSR", &va) != 0 || !va)
    ERR_FATAL_FILE("smem", "smem_map_spinlock_region_va: Failed to map HW Mutexes region.", 0, 0, 0);
  smem_state.hw_mutex_base = va;
}

void* fixed_item_addr(uint32_t item, uint32_t size) {
  uint32_t off = 0, sz = 0;
  if (!fixed_item_lookup(item, &off, &sz) || sz != size) return nullptr;
  return smem_get_base_addr() + off;
}

uint8_t* entry_of(uint32_t item) { return smem_state.alloc_table + item * smem_alloc_entry::kBytes; }

// Address of an allocated entry's item: in the main block, or in the secondary
// region when the region word names one. Null when the item does not lie wholly
// inside that region.
uint8_t* entry_address(const uint8_t* e) {
  uint32_t region = ld32(e, smem_alloc_entry::kBaseAddr);
  uint32_t off = ld32(e, smem_alloc_entry::kOffset);
  uint32_t size = ld32(e, smem_alloc_entry::kSize);
  if (!smem_entry_inside(off, size, region, smem_state.size, smem_state.sec_size)) return nullptr;
  if ((region & smem_alloc_entry::kBaseAddrMask) != 0) {
    if (!smem_state.sec_size) return nullptr;  // not set up yet
    if (!smem_state.sec_virt)
      smem_state.sec_virt = static_cast<uint8_t*>(chip_to_host(smem_state.sec_phys, smem_state.sec_size));
    return smem_state.sec_virt ? smem_state.sec_virt + off : nullptr;
  }
  return smem_state.base + off;
}

void smem_setup_secondary_region(uint32_t base, uint32_t size) {
  if (base == 0 || (base & 3) != 0 || size == 0) return;
  smem_state.sec_phys = base;
  smem_state.sec_virt = nullptr;  // mapped when an item there is first resolved
  smem_state.sec_free = 0;
  smem_state.sec_remaining = size;
  smem_state.sec_size = size;
}

}  // namespace

void smem_barrier(void) { std::atomic_thread_fence(std::memory_order_seq_cst); }

uint8_t* smem_get_base_addr(void) {
  if (!smem_state.base) smem_find_block();
  return smem_state.base;
}

uint32_t smem_get_size(void) {
  if (!smem_state.base) smem_find_block();
  return smem_state.size;
}

uint32_t smem_heap_remaining(void) {
  smem_init();
  return ld32(smem_state.heap_info, smem_heap_info::kHeapRemaining);
}

uint32_t smem_chip_address(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  if (!smem_state.base || b < smem_state.base || b >= smem_state.base + smem_state.size) return 0;
  return smem_state.phys_base + smem_offset_of(p);
}

void smem_init(void) {
  if (smem_state.initialized) return;
  smem_find_block();
  smem_map_spinlock_region_va();
  uint32_t off = 0, sz = 0;
  fixed_item_lookup(SMEM_ALLOCATION_TABLE, &off, &sz);
  smem_state.alloc_table = smem_state.base + off;
  fixed_item_lookup(SMEM_HEAP_INFO, &off, &sz);
  smem_state.heap_info = smem_state.base + off;
  fixed_item_lookup(8, &off, &sz);
  smem_state.item8 = smem_state.base + off;
  if (ld32(smem_state.heap_info, smem_heap_info::kInitialized) != 1)
    ERR_FATAL_FILE("smem", "Can't initialize heap info", 0, 0, 0);
  fixed_item_lookup(SMEM_SPINLOCK_ARRAY, &off, &sz);
  smem_spin_lock_init(smem_state.phys_base + off);
  smem_partition_init();
  smem_barrier();
  smem_state.initialized = true;
  if (!smem_version_set(SMEM_VERSION_INFO, SMEM_VERSION_MAJOR, 0xFFFF0000u))
    ERR_FATAL_FILE("smem", "smem_init: major version (%d) does not match all procs!",
                   SMEM_VERSION_MAJOR, 0, 0);
  smem_setup_secondary_region(0xFC428000, 16384);
}

void* smem_alloc(uint32_t item, uint32_t size) {
  if (item <= SMEM_LAST_FIXED_BUFFER) return fixed_item_addr(item, size);
  smem_init();
  if (item >= SMEM_NUM_ITEMS)
    ERR_FATAL_FILE("smem", "Invalid SMEM memory type, %d, requested.", item, 0, 0);
  // Rounded in 64 bits: a size within 7 of 2^32 has no 32-bit multiple of 8, so
  // it matches no entry and no heap holds it.
  const uint64_t rounded = (uint64_t{size} + 7) & ~uint64_t{7};
  spin_lock(SMEM_SPINLOCK_SMEM_ALLOC);
  uint8_t* e = entry_of(item);
  if (ld32(e, smem_alloc_entry::kAllocated) == 1) {
    if (ld32(e, smem_alloc_entry::kSize) == rounded) {
      uint8_t* addr = entry_address(e);
      spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
      if (!addr)
        ERR_FATAL_FILE("smem", "Invalid SMEM offset 0x%X for memory %d of %d bytes.",
                       ld32(e, smem_alloc_entry::kOffset), item, rounded);
      return addr;
    }
    spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
    ERR_FATAL_FILE("smem", "Invalid SMEM buffer size requested for memory %d.", item, 0, 0);
  }
  uint32_t remaining = ld32(smem_state.heap_info, smem_heap_info::kHeapRemaining);
  uint32_t offset = ld32(smem_state.heap_info, smem_heap_info::kFreeOffset);
  switch (smem_heap_check(offset, remaining, rounded, smem_state.size)) {
    case SMEM_HEAP_OK: break;
    case SMEM_HEAP_EXHAUSTED:
      spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
      ERR_FATAL_FILE("smem", "Out of shared memory have %d requested %d for %d", remaining,
                     rounded <= UINT32_MAX ? rounded : size, item);
    case SMEM_HEAP_BAD_FREE_OFFSET:
      spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
      ERR_FATAL_FILE("smem", "Invalid SMEM heap free offset 0x%X requested %d for %d", offset, rounded, item);
  }
  const auto bytes = static_cast<uint32_t>(rounded);  // at most the remaining bytes
  st32(smem_state.heap_info, smem_heap_info::kFreeOffset, offset + bytes);
  st32(smem_state.heap_info, smem_heap_info::kHeapRemaining, remaining - bytes);
  st32(e, smem_alloc_entry::kOffset, offset);
  st32(e, smem_alloc_entry::kSize, bytes);
  st32(e, smem_alloc_entry::kBaseAddr, 0);
  smem_barrier();
  st32(e, smem_alloc_entry::kAllocated, 1);
  smem_barrier();
  spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
  return smem_state.base + offset;
}

void* smem_get_item(uint32_t item, uint32_t* size) {
  if (item <= SMEM_LAST_FIXED_BUFFER) {
    uint32_t off = 0, sz = 0;
    if (!fixed_item_lookup(item, &off, &sz))
      ERR_FATAL_FILE("smem", "Assertion smem_init_info.smem_buf_data_tbl[buf_tbl_idx].tag != SMEM_INVALID failed",
                     0, 0, 0);
    *size = sz;
    return smem_get_base_addr() + off;
  }
  smem_init();
  if (item >= SMEM_NUM_ITEMS)
    ERR_FATAL_FILE("smem", "Invalid SMEM memory type, %d, requested.", item, 0, 0);
  spin_lock(SMEM_SPINLOCK_SMEM_ALLOC);
  const uint8_t* e = entry_of(item);
  uint8_t* addr = nullptr;
  uint32_t sz = 0;
  if (ld32(e, smem_alloc_entry::kAllocated) == 1) {
    // An item must lie inside its region; one that ends exactly at its end is whole.
    addr = entry_address(e);
    sz = addr ? ld32(e, smem_alloc_entry::kSize) : 0;
  }
  spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
  *size = sz;
  return addr;
}

uint32_t smem_version_set(uint32_t item, uint32_t version, uint32_t mask) {
  if (item != SMEM_VERSION_INFO && (item < 107 || item > 131)) return 0;
  uint8_t* arr = static_cast<uint8_t*>(smem_alloc(item, SMEM_VERSION_ARRAY_BYTES));
  if (!arr) ERR_FATAL_FILE("smem", "smem_version_set: Unable to allocate version array: type %d", item, 0, 0);
  uint32_t slot = ld32(arr, SMEM_VERSION_SLOT * 4);
  st32(arr, SMEM_VERSION_SLOT * 4, slot | (version & mask));
  smem_barrier();
  for (uint32_t i = 0; i < SMEM_VERSION_ARRAY_BYTES / 4; i++) {
    uint32_t v = ld32(arr, i * 4) & mask;
    if (v != 0 && v != (version & mask)) return 0;
  }
  return 1;
}

// The item lies outside the legacy heap's free area (in a partition), so the
// heap's free offset and remaining bytes stay as they are.
void smem_set_item_address(uint32_t item, void* address, uint32_t size) {
  if (item >= SMEM_NUM_ITEMS) return;
  smem_init();
  spin_lock(SMEM_SPINLOCK_SMEM_ALLOC);
  uint8_t* e = entry_of(item);
  st32(e, smem_alloc_entry::kOffset, smem_offset_of(address));
  st32(e, smem_alloc_entry::kSize, size);
  st32(e, smem_alloc_entry::kBaseAddr, 0);
  smem_barrier();
  st32(e, smem_alloc_entry::kAllocated, 1);
  smem_barrier();
  spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
}
